#include "support/webdriver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include <httplib.h>

namespace wd {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// The key under which the protocol hands out element references.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

bool executable(const fs::path& p) { return ::access(p.c_str(), X_OK) == 0; }

// A port nobody listens on right now (the kernel's pick for port 0).
int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) throw Error("", std::string("socket: ") + std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        const std::string why = std::strerror(errno);
        ::close(s);
        throw Error("", "cannot find a free port: " + why);
    }
    ::close(s);
    return ntohs(addr.sin_port);
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

Element to_element(const Json& value) {
    if (!value.is_object() || !value.contains(kElementKey))
        throw Error("", "not an element reference: " + value.dump());
    return Element{value.at(kElementKey).get<std::string>()};
}

}  // namespace

std::string missing_programs(const BrowserOptions& options) {
    std::string why;
    for (const auto& p : {options.chromedriver, options.chromium})
        if (!executable(p)) why += (why.empty() ? "" : ", ") + p.string() + " is missing";
    return why;
}

Browser::Browser(const BrowserOptions& options) {
    if (const auto why = missing_programs(options); !why.empty()) throw Error("", why);

    // The port is free when picked but may be taken before chromedriver
    // binds it; then it ends at once and another port is tried.
    bool ready = false;
    for (int attempt = 0; attempt < 5 && !ready; ++attempt) {
        const int port = free_port();
        driver_ = std::make_unique<fx::Process>(
            std::vector<std::string>{options.chromedriver.string(), "--port=" + std::to_string(port)},
            options.driver_log, options.driver_log);
        http_ = std::make_unique<httplib::Client>("127.0.0.1", port);
        http_->set_connection_timeout(10);
        http_->set_read_timeout(300);
        http_->set_write_timeout(60);
        ready = wait_until(
            [&] {
                if (!driver_->running()) return true;
                const auto res = http_->Get("/status");
                if (!res || res->status != 200) return false;
                const auto j = Json::parse(res->body, nullptr, false);
                return !j.is_discarded() && j["value"].value("ready", false);
            },
            std::chrono::seconds(120), std::chrono::milliseconds(50));
        if (!ready) throw Error("", "chromedriver did not get ready");
        ready = driver_->running();
    }
    if (!ready) throw Error("", "chromedriver ended at its start (see its log)");

    Json chrome = {{"binary", options.chromium.string()},
                   {"args",
                    {"--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1280,1000"}}};
    if (!options.download_dir.empty())
        chrome["prefs"] = {{"download.default_directory", fs::absolute(options.download_dir).string()},
                           {"download.prompt_for_download", false},
                           {"download.directory_upgrade", true}};
    const Json caps = {{"capabilities", {{"alwaysMatch", {{"browserName", "chrome"}, {"goog:chromeOptions", chrome}}}}}};
    session_ = command("POST", "/session", caps).at("sessionId").get<std::string>();
    try {
        if (!options.download_dir.empty()) allow_downloads(options.download_dir);
    } catch (...) {
        close_session();
        throw;
    }
}

Browser::~Browser() { close_session(); }

void Browser::close_session() {
    if (session_.empty()) return;
    try {
        command("DELETE", "/session/" + session_);
    } catch (...) {
    }
    session_.clear();
}

Json Browser::command(const std::string& method, const std::string& path, const Json& body) {
    auto& http = *http_;
    const std::string payload = body.is_null() ? "{}" : body.dump();
    httplib::Result res = method == "GET"      ? http.Get(path.c_str())
                          : method == "DELETE" ? http.Delete(path.c_str())
                                               : http.Post(path.c_str(), payload, "application/json");
    if (!res) throw Error("", "WebDriver " + method + " " + path + ": " + httplib::to_string(res.error()));
    const Json reply = Json::parse(res->body, nullptr, false);
    if (reply.is_discarded() || !reply.is_object())
        throw Error("", "WebDriver " + method + " " + path + ": HTTP " + std::to_string(res->status) + ": " +
                            first_line(res->body));
    const Json& value = reply.contains("value") ? reply["value"] : reply;
    if (value.is_object() && value.contains("error")) {
        const std::string code = value["error"].get<std::string>();
        throw Error(code, "WebDriver " + method + " " + path + ": " + code + ": " + value.value("message", ""));
    }
    return value;
}

Json Browser::session_command(const std::string& method, const std::string& path, const Json& body) {
    return command(method, "/session/" + session_ + path, body);
}

void Browser::navigate(const std::string& url) { session_command("POST", "/url", {{"url", url}}); }

std::string Browser::current_url() { return session_command("GET", "/url").get<std::string>(); }

std::vector<Element> Browser::elements(const std::string& prefix, const std::string& css) {
    const Json found = session_command("POST", prefix + "/elements", {{"using", "css selector"}, {"value", css}});
    std::vector<Element> out;
    for (const auto& v : found) out.push_back(to_element(v));
    return out;
}

std::vector<Element> Browser::find_all(const std::string& css) { return elements("", css); }

std::vector<Element> Browser::find_all(const Element& parent, const std::string& css) {
    return elements("/element/" + parent.id, css);
}

std::optional<Element> Browser::find(const std::string& css) {
    auto all = find_all(css);
    if (all.empty()) return std::nullopt;
    return all.front();
}

std::optional<Element> Browser::find(const Element& parent, const std::string& css) {
    auto all = find_all(parent, css);
    if (all.empty()) return std::nullopt;
    return all.front();
}

Element Browser::get(const std::string& css) {
    return to_element(session_command("POST", "/element", {{"using", "css selector"}, {"value", css}}));
}

Element Browser::get(const Element& parent, const std::string& css) {
    return to_element(
        session_command("POST", "/element/" + parent.id + "/element", {{"using", "css selector"}, {"value", css}}));
}

std::string Browser::text(const Element& e) { return session_command("GET", "/element/" + e.id + "/text"); }

std::optional<std::string> Browser::attribute(const Element& e, const std::string& name) {
    const Json v = session_command("GET", "/element/" + e.id + "/attribute/" + name);
    if (v.is_null()) return std::nullopt;
    return v.is_string() ? v.get<std::string>() : v.dump();
}

void Browser::click(const Element& e) { session_command("POST", "/element/" + e.id + "/click", Json::object()); }

void Browser::send_keys(const Element& e, const std::string& keys) {
    session_command("POST", "/element/" + e.id + "/value", {{"text", keys}});
}

Json Browser::execute(const std::string& script, const Json& args) {
    return session_command("POST", "/execute/sync", {{"script", script}, {"args", args}});
}

void Browser::screenshot(const fs::path& png) {
    const std::string data = base64_decode(session_command("GET", "/screenshot").get<std::string>());
    std::ofstream out(png, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw Error("", "cannot write " + png.string());
}

void Browser::set_window_size(int width, int height) {
    session_command("POST", "/window/rect", {{"width", width}, {"height", height}});
}

void Browser::allow_downloads(const fs::path& dir) {
    session_command("POST", "/goog/cdp/execute",
                    {{"cmd", "Browser.setDownloadBehavior"},
                     {"params", {{"behavior", "allow"}, {"downloadPath", fs::absolute(dir).string()}}}});
}

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval) {
    return fx::poll_until(
        [&] {
            try {
                return ready();
            } catch (const Error& e) {
                if (e.code() != "stale element reference" && e.code() != "no such element") throw;
                return false;
            }
        },
        timeout, interval);
}

bool wait_for_download(const fs::path& dir, const std::string& name, std::chrono::milliseconds timeout) {
    // The browser writes into "<something>.crdownload" and renames it when
    // done; it may reserve the final name early with an empty file, so the
    // size must also have settled.
    std::uintmax_t last_size = static_cast<std::uintmax_t>(-1);
    return wait_until(
        [&] {
            std::error_code ec;
            if (!fs::exists(dir / name, ec)) return false;
            for (const auto& e : fs::directory_iterator(dir, ec))
                if (e.path().extension() == ".crdownload") return false;
            const auto size = fs::file_size(dir / name, ec);
            if (ec) return false;
            const bool settled = size == last_size;
            last_size = size;
            return settled;
        },
        timeout, std::chrono::milliseconds(100));
}

std::string base64_decode(const std::string& text) {
    std::array<int, 256> value;
    value.fill(-1);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) value[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') break;
        const int v = value[static_cast<unsigned char>(c)];
        if (v < 0) {
            if (c == '\n' || c == '\r' || c == ' ') continue;
            throw Error("", "not base64: character " + std::to_string(static_cast<int>(c)));
        }
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

}  // namespace wd
