// The load client of bench/serve_load.sh: CLIENTS threads submit JOBS
// campaigns in all to a running spotplan-serve, each waits for its job to
// end, downloads plan_out.xlsx and compares it with the command line's
// plan of the same files. Prints the throughput, the median and longest
// wait from submit to done, and every job that went wrong.
//
//   spotplan-bench-serve-load URL CLIENTS JOBS CAMPAIGN...
// Each CAMPAIGN folder holds the four input files and one or more ref*/
// folders with the command line's plan_out.xlsx; a job's plan must be one of
// them. Job i plans CAMPAIGN number i modulo their count.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

const char* const kInputs[] = {"config.json", "brief.xlsx", "buying_conditions.xlsx", "plan.xlsx"};

struct Campaign {
    std::string name;
    httplib::MultipartFormDataItems upload;
    // The command line's plan_out.xlsx on as many cores as a runner of the
    // server has (a channel's solver threads, and so its plan, follow them).
    std::vector<std::string> references;
};

struct Outcome {
    int job = 0;
    std::string campaign;
    std::string state;     // the job's final state, or "" when a request failed
    std::string problem;   // empty when the job planned as the command line did
    double wait_s = 0;     // from the accepted submit to the end
    int queue_full = 0;    // 503 answers before the submit was accepted
    int max_queue = 0;     // the highest queue place the job was shown
    Clock::time_point submitted, ended;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Campaign load(const fs::path& dir) {
    Campaign c;
    c.name = dir.filename().string();
    for (const char* name : kInputs)
        c.upload.push_back({"files", slurp(dir / name), name, "application/octet-stream"});
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_directory() && e.path().filename().string().starts_with("ref"))
            c.references.push_back(slurp(e.path() / "plan_out.xlsx"));
    if (c.references.empty()) throw std::runtime_error("no command line plan in " + dir.string());
    return c;
}

struct Target {
    std::string host;
    int port = 0;
    httplib::Headers headers;
};

Target parse_url(const std::string& url) {
    static const std::regex re(R"(^http://([^:/]+):(\d+)/?$)");
    std::smatch m;
    if (!std::regex_match(url, m, re)) throw std::runtime_error("not an http://HOST:PORT/ address: " + url);
    Target t{m[1], std::stoi(m[2]), {}};
    if (const char* token = std::getenv("SPOTPLAN_SERVE_TOKEN"); token && *token)
        t.headers.emplace("Authorization", std::string("Bearer ") + token);
    return t;
}

Outcome run_job(const Target& target, int job, const Campaign& c) {
    Outcome o;
    o.job = job;
    o.campaign = c.name;
    httplib::Client http(target.host, target.port);
    http.set_connection_timeout(30);
    http.set_read_timeout(600);
    http.set_write_timeout(600);

    std::string id;
    for (;;) {
        const auto res = http.Post("/jobs", target.headers, c.upload);
        if (!res) {
            o.problem = "submit: " + httplib::to_string(res.error());
            return o;
        }
        if (res->status == 503) {
            ++o.queue_full;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            continue;
        }
        if (res->status != 202) {
            o.problem = "submit: HTTP " + std::to_string(res->status) + " " + res->body;
            return o;
        }
        o.submitted = Clock::now();
        id = Json::parse(res->body).at("id").get<std::string>();
        break;
    }

    for (;;) {
        const auto res = http.Get(("/jobs/" + id).c_str(), target.headers);
        if (!res || res->status != 200) {
            o.problem = "status: " + (res ? "HTTP " + std::to_string(res->status) : httplib::to_string(res.error()));
            return o;
        }
        const Json j = Json::parse(res->body);
        o.state = j.value("state", "");
        if (j.contains("queue_position") && j["queue_position"].is_number_integer())
            o.max_queue = std::max(o.max_queue, j["queue_position"].get<int>());
        if (o.state == "done" || o.state == "error" || o.state == "cancelled") {
            o.ended = Clock::now();
            if (o.state != "done") {
                o.problem = "ended " + o.state + (j["error"].is_string() ? ": " + j["error"].get<std::string>() : "");
                return o;
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    o.wait_s = std::chrono::duration<double>(o.ended - o.submitted).count();

    const auto file = http.Get(("/jobs/" + id + "/files/plan_out.xlsx").c_str(), target.headers);
    if (!file || file->status != 200) {
        o.problem = "download: " + (file ? "HTTP " + std::to_string(file->status) : httplib::to_string(file.error()));
        return o;
    }
    if (std::find(c.references.begin(), c.references.end(), file->body) == c.references.end()) o.problem = "plan_out.xlsx differs from the command line's";
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s URL CLIENTS JOBS CAMPAIGN...\n", argv[0]);
        return 2;
    }
    try {
        const Target target = parse_url(argv[1]);
        const int clients = std::stoi(argv[2]), jobs = std::stoi(argv[3]);
        std::vector<Campaign> campaigns;
        for (int i = 4; i < argc; ++i) campaigns.push_back(load(argv[i]));

        std::vector<Outcome> outcomes(static_cast<std::size_t>(jobs));
        std::atomic<int> next{0};
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (int t = 0; t < clients; ++t)
            threads.emplace_back([&] {
                for (int job; (job = next++) < jobs;)
                    outcomes[static_cast<std::size_t>(job)] =
                        run_job(target, job, campaigns[static_cast<std::size_t>(job) % campaigns.size()]);
            });
        for (auto& t : threads) t.join();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();

        std::vector<double> waits;
        int done = 0, bad = 0, queue_full = 0, max_queue = 0;
        for (const auto& o : outcomes) {
            queue_full += o.queue_full;
            max_queue = std::max(max_queue, o.max_queue);
            if (o.state == "done") {
                ++done;
                waits.push_back(o.wait_s);
            }
            if (!o.problem.empty()) {
                ++bad;
                std::printf("job %d (%s): %s\n", o.job, o.campaign.c_str(), o.problem.c_str());
            }
        }
        std::sort(waits.begin(), waits.end());
        const auto median = [&] {
            if (waits.empty()) return 0.0;
            const std::size_t n = waits.size();
            return n % 2 ? waits[n / 2] : (waits[n / 2 - 1] + waits[n / 2]) / 2;
        }();
        std::printf("jobs %d over %zu campaigns from %d clients: %d done, %d went wrong\n", jobs, campaigns.size(),
                    clients, done, bad);
        std::printf("wall %.1f s, throughput %.1f campaigns per minute\n", wall, wall > 0 ? 60.0 * done / wall : 0.0);
        std::printf("wait from submit to done: median %.1f s, longest %.1f s\n", median,
                    waits.empty() ? 0.0 : waits.back());
        std::printf("queue: highest place shown %d, queue-full answers %d\n", max_queue, queue_full);
        std::printf("plan_out.xlsx mismatches: %d\n",
                    static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(), [](const Outcome& o) {
                        return o.problem.find("differs") != std::string::npos;
                    })));
        return bad == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "serve load: %s\n", e.what());
        return 2;
    }
}
