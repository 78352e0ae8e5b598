// The page of spotplan-serve in a headless browser: a campaign uploaded
// through the file input is planned and reported as on the command line, its
// files download as the command line writes them, and an input error shows
// the command line's message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/run.h"
#include "support/fixture.h"
#include "support/webdriver.h"
#include "workbook/workbook.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kDemo = fs::path(SPOTPLAN_SOURCE_DIR) / "examples" / "demo";
const std::vector<std::string> kInputs = {"config.json", "brief.xlsx", "buying_conditions.xlsx", "plan.xlsx"};

// A job of the demo's size takes well under a minute on a loaded machine;
// the limit only keeps a hung server from hanging the suite.
constexpr auto kJobTimeout = 300s;

void copy_demo(const fs::path& to) {
    fs::create_directories(to);
    for (const auto& name : kInputs) fs::copy_file(kDemo / name, to / name);
}

// The line of a command-line run that names the input error.
std::string error_line(const e2e::RunResult& r) {
    for (const auto& line : e2e::split_lines(r.out + r.err))
        if (line.rfind("Error: ", 0) == 0) return line;
    return {};
}

// Channel -> the status name of its line in the results log.
std::map<std::string, std::string> statuses(const std::vector<std::string>& results_log) {
    static const std::regex line(R"(^TV:(\S+)\s+Status:\s*(\S+))");
    std::map<std::string, std::string> out;
    for (const auto& l : results_log) {
        std::smatch m;
        if (std::regex_search(l, m, line)) out[m[1]] = m[2];
    }
    return out;
}

std::string file_of(const fs::path& dir, const std::string& prefix) {
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0) return name;
    }
    return {};
}

class ServePage : public testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = wd::missing_programs(); !why.empty()) {
            if (std::getenv("CI")) FAIL() << "the browser test needs chromium and chromedriver: " << why;
            GTEST_SKIP() << "the browser test needs chromium and chromedriver: " << why;
        }
        fs::create_directories(downloads_);
        server_ = std::make_unique<fx::Process>(
            std::vector<std::string>{SPOTPLAN_SERVE_BIN, "--host", "127.0.0.1", "--port", "0", "--data",
                                     (scratch_ / "data").string()},
            scratch_ / "serve.out", scratch_ / "serve.err");
        static const std::regex listening(R"(^Listening on (http://\S+/)$)");
        const bool up = wd::wait_until(
            [&] {
                for (const auto& line : fx::read_lines(scratch_ / "serve.out")) {
                    std::smatch m;
                    if (std::regex_match(line, m, listening)) {
                        url_ = m[1];
                        return true;
                    }
                }
                return !server_->running();
            },
            120s);
        ASSERT_TRUE(up && !url_.empty()) << "spotplan-serve did not start:\n" << server_log();
        browser_ = std::make_unique<wd::Browser>(
            wd::BrowserOptions{.download_dir = downloads_, .driver_log = scratch_ / "chromedriver.log"});
    }

    void TearDown() override {
        browser_.reset();
        if (server_) {
            // The contract of the server: SIGTERM ends it cleanly.
            EXPECT_EQ(server_->terminate(), 0) << server_log();
        }
    }

    std::string server_log() const {
        std::string out;
        for (const char* name : {"serve.out", "serve.err"})
            if (fs::exists(scratch_ / name)) out += fx::read_file(scratch_ / name);
        return out;
    }

    std::string text_of(const std::string& css) { return browser_->text(browser_->get(css)); }

    // Opens the page, uploads the campaign's files through the file input,
    // presses Plan and waits for the job to end; returns its final state.
    std::string plan(const fs::path& campaign) {
        browser_->navigate(url_);
        std::string paths;
        for (const auto& name : kInputs) paths += (paths.empty() ? "" : "\n") + fs::absolute(campaign / name).string();
        browser_->send_keys(browser_->get("input#files"), paths);
        const wd::Element button = browser_->get("#plan");
        EXPECT_EQ(browser_->text(button), "Plan");
        browser_->click(button);
        std::string state;
        const bool ended = wd::wait_until(
            [&] {
                state = text_of("#state");
                return state == "done" || state == "error" || state == "cancelled";
            },
            kJobTimeout, 200ms);
        EXPECT_TRUE(ended) << "the job is still \"" << state << "\"\n" << server_log();
        return state;
    }

    // Clicks the download link of `name` and returns the downloaded bytes.
    std::string download(const std::string& name) {
        const auto link = browser_->find("#downloads a[data-file=\"" + name + "\"]");
        if (!link) {
            ADD_FAILURE() << "no download link for " << name;
            return {};
        }
        EXPECT_TRUE(browser_->attribute(*link, "download").has_value()) << name;
        fs::remove(downloads_ / name);
        browser_->click(*link);
        if (!wd::wait_for_download(downloads_, name)) {
            ADD_FAILURE() << name << " did not download";
            return {};
        }
        return fx::read_file(downloads_ / name);
    }

    fx::ScratchDir scratch_;
    fs::path downloads_ = scratch_ / "downloads";
    std::unique_ptr<fx::Process> server_;
    std::unique_ptr<wd::Browser> browser_;
    std::string url_;
};

TEST_F(ServePage, DemoCampaignPlansReportsAndDownloadsAsOnTheCommandLine) {
    // The command line's run of the same files.
    const fs::path cli = scratch_ / "cli";
    copy_demo(cli);
    const auto run = e2e::run_spotplan(cli);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    ASSERT_EQ(e2e::shell("cd '" + cli.string() + "' && '" SPOTPLAN_REPORT_BIN "' > report.out 2>&1"), 0)
        << fx::read_file(cli / "report.out");
    const auto status = statuses(run.results_log);
    std::vector<std::string> tvs;
    static const std::regex channel_line(R"(^(\S+) *\t(Success|Failed)$)");
    for (const auto& line : e2e::split_lines(run.out)) {
        std::smatch m;
        if (std::regex_match(line, m, channel_line)) {
            tvs.push_back(m[1]);
            ASSERT_EQ(m[2], "Success") << line;
        }
    }
    ASSERT_EQ(tvs.size(), 4u) << run.out;
    // What the page must show of the report: spotplan-report finds every
    // channel of the demo within every rule.
    const std::string report_out = fx::read_file(cli / "report.out");
    for (const auto& tv : tvs)
        ASSERT_TRUE(std::regex_search(report_out, std::regex("(^|\\n)" + tv + " [^\\n]*every rule within")))
            << report_out;

    const fs::path upload = scratch_ / "upload";
    copy_demo(upload);
    ASSERT_EQ(plan(upload), "done") << text_of("#error") << "\n" << server_log();
    EXPECT_EQ(text_of("#error"), "");

    if (const char* png = std::getenv("SPOTPLAN_SCREENSHOT")) {
        // The whole page: the window made as tall as the page is.
        const int height =
            browser_->execute("return document.documentElement.scrollHeight + window.outerHeight - window.innerHeight;")
                .get<int>();
        browser_->set_window_size(1280, height);
        browser_->screenshot(png);
        browser_->set_window_size(1280, 1000);
    }

    // One row per channel in brief order, each planned with the status of
    // the command line's results log.
    std::vector<std::string> shown;
    for (const auto& row : browser_->find_all("#channels tr[data-tv]")) {
        const std::string tv = browser_->attribute(row, "data-tv").value_or("");
        shown.push_back(tv);
        EXPECT_EQ(browser_->text(browser_->get(row, "td.state")), "Success") << tv;
        EXPECT_EQ(browser_->text(browser_->get(row, "td.status")), status.at(tv)) << tv;
    }
    EXPECT_EQ(shown, tvs);

    // The report: every channel keeps every rule, as spotplan-report says of
    // the demo ("every rule within"), and none has causes of failure.
    for (const auto& tv : tvs) {
        const auto row = browser_->find("#report tr[data-tv=\"" + tv + "\"]");
        ASSERT_TRUE(row.has_value()) << tv;
        const auto marks = browser_->find_all(*row, "span.mark");
        EXPECT_FALSE(marks.empty()) << tv;
        for (const auto& mark : marks) {
            const std::string cls = browser_->attribute(mark, "class").value_or("");
            EXPECT_NE(cls.find("mark-within"), std::string::npos) << tv << ": " << cls;
            EXPECT_EQ(browser_->attribute(mark, "data-mark").value_or(""), "within") << tv;
        }
        EXPECT_TRUE(browser_->find_all(*row, "ul.causes li").empty()) << tv;
    }

    // The plan downloads byte for byte as the command line wrote it.
    const std::string plan_out = download("plan_out.xlsx");
    ASSERT_FALSE(plan_out.empty());
    EXPECT_TRUE(plan_out == fx::read_file(cli / "plan_out.xlsx")) << "plan_out.xlsx differs from the command line's";

    // The report workbook: the same parts, but for its time of writing.
    const std::string report = download("plan_report.xlsx");
    ASSERT_FALSE(report.empty());
    const auto theirs = fx::zip_entries(downloads_ / "plan_report.xlsx");
    const auto ours = fx::zip_entries(cli / "plan_report.xlsx");
    ASSERT_EQ(theirs.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(theirs[i].first, ours[i].first);
        if (ours[i].first != "docProps/core.xml") {
            EXPECT_TRUE(theirs[i].second == ours[i].second) << ours[i].first;
        }
    }

    // The results log, named for the server's run, holds the same lines.
    const auto res_link = browser_->find("#downloads a[data-file^=\"res_\"]");
    ASSERT_TRUE(res_link.has_value());
    const std::string res_name = browser_->attribute(*res_link, "data-file").value_or("");
    EXPECT_EQ(download(res_name), fx::read_file(cli / file_of(cli, "res_")));
    EXPECT_TRUE(browser_->find("#downloads a[data-file^=\"log_\"]").has_value());
}

// A campaign with an input error ends in "error" and shows the command
// line's message for it.
TEST_F(ServePage, InputErrorShowsTheCommandLineMessage) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> spoil;
    };
    const std::vector<Case> cases = {
        {"config.json is not JSON", [](const fs::path& dir) { fx::write_file(dir / "config.json", "{ not json"); }},
        {"config.json misses a key",
         [](const fs::path& dir) {
             auto j = nlohmann::ordered_json::parse(fx::read_file(dir / "config.json"));
             j["brief"].erase("budget_eur_row");
             fx::write_file(dir / "config.json", j.dump(2));
         }},
        {"the brief has no start date",
         [](const fs::path& dir) {
             const auto j = nlohmann::json::parse(fx::read_file(dir / "config.json"));
             auto book = wb::Workbook::open((dir / "brief.xlsx").string(), wb::Mode::Formulas);
             book->active_sheet().write(j["brief"]["start_date_row"].get<int>(), j["brief"]["start_date_col"].get<int>(),
                                       std::string());
             book->save((dir / "brief.xlsx").string());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path cli = scratch_ / ("cli " + c.name), upload = scratch_ / ("upload " + c.name);
        copy_demo(cli);
        c.spoil(cli);
        copy_demo(upload);
        c.spoil(upload);
        const auto run = e2e::run_spotplan(cli);
        const std::string expected = error_line(run);
        ASSERT_NE(run.exit_code, 0);
        ASSERT_FALSE(expected.empty()) << run.out << run.err;

        EXPECT_EQ(plan(upload), "error");
        EXPECT_EQ(text_of("#error"), expected);
    }
}

}  // namespace
