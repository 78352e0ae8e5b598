// The server as planners use it: the real spotplan-serve on a free port,
// spoken to over HTTP, its job folders looked at from outside.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <set>
#include <sstream>
#include <future>
#include <nlohmann/json.hpp>

#include "e2e/run.h"
#include "support/fixture.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Files = std::vector<std::pair<std::string, std::string>>;

const fs::path kDemo = fs::path(SPOTPLAN_SOURCE_DIR) / "examples" / "demo";
// Generous: a loaded two-core machine must pass; nothing here is timed.
constexpr auto kPatience = std::chrono::seconds(300);

// spotplan-serve started with `args` (and `env` on top of this process's
// environment), on a free port of the loopback address. Its output goes to
// a file beside the data folder.
class Server {
public:
    Server(const fs::path& data, std::vector<std::string> args, const std::vector<std::string>& env = {})
        : out_(data.parent_path() / ("serve-" + std::to_string(++started_) + ".out")) {
        args.insert(args.begin(), {SPOTPLAN_SERVE_BIN, "--port", "0", "--data", data.string()});
        process_ = std::make_unique<fx::Process>(args, out_, fs::path(), env);
        const std::string prefix = "Listening on http://127.0.0.1:";
        std::string got;
        fx::poll_until(
            [&] {
                got = fs::exists(out_) ? fx::read_file(out_) : "";
                return got.find('\n') != std::string::npos || !process_->running();
            },
            kPatience);
        if (!got.starts_with(prefix)) throw std::runtime_error("the server did not start: " + got);
        port_ = std::stoi(got.substr(prefix.size()));
        EXPECT_EQ(got, prefix + std::to_string(port_) + "/\n");
    }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(60, 0);
        return c;
    }

    // SIGTERM, then its exit status (-1 when it did not exit by itself).
    int stop() { return process_->terminate(kPatience); }

private:
    static inline int started_ = 0;
    fs::path out_;
    std::unique_ptr<fx::Process> process_;
    int port_ = 0;
};

Files files_of(const fs::path& dir) {
    Files f;
    for (const char* name : {"config.json", "brief.xlsx", "buying_conditions.xlsx", "plan.xlsx"})
        f.emplace_back(name, fx::read_file(dir / name));
    return f;
}

// POST /jobs: the status and the answer.
std::pair<int, json> submit(httplib::Client& c, const Files& files) {
    httplib::MultipartFormDataItems items;
    for (const auto& [name, bytes] : files) items.push_back({"files", bytes, name, "application/octet-stream"});
    auto res = c.Post("/jobs", items);
    if (!res) return {0, json::object()};
    json answer = json::parse(res->body, nullptr, false);
    return {res->status, answer.is_object() ? answer : json::object()};
}

json job(httplib::Client& c, const std::string& id) {
    auto res = c.Get("/jobs/" + id);
    if (!res) return json::object();
    json j = json::parse(res->body, nullptr, false);
    if (!j.is_object()) j = json::object();
    j["http_status"] = res->status;
    return j;
}

// The job once `done` holds for it; fails the test when it never does.
template <class Pred>
json wait_for(httplib::Client& c, const std::string& id, Pred done) {
    json j;
    if (!fx::poll_until([&] { return done(j = job(c, id)); }, kPatience))
        ADD_FAILURE() << "the job never got there; last seen: " << j.dump();
    return j;
}

bool ended(const json& j) {
    const std::string s = j.value("state", "");
    return s == "done" || s == "error" || s == "cancelled";
}

std::string download(httplib::Client& c, const std::string& id, const std::string& name) {
    auto res = c.Get("/jobs/" + id + "/files/" + name);
    return res && res->status == 200 ? res->body : "";
}

// What a planner's own folder gives for the same files.
e2e::RunResult command_line(const fs::path& dir, const Files& files) {
    fs::create_directories(dir);
    for (const auto& [name, bytes] : files) fx::write_file(dir / name, bytes);
    return e2e::run_spotplan(dir);
}

bool empty_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec) && fs::directory_iterator(p, ec) == fs::directory_iterator();
}

// The /proc folders of the processes working in a folder under `root`: the
// planning programs of a job.
std::vector<fs::path> processes_under(const fs::path& root) {
    std::vector<fs::path> found;
    std::error_code ec;
    const std::string prefix = fs::canonical(root, ec).string();
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        std::error_code ec2;
        const fs::path cwd = fs::read_symlink(e.path() / "cwd", ec2);
        if (!ec2 && cwd.string().starts_with(prefix + "/")) found.push_back(e.path());
    }
    return found;
}

// Sockets open in those processes: the server's own must not leak into them.
int sockets_under(const fs::path& root) {
    int n = 0;
    for (const fs::path& proc : processes_under(root)) {
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator(proc / "fd", ec)) {
            std::error_code ec2;
            if (fs::read_symlink(fd.path(), ec2).string().starts_with("socket:")) ++n;
        }
    }
    return n;
}

TEST(Serve, PlansEachPlannersCampaignLikeTheCommandLine) {
    fx::ScratchDir scratch;
    const Files demo = files_of(kDemo);
    Server server(scratch / "data", {"--jobs", "2"});
    // A second planner's campaign.
    e2e::generate("--channels 3 --shows 20 --days 14 --spots 2 --seed 7 --out " + (scratch / "gen").string());
    const Files generated = files_of(scratch / "gen");
    auto c1 = server.client(), c2 = server.client();
    auto first = std::async(std::launch::async, [&] { return submit(c1, demo); });
    auto second = std::async(std::launch::async, [&] { return submit(c2, generated); });
    const auto [s1, a1] = first.get();
    const auto [s2, a2] = second.get();
    ASSERT_EQ(s1, 202) << a1.dump();
    ASSERT_EQ(s2, 202) << a2.dump();
    const std::string id1 = a1["id"], id2 = a2["id"];
    EXPECT_NE(id1, id2);
    EXPECT_EQ(id1.size(), 32u);

    const json j1 = wait_for(c1, id1, ended), j2 = wait_for(c2, id2, ended);
    for (const auto& [j, files, name] : {std::tuple{j1, demo, "demo"}, std::tuple{j2, generated, "generated"}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(j["state"], "done") << j.dump();
        const e2e::RunResult cli = command_line(scratch / "cli" / name, files);
        ASSERT_EQ(cli.exit_code, 0);
        // Every channel the console lists, with its word.
        const auto lines = e2e::split_lines(cli.out);
        ASSERT_EQ(j["channels"].size(), lines.size());
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const json& ch = j["channels"][k];
            EXPECT_EQ(lines[k], ch["tv"].get<std::string>() + std::string(15 - ch["tv"].get<std::string>().size(), ' ') +
                                    "\t" + ch["state"].get<std::string>());
        }
        ASSERT_EQ(j["files"].size(), 4u) << j.dump();
        EXPECT_EQ(j["files"][0], "plan_out.xlsx");
        EXPECT_EQ(j["files"][1], "plan_report.xlsx");
        auto& c = name == std::string("demo") ? c1 : c2;
        const std::string id = j["id"];
        EXPECT_EQ(download(c, id, "plan_out.xlsx"), fx::read_file(scratch / "cli" / name / "plan_out.xlsx"));
        EXPECT_EQ(e2e::split_lines(download(c, id, j["files"][3])), cli.results_log);
        ASSERT_TRUE(j["report"].is_array());
        EXPECT_EQ(j["report"].size(), j["channels"].size());
    }
    // Each job's files are its own.
    EXPECT_NE(download(c1, id1, "plan_out.xlsx"), download(c1, id2, "plan_out.xlsx"));
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(empty_dir(scratch / "data" / "jobs"));
}

TEST(Serve, AJobIsReachedOnlyByItsIdAndNothingIsListed) {
    fx::ScratchDir scratch;
    Server server(scratch / "data", {});
    auto c = server.client();
    const auto [status, answer] = submit(c, files_of(kDemo));
    ASSERT_EQ(status, 202);
    const std::string id = answer["id"];
    wait_for(c, id, ended);

    std::string other = id;
    other[0] = other[0] == 'a' ? 'b' : 'a';
    for (const std::string& path : std::vector<std::string>{"/jobs/" + other, "/jobs/" + other + "/files/plan_out.xlsx", "/jobs/" + id + "/files/config.json",
          "/jobs/" + id + "/files/..%2Fconsole.txt", "/jobs/" + id + "/files/..", "/jobs/..%2F..%2Fetc", "/jobs", "/jobs/"}) {
        auto res = c.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
        EXPECT_TRUE(json::parse(res->body, nullptr, false).contains("error")) << path << ": " << res->body;
    }
    EXPECT_EQ(job(c, other)["error"], "No such job.");
    EXPECT_EQ(c.Get("/jobs/" + id + "/files/plan_out.xlsx")->get_header_value("Content-Disposition"),
              "attachment; filename=\"plan_out.xlsx\"");
}

TEST(Serve, RefusedUploadsGetTheirMessageAndLeaveNothingBehind) {
    fx::ScratchDir scratch;
    Server server(scratch / "data", {"--max-upload-mb", "1"});
    auto c = server.client();
    Files oversized = files_of(kDemo);
    oversized[1].second += std::string(2u << 20, '\0');
    Files not_xlsx = files_of(kDemo);
    not_xlsx[3].second = "Show,Day\nNews,1\n";
    Files short_one = files_of(kDemo);
    short_one.pop_back();
    const struct {
        const char* what;
        Files files;
        int status;
        std::string message;
    } cases[] = {
        {"over the limit", oversized, 413, "The upload is larger than the limit of 1 MB."},
        {"not a workbook", not_xlsx, 400, "plan.xlsx is not an xlsx workbook: save it from the spreadsheet program as .xlsx."},
        {"a file short", short_one, 400,
         "The campaign needs config.json, brief.xlsx, buying_conditions.xlsx and plan.xlsx; missing: plan.xlsx."},
    };
    for (const auto& k : cases) {
        const auto [status, answer] = submit(c, k.files);
        EXPECT_EQ(status, k.status) << k.what;
        EXPECT_EQ(answer.value("error", ""), k.message) << k.what;
        EXPECT_TRUE(empty_dir(scratch / "data" / "jobs")) << k.what;
        EXPECT_TRUE(empty_dir(scratch / "data" / "staging")) << k.what;
    }
}

TEST(Serve, AnInputErrorShowsTheConsolesMessageAndItsFolderGoes) {
    fx::ScratchDir scratch;
    Server server(scratch / "data", {});
    auto c = server.client();
    Files broken = files_of(kDemo);
    broken[0].second = "{\"brief\": ";
    const e2e::RunResult cli = command_line(scratch / "cli", broken);
    ASSERT_EQ(cli.exit_code, 1);
    const std::string line = cli.out.substr(cli.out.find("Error: "));

    const auto [status, answer] = submit(c, broken);
    ASSERT_EQ(status, 202);
    const json j = wait_for(c, answer["id"], ended);
    EXPECT_EQ(j["state"], "error");
    EXPECT_EQ(j["error"].get<std::string>() + "\n", line);
    EXPECT_TRUE(j["files"].empty());
    EXPECT_TRUE(empty_dir(scratch / "data" / "jobs"));
}

TEST(Serve, TheQueueIsBoundedAndStoppingCancelsWhatRunsLeavingNoFiles) {
    fx::ScratchDir scratch;
    // Every solve waits for ever (and is stopped at its time limit), so the
    // first job is still planning when the server is told to stop.
    Server server(scratch / "data", {"--queue", "1"}, {"SPOTPLAN_TEST_SOLVER_FAILS=hang"});
    auto c = server.client();
    const Files demo = files_of(kDemo);
    const auto [s1, running] = submit(c, demo);
    ASSERT_EQ(s1, 202);
    wait_for(c, running["id"], [](const json& j) { return j.value("state", "") == "running"; });
    const auto [s2, waiting] = submit(c, demo);
    ASSERT_EQ(s2, 202);
    EXPECT_EQ(job(c, waiting["id"])["queue_position"], 1);
    EXPECT_EQ(job(c, waiting["id"])["state"], "queued");
    const auto [s3, refused] = submit(c, demo);
    EXPECT_EQ(s3, 503);
    EXPECT_EQ(refused.value("error", ""), "The queue is full: please try again in a few minutes.");
    wait_for(c, running["id"], [](const json& j) {
        for (const json& ch : j["channels"])
            if (ch["state"] == "planning") return true;
        return false;
    });
    ASSERT_FALSE(processes_under(scratch / "data").empty());
    EXPECT_EQ(sockets_under(scratch / "data"), 0);

    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(empty_dir(scratch / "data" / "jobs"));
    EXPECT_TRUE(empty_dir(scratch / "data" / "staging"));
    EXPECT_TRUE(processes_under(scratch / "data").empty());

    // A restart finds a clean folder and works as before.
    Server again(scratch / "data", {});
    auto c2 = again.client();
    const auto [s4, fresh] = submit(c2, demo);
    ASSERT_EQ(s4, 202);
    EXPECT_EQ(wait_for(c2, fresh["id"], ended)["state"], "done");
}

// The cores a process may run on, from its /proc folder.
std::set<int> allowed_cores(const fs::path& proc) {
    std::set<int> cores;
    std::istringstream status(fx::read_file(proc / "status"));
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("Cpus_allowed_list:")) continue;
        std::istringstream list(line.substr(line.find(':') + 1));
        for (std::string range; std::getline(list, range, ',');) {
            const auto dash = range.find('-');
            const int from = std::stoi(range), to = dash == std::string::npos ? from : std::stoi(range.substr(dash + 1));
            for (int c = from; c <= to; ++c) cores.insert(c);
        }
    }
    return cores;
}

TEST(Serve, CampaignsPlannedAtOnceEachKeepToTheirOwnCores) {
    const std::set<int> ours = allowed_cores("/proc/self");
    if (ours.size() < 2) GTEST_SKIP() << "one core: the two campaigns can only share it";
    fx::ScratchDir scratch;
    // Every solve waits until its time limit, so both campaigns are still
    // planning when their processes are looked at.
    Server server(scratch / "data", {"--jobs", "2"}, {"SPOTPLAN_TEST_SOLVER_FAILS=hang"});
    auto c = server.client();
    const Files demo = files_of(kDemo);
    std::vector<std::set<int>> seen;
    for (int n = 0; n < 2; ++n) {
        const auto [status, submitted] = submit(c, demo);
        ASSERT_EQ(status, 202);
        const std::string id = submitted["id"];
        wait_for(c, id, [](const json& j) {
            for (const json& ch : j["channels"])
                if (ch["state"] == "planning") return true;
            return false;
        });
        std::set<int> cores;
        const std::vector<fs::path> procs = processes_under(scratch / "data" / "jobs" / id);
        ASSERT_FALSE(procs.empty());
        for (const fs::path& proc : procs) {
            const std::set<int> own = allowed_cores(proc);
            EXPECT_TRUE(std::includes(ours.begin(), ours.end(), own.begin(), own.end()));
            cores.insert(own.begin(), own.end());
        }
        EXPECT_FALSE(cores.empty());
        seen.push_back(cores);
    }
    std::vector<int> shared;
    std::set_intersection(seen[0].begin(), seen[0].end(), seen[1].begin(), seen[1].end(), std::back_inserter(shared));
    EXPECT_TRUE(shared.empty()) << shared.size() << " cores run both campaigns";
    EXPECT_EQ(seen[0].size() + seen[1].size(), ours.size());
    EXPECT_EQ(server.stop(), 0);
}

TEST(Serve, FinishedJobsAreDeletedWhenTheirTimeIsUp) {
    fx::ScratchDir scratch;
    Server server(scratch / "data", {"--keep-hours", "0.0003"});
    auto c = server.client();
    const auto [status, answer] = submit(c, files_of(kDemo));
    ASSERT_EQ(status, 202);
    const std::string id = answer["id"];
    wait_for(c, id, [](const json& j) { return j.value("http_status", 0) == 404; });
    EXPECT_TRUE(empty_dir(scratch / "data" / "jobs"));
}

TEST(Serve, TheAccessTokenGuardsEveryRequest) {
    fx::ScratchDir scratch;
    const std::string token = "k3y-for-the-team-0123";
    Server server(scratch / "data", {}, {"SPOTPLAN_SERVE_TOKEN=" + token});
    auto c = server.client();
    EXPECT_EQ(c.Get("/")->status, 401);
    EXPECT_EQ(c.Get("/limits")->status, 401);
    EXPECT_EQ(c.Get("/?token=wrong-token-0123456789")->status, 401);
    EXPECT_EQ(submit(c, files_of(kDemo)).first, 401);

    auto first = c.Get("/?token=" + token);
    EXPECT_EQ(first->status, 303);
    const std::string cookie = first->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_EQ(c.Get("/", {{"Cookie", cookie.substr(0, cookie.find(';'))}})->status, 200);

    c.set_bearer_token_auth(token);
    EXPECT_EQ(c.Get("/limits")->status, 200);
    const auto [status, answer] = submit(c, files_of(kDemo));
    EXPECT_EQ(status, 202) << answer.dump();
}

}  // namespace
