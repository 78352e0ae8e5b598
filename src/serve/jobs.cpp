// The jobs: a queue of campaigns, the runners that plan them one or a few at
// a time, and the sweeper that deletes them when their time is up.
//
// A job's folder is <data>/jobs/<id>/, and the campaign folder spotplan runs
// in is its campaign/ subfolder, which holds exactly what a planner's own
// folder would. The uploaded files are written to <data>/staging/<id>/ and
// moved into place whole, so a job folder never holds half a campaign. Job
// folders live as long as the server: every folder of an earlier run is
// deleted at start-up, and stopping the server cancels what runs and
// deletes every job.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "serve/serve.h"

extern char** environ;

namespace sp::serve {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

struct ChannelState {
    std::string tv;
    std::string state = "queued";  // queued, planning, Success, Failed
    json planned = json::object();  // the channel's figures once planned
};

struct Job {
    std::string id;
    std::string state = "queued";  // queued, running, done, error, cancelled
    std::vector<ChannelState> channels;
    json report;                   // the report's channels, or null
    std::string report_error;      // the report's own error, when it had one
    std::string error;             // the run's "Error: ..." message
    std::vector<std::string> files;
    pid_t pid = 0;                 // the program running for the job, while one does
    Clock::time_point finished{};
};

bool is_job_id(const std::string& s) {
    return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string new_job_id() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(std::string("no random bytes for a job id: ") + std::strerror(errno));
        got += static_cast<std::size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id += hex[b >> 4];
        id += hex[b & 15];
    }
    return id;
}

void remove_tree(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

// Deletes the entries of `dir` that a job could have left: folders named by
// a job id. Nothing else in the data folder is touched.
void remove_job_folders(const fs::path& dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (is_job_id(e.path().filename().string())) remove_tree(e.path());
}

void write_new_file(const fs::path& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(err));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
}

std::optional<std::string> read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

// The error message a program printed last, from its "Error: " on.
std::string error_message(const std::string& console) {
    const std::size_t at = console.rfind("Error: ");
    if (at == std::string::npos) return "";
    std::string msg = console.substr(at);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
    return msg;
}

// The environment of a program run for a job: this one's, less the access
// token and any progress channel of its own, plus the job's channel.
std::vector<std::string> child_environment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string v = *e;
        if (v.starts_with("SPOTPLAN_SERVE_TOKEN=") || v.starts_with("SPOTPLAN_PROGRESS_FD=")) continue;
        env.push_back(v);
    }
    env.push_back("SPOTPLAN_PROGRESS_FD=3");
    return env;
}

// The cores this process may run on.
std::vector<int> own_cores() {
    std::vector<int> cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) cores.push_back(c);
    return cores;
}

// Keeps the calling thread, and what it starts, to `cores`; left as it was
// when the kernel refuses.
void keep_to(const std::vector<int>& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cores) CPU_SET(c, &set);
    ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
}

}  // namespace

std::vector<int> core_share(const std::vector<int>& cores, int runner, int runners) {
    const auto n = static_cast<long>(cores.size());
    if (n == 0 || runners <= 0 || runner < 0 || runner >= runners) return {};
    if (runners >= n) return {cores[static_cast<std::size_t>(runner % n)]};
    // Contiguous shares whose sizes differ by at most one.
    const long from = runner * n / runners, to = (runner + 1) * n / runners;
    return std::vector<int>(cores.begin() + from, cores.begin() + to);
}

class Jobs {
public:
    explicit Jobs(const Settings& s)
        : settings_(s), jobs_dir_(fs::path(s.data_dir) / "jobs"), staging_dir_(fs::path(s.data_dir) / "staging") {
        for (const fs::path& d : {fs::path(s.data_dir), jobs_dir_, staging_dir_}) {
            std::error_code ec;
            fs::create_directories(d, ec);
            if (!fs::is_directory(d)) throw std::runtime_error("cannot create the data folder " + d.string() + ".");
            fs::permissions(d, fs::perms::owner_all, fs::perm_options::replace, ec);
        }
        remove_job_folders(jobs_dir_);
        remove_job_folders(staging_dir_);
        const fs::path self = fs::read_symlink("/proc/self/exe");
        bin_dir_ = s.bin_dir.empty() ? self.parent_path() : fs::path(s.bin_dir);
        const int runners = std::max(1, s.concurrent_jobs);
        const std::vector<int> cores = own_cores();
        for (int i = 0; i < runners; ++i)
            runners_.emplace_back([this, share = runners > 1 ? core_share(cores, i, runners) : std::vector<int>{}] {
                // The programs a runner starts inherit its cores.
                if (!share.empty()) keep_to(share);
                run_jobs();
            });
        sweeper_ = std::thread([this] { sweep(); });
    }

    ~Jobs() { stop(); }

    Submitted submit(const CampaignFiles& files) {
        {
            std::lock_guard lock(m_);
            if (stopping_) return {SubmitResult::Stopping, ""};
            if (queue_.size() >= static_cast<std::size_t>(settings_.queue_length)) return {SubmitResult::QueueFull, ""};
        }
        const std::string id = new_job_id();
        const fs::path staged = staging_dir_ / id;
        try {
            fs::create_directories(staged / "campaign");
            for (const auto& [name, content] : files) write_new_file(staged / "campaign" / name, content);
            fs::rename(staged, jobs_dir_ / id);
        } catch (...) {
            remove_tree(staged);
            throw;
        }
        auto job = std::make_shared<Job>();
        job->id = id;
        std::lock_guard lock(m_);
        if (stopping_ || queue_.size() >= static_cast<std::size_t>(settings_.queue_length)) {
            remove_tree(jobs_dir_ / id);
            return {stopping_ ? SubmitResult::Stopping : SubmitResult::QueueFull, ""};
        }
        jobs_.emplace(id, job);
        queue_.push_back(job);
        cv_.notify_all();
        return {SubmitResult::Queued, id};
    }

    std::optional<std::string> to_json(const std::string& id) {
        std::lock_guard lock(m_);
        const auto it = jobs_.find(id);
        if (it == jobs_.end()) return std::nullopt;
        const Job& j = *it->second;
        json out;
        out["id"] = j.id;
        out["state"] = j.state;
        out["queue_position"] = nullptr;
        for (std::size_t k = 0; k < queue_.size(); ++k)
            if (queue_[k].get() == &j) out["queue_position"] = k + 1;
        out["channels"] = json::array();
        for (const ChannelState& c : j.channels) {
            json ch = c.planned;
            ch["tv"] = c.tv;
            ch["state"] = c.state;
            out["channels"].push_back(std::move(ch));
        }
        out["report"] = j.report;
        out["report_error"] = j.report_error.empty() ? json(nullptr) : json(j.report_error);
        out["error"] = j.error.empty() ? json(nullptr) : json(j.error);
        out["files"] = j.files;
        return out.dump();
    }

    std::optional<std::string> file(const std::string& id, const std::string& name) {
        {
            std::lock_guard lock(m_);
            const auto it = jobs_.find(id);
            if (it == jobs_.end()) return std::nullopt;
            const auto& files = it->second->files;
            if (std::find(files.begin(), files.end(), name) == files.end()) return std::nullopt;
        }
        // Read outside the lock; a job swept meanwhile reads as gone.
        return read_whole(jobs_dir_ / id / "campaign" / name);
    }

    void stop() {
        {
            std::lock_guard lock(m_);
            if (stopped_) return;
            stopping_ = true;
            for (auto& job : queue_) job->state = "cancelled";
            queue_.clear();
            for (auto& [id, job] : jobs_)
                if (job->pid > 0) ::kill(-job->pid, SIGKILL);
            cv_.notify_all();
        }
        for (std::thread& t : runners_) t.join();
        sweeper_.join();
        std::lock_guard lock(m_);
        for (auto& [id, job] : jobs_) remove_tree(jobs_dir_ / id);
        jobs_.clear();
        stopped_ = true;
    }

private:
    void run_jobs() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(m_);
                cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (stopping_) return;
                job = queue_.front();
                queue_.pop_front();
                job->state = "running";
            }
            run(*job);
        }
    }

    // Plans the campaign, then writes its report.
    void run(Job& job) {
        const fs::path dir = jobs_dir_ / job.id;
        // Under the lock: once the server stops, the job is cancelled and
        // its folder goes.
        const auto cancelled = [&] {
            job.finished = Clock::now();
            if (!stopping_) return false;
            job.state = "cancelled";
            remove_tree(dir);
            return true;
        };
        const std::string plan_error =
            run_step(job, "spotplan", "console.txt", "Error: the planning stopped before it could finish; please try again.");
        std::unique_lock lock(m_);
        if (cancelled()) return;
        if (!plan_error.empty()) {
            remove_tree(dir);
            job.error = plan_error;
            job.state = "error";
            return;
        }
        job.files = output_files(dir / "campaign");
        lock.unlock();
        const std::string report_error =
            run_step(job, "spotplan-report", "report_console.txt", "Error: the report stopped before it could finish.");
        lock.lock();
        if (cancelled()) return;
        if (report_error.empty()) {
            job.files = output_files(dir / "campaign");
        } else {
            job.report_error = report_error;
        }
        job.state = "done";
    }

    // Runs one program for the job: empty when it succeeded, else the error
    // line it printed (`fallback` when it printed none).
    std::string run_step(Job& job, const char* program, const char* console, const char* fallback) {
        const fs::path path = jobs_dir_ / job.id / console;
        if (run_program(job, program, path) == 0) return "";
        const std::string msg = error_message(read_whole(path).value_or(""));
        return msg.empty() ? fallback : msg;
    }

    // The outputs a planner downloads, in the page's order.
    static std::vector<std::string> output_files(const fs::path& campaign) {
        std::vector<std::string> files, logs;
        std::error_code ec;
        for (const char* name : {"plan_out.xlsx", "plan_report.xlsx"})
            if (fs::is_regular_file(campaign / name, ec)) files.push_back(name);
        static const std::regex log_name(R"((log|res)_\d{4}_\d{2}_\d{2}_\d{2}_\d{2}_\d{2}\.txt)");
        for (const auto& e : fs::directory_iterator(campaign, ec)) {
            const std::string name = e.path().filename().string();
            if (e.is_regular_file() && std::regex_match(name, log_name)) logs.push_back(name);
        }
        std::sort(logs.begin(), logs.end());
        files.insert(files.end(), logs.begin(), logs.end());
        return files;
    }

    // Runs one of spotplan's programs in the job's campaign folder, its
    // console into `console`, and follows its progress channel. Returns its
    // exit status, or -1 when it did not exit by itself.
    int run_program(Job& job, const char* program, const fs::path& console) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
        const std::string path = (bin_dir_ / program).string();
        const std::string campaign = (jobs_dir_ / job.id / "campaign").string();
        std::vector<std::string> env = child_environment();
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string argv0 = program;
        char* argv[] = {argv0.data(), nullptr};

        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addchdir_np(&fa, campaign.c_str());
        posix_spawn_file_actions_addopen(&fa, 1, console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
        // Nothing else of the server's: not its sockets, not other jobs' pipes.
        posix_spawn_file_actions_addclosefrom_np(&fa, 4);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Its own process group, so that cancelling reaches its workers too;
        // the signals this server blocks or ignores are the program's again.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attr, 0);
        sigset_t none, defaults;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        sigemptyset(&defaults);
        for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&attr, &defaults);

        pid_t pid = 0;
        int spawned;
        {
            std::lock_guard lock(m_);
            spawned = stopping_ ? ECANCELED : posix_spawn(&pid, path.c_str(), &fa, &attr, argv, envp.data());
            if (spawned == 0) job.pid = pid;
        }
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        ::close(fds[1]);
        if (spawned != 0) {
            ::close(fds[0]);
            return -1;
        }
        follow_progress(job, fds[0]);
        ::close(fds[0]);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard lock(m_);
            job.pid = 0;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void follow_progress(Job& job, int fd) {
        std::string pending;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                json event = json::parse(line, nullptr, false);
                if (event.is_object()) {
                    std::lock_guard lock(m_);
                    apply(job, event);
                }
            }
        }
    }

    static ChannelState* channel_of(Job& job, const json& event) {
        if (!event.contains("tv") || !event["tv"].is_string()) return nullptr;
        for (ChannelState& c : job.channels)
            if (c.tv == event["tv"].get<std::string>()) return &c;
        return nullptr;
    }

    static void apply(Job& job, const json& event) {
        const std::string kind = event.value("event", "");
        if (kind == "channels" && event.contains("channels") && event["channels"].is_array()) {
            job.channels.clear();
            for (const json& tv : event["channels"])
                if (tv.is_string()) job.channels.push_back(ChannelState{tv.get<std::string>(), "queued", json::object()});
        } else if (kind == "planning") {
            if (ChannelState* c = channel_of(job, event)) c->state = "planning";
        } else if (kind == "planned") {
            if (ChannelState* c = channel_of(job, event)) {
                c->planned = event;
                c->planned.erase("event");
                c->state = event.value("success", false) ? "Success" : "Failed";
            }
        } else if (kind == "report" && event.contains("channels")) {
            job.report = event["channels"];
        }
    }

    // Deletes the jobs whose time is up, and their folders.
    void sweep() {
        const auto keep = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings_.keep_seconds));
        const auto period = std::clamp<Clock::duration>(keep / 4, std::chrono::milliseconds(200), std::chrono::seconds(30));
        std::unique_lock lock(m_);
        while (!stopping_) {
            cv_.wait_for(lock, period, [&] { return stopping_; });
            if (stopping_) return;
            const auto now = Clock::now();
            for (auto it = jobs_.begin(); it != jobs_.end();) {
                const Job& j = *it->second;
                const bool ended = j.state == "done" || j.state == "error";
                if (ended && now - j.finished >= keep) {
                    remove_tree(jobs_dir_ / j.id);
                    it = jobs_.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    const Settings settings_;
    const fs::path jobs_dir_, staging_dir_;
    fs::path bin_dir_;
    std::mutex m_;
    std::condition_variable cv_;
    std::map<std::string, std::shared_ptr<Job>> jobs_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stopping_ = false, stopped_ = false;
    std::vector<std::thread> runners_;
    std::thread sweeper_;
};

JobsPtr start_jobs(const Settings& settings) { return JobsPtr(new Jobs(settings)); }
void destroy(Jobs* jobs) { delete jobs; }
Submitted submit(Jobs& jobs, const CampaignFiles& files) { return jobs.submit(files); }
std::optional<std::string> job_json(Jobs& jobs, const std::string& id) {
    if (!is_job_id(id)) return std::nullopt;
    return jobs.to_json(id);
}
std::optional<std::string> job_file(Jobs& jobs, const std::string& id, const std::string& name) {
    if (!is_job_id(id)) return std::nullopt;
    return jobs.file(id, name);
}
void stop_jobs(Jobs& jobs) { jobs.stop(); }

}  // namespace sp::serve
