// A small WebDriver client for the browser tests: it starts chromedriver as a
// child process, opens one headless Chromium session over the W3C protocol
// and drives the page through it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/process.h"

namespace httplib {
class Client;
}

namespace wd {

// A WebDriver error: `code` is the protocol's error name ("no such element",
// "stale element reference", ...), empty for a transport failure.
class Error : public std::runtime_error {
public:
    Error(std::string code, const std::string& message) : std::runtime_error(message), code_(std::move(code)) {}
    const std::string& code() const { return code_; }

private:
    std::string code_;
};

struct Element {
    std::string id;
};

struct BrowserOptions {
    std::filesystem::path chromedriver = "/usr/bin/chromedriver";
    std::filesystem::path chromium = "/usr/bin/chromium";
    // Where downloads land; empty leaves the browser's default.
    std::filesystem::path download_dir;
    // chromedriver's own log (empty: discarded).
    std::filesystem::path driver_log;
};

// Empty when both programs are there and executable, else why not.
std::string missing_programs(const BrowserOptions& options = {});

class Browser {
public:
    explicit Browser(const BrowserOptions& options = {});
    ~Browser();  // closes the session, then chromedriver ends
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    void navigate(const std::string& url);
    std::string current_url();

    // The first element matching a CSS selector, or none.
    std::optional<Element> find(const std::string& css);
    std::optional<Element> find(const Element& parent, const std::string& css);
    // The first match; throws "no such element" when there is none.
    Element get(const std::string& css);
    Element get(const Element& parent, const std::string& css);
    std::vector<Element> find_all(const std::string& css);
    std::vector<Element> find_all(const Element& parent, const std::string& css);

    // The element's rendered text.
    std::string text(const Element& e);
    // The attribute's value, none when the element does not have it.
    std::optional<std::string> attribute(const Element& e, const std::string& name);
    void click(const Element& e);
    // Types into the element; for an <input type=file>, the absolute paths of
    // the files joined by "\n".
    void send_keys(const Element& e, const std::string& keys);

    // Runs a script in the page (its body, with `arguments`) and returns its value.
    nlohmann::json execute(const std::string& script, const nlohmann::json& args = nlohmann::json::array());

    // A PNG of the window.
    void screenshot(const std::filesystem::path& png);
    // The outer size of the window, in CSS pixels.
    void set_window_size(int width, int height);

    // Sends downloads to `dir` without asking.
    void allow_downloads(const std::filesystem::path& dir);

private:
    nlohmann::json command(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr);
    nlohmann::json session_command(const std::string& method, const std::string& path,
                                   const nlohmann::json& body = nullptr);
    std::vector<Element> elements(const std::string& prefix, const std::string& css);
    void close_session();

    std::unique_ptr<fx::Process> driver_;
    std::unique_ptr<httplib::Client> http_;
    std::string session_;
};

// Polls `ready` every `interval` until it holds or `timeout` has passed;
// returns whether it held. A "stale element reference" or "no such element"
// thrown by `ready` counts as not yet (the page was redrawing).
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout = std::chrono::seconds(120),
                std::chrono::milliseconds interval = std::chrono::milliseconds(100));

// Waits until `dir/name` is there and the browser has finished writing it;
// returns whether it came within `timeout`.
bool wait_for_download(const std::filesystem::path& dir, const std::string& name,
                       std::chrono::milliseconds timeout = std::chrono::seconds(120));

std::string base64_decode(const std::string& text);

}  // namespace wd
