// The per-channel loop: channels solved in worker processes, their messages
// and results replayed by the parent in channel order. The parent alone
// writes the progress channel's events: the channels, each channel's start
// and, as its console line is written, its figures.
#include "driver/parallel.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/base.h"
#include "output/output.h"

namespace sp {

namespace {

// How a channel's planning ended. A worker sends the first four; Lost is
// the parent's, for a channel whose processes both ended without a result.
enum class Ending : std::uint8_t { Done = 0, InputProblem = 1, OutOfMemory = 2, Failure = 3, Lost = 4 };

using Channels = std::vector<std::pair<std::string, const ChannelShows*>>;

struct ChannelOutcome {
    std::vector<LogRecord> records;
    Ending ending = Ending::Done;
    std::string error;  // the exception's message, or for Lost the cause
    SolveResult result;
    bool solver_failed = false;  // Done: the solver failed, and the run log says why
    ChannelFigures figures;
    // How the channel's first process ended, when it was planned once more.
    std::string retried_after;
};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Builds and solves one channel, its messages recorded and not written.
ChannelOutcome plan_one(const std::string& tv, const BriefInfo& brief, const ChannelShows& cs, int threads,
                        bool start, milp::SpareCores* spare = nullptr) {
    ChannelOutcome o;
    o.figures.tv = tv;
    o.figures.threads = threads;
    LogCapture capture;
    try {
        log_file("TV " + tv + " shows:");
        log_file(sepline());
        const auto t0 = std::chrono::steady_clock::now();
        ChannelModel cm = build_channel_model(tv, brief, cs.shows);
        o.figures.build_seconds = seconds_since(t0);
        const auto t1 = std::chrono::steady_clock::now();
        ChannelSolveSettings settings;
        settings.threads = threads;
        settings.start = start;
        settings.spare = spare;
        const milp::SolveOptions options = channel_solve_options(tv, brief, cs.shows, cm, settings);
        o.figures.start_seconds = seconds_since(t1);
        o.figures.had_start = !options.start.empty();
        o.result = solve_channel_model(tv, brief, cm, options);
        if (!cm.model.failure().empty()) {
            o.solver_failed = true;
            log_file("TV " + tv + ": the solver failed: " + cm.model.failure() +
                     (milp::is_success(o.result.status) ? "; the channel keeps the plan the solver started from."
                                                        : "."));
        }
        const milp::SolveStats& st = cm.model.stats();
        o.figures.solve_seconds = st.seconds;
        o.figures.status_name = milp::status_name(o.result.status);
        o.figures.objective = cm.model.objective_value().value_or(o.figures.objective);
        if (st.best_bound) o.figures.best_bound = *st.best_bound;
        if (st.gap) o.figures.gap = *st.gap;
    } catch (const InputError& e) {
        o.ending = Ending::InputProblem;
        o.error = e.what();
    } catch (const wb::Error& e) {
        o.ending = Ending::InputProblem;
        o.error = e.what();
    } catch (const std::bad_alloc&) {
        o.ending = Ending::OutOfMemory;
    } catch (const std::exception& e) {
        o.ending = Ending::Failure;
        o.error = e.what();
    } catch (...) {
        o.ending = Ending::Failure;
        o.error = "an exception of unknown type";
    }
    o.records = capture.take();
    return o;
}

// --- the progress channel's events ------------------------------------------

void send_progress(const nlohmann::ordered_json& event) {
    log_progress(event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void progress_channels(const Channels& channels) {
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    for (const auto& [tv, cs] : channels) names.push_back(tv);
    send_progress({{"event", "channels"}, {"channels", std::move(names)}});
}

void progress_planning(const std::string& tv, int attempt) {
    send_progress({{"event", "planning"}, {"tv", tv}, {"attempt", attempt}});
}

// A channel's figures as its results line gives them, and the line of the
// closing warning for a channel that failed (NaN goes out as null).
void progress_planned(const std::string& tv, const ResultFigures& f, bool success, const std::string* failure) {
    nlohmann::ordered_json event{{"event", "planned"},
                                 {"tv", tv},
                                 {"status", f.status_name},
                                 {"success", success},
                                 {"objective", f.objective},
                                 {"buy", f.buy},
                                 {"sell", f.sell},
                                 {"margin", f.sell - f.buy},
                                 {"pt_diff", f.pt_grps_diff},
                                 {"daily_diff", f.daily_diff},
                                 {"max_show_grp", f.max_grps_per_show}};
    if (failure) event["failure"] = *failure;
    send_progress(event);
}

// A channel left without a result: the console and results lines of a
// channel without a plan, `cause` in the run log and `line` for the closing
// warning. The channel's sheet keeps the plan's cells.
void report_failed(const std::string& tv, const std::string& cause, std::string line, PlanOutcome& planned) {
    log_file(cause);
    log_console(console_line(tv, milp::Status::Undefined));
    const ResultFigures none{milp::status_name(milp::Status::Undefined), kNoFigure, kNoFigure, kNoFigure,
                             kNoFigure, kNoFigure, kNoFigure};
    log_results(results_line(tv, none));
    progress_planned(tv, none, false, &line);
    planned.non_ok_status = true;
    planned.failures.push_back(std::move(line));
}

// Writes a finished channel's messages, then ends the run on an input
// problem, reports the channel failed, or writes its labels.
void replay(const ChannelOutcome& o, const std::string& tv, const Config& conf, const ChannelShows& cs,
            wb::Workbook& out, PlanOutcome& planned) {
    if (!o.retried_after.empty())
        log_file("TV " + tv + ": the process that solved this channel " + o.retried_after +
                 " before it sent its result; the channel is planned once more in a new process.");
    replay_log(o.records);
    const std::string failed = "TV " + tv + ": planning this channel failed";
    switch (o.ending) {
    case Ending::Done: break;
    case Ending::InputProblem: throw InputError(o.error);
    case Ending::OutOfMemory:
        report_failed(tv, failed + ": it ran out of memory.", failed + ": it ran out of memory.", planned);
        return;
    case Ending::Failure:
        report_failed(tv, failed + ": " + o.error, failed + "; the run log has its message.", planned);
        return;
    case Ending::Lost: report_failed(tv, o.error, o.error, planned); return;
    }
    const bool success = milp::is_success(o.result.status);
    if (!success) {
        planned.non_ok_status = true;
        if (o.solver_failed) planned.failures.push_back("TV " + tv + ": the solver failed; the run log has its message.");
    }
    progress_planned(tv, o.result.figures, success, !success && o.solver_failed ? &planned.failures.back() : nullptr);
    PlanPlace place = get_conf_sheet(tv, conf, out);
    if (!place) return;
    populate_plan(*place.ws, tv, *place.layout, o.result.label_mat, &cs.rows);
}

// --- the message a worker sends --------------------------------------------

void put_u64(std::string& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_double(std::string& b, double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    put_u64(b, v);
}
void put_text(std::string& b, const std::string& s) {
    put_u64(b, s.size());
    b += s;
}

std::string encode(const ChannelOutcome& o) {
    std::string b;
    put_u64(b, o.records.size());
    for (const LogRecord& r : o.records) {
        b.push_back(static_cast<char>(r.channel));
        put_text(b, r.text);
    }
    b.push_back(static_cast<char>(o.ending));
    put_text(b, o.error);
    b.push_back(static_cast<char>(o.result.status));
    b.push_back(o.solver_failed ? 1 : 0);
    put_u64(b, o.result.label_mat.size());
    for (const auto& row : o.result.label_mat) {
        put_u64(b, row.size());
        for (const auto& label : row) put_text(b, label);
    }
    const ChannelFigures& f = o.figures;
    put_text(b, f.status_name);
    const ResultFigures& res = o.result.figures;
    put_text(b, res.status_name);
    for (double d : {res.objective, res.buy, res.sell, res.pt_grps_diff, res.daily_diff, res.max_grps_per_show})
        put_double(b, d);
    put_u64(b, static_cast<std::uint64_t>(f.threads));
    put_u64(b, f.had_start ? 1 : 0);
    for (double d : {f.build_seconds, f.start_seconds, f.solve_seconds, f.objective, f.best_bound, f.gap})
        put_double(b, d);
    return b;
}

// Reads what encode wrote; false for a message that is cut short or damaged.
struct Reader {
    const std::string& b;
    std::size_t at = 0;
    bool ok = true;
    std::uint64_t u64() {
        if (b.size() - at < 8) {
            ok = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
        at += 8;
        return v;
    }
    unsigned char byte() {
        if (at >= b.size()) {
            ok = false;
            return 0;
        }
        return static_cast<unsigned char>(b[at++]);
    }
    double real() {
        const std::uint64_t v = u64();
        double d;
        std::memcpy(&d, &v, sizeof d);
        return d;
    }
    std::string text() {
        const std::uint64_t n = u64();
        if (!ok || n > b.size() - at) {
            ok = false;
            return {};
        }
        std::string s = b.substr(at, n);
        at += n;
        return s;
    }
    // A count of items of at least `each` bytes that the rest can hold.
    std::uint64_t count(std::size_t each) {
        const std::uint64_t n = u64();
        if (!ok || n > (b.size() - at) / each) ok = false;
        return ok ? n : 0;
    }
};

bool decode(const std::string& b, ChannelOutcome& o) {
    Reader r{b};
    const std::uint64_t records = r.count(9);
    for (std::uint64_t n = 0; n < records && r.ok; ++n) {
        const unsigned char ch = r.byte();
        if (ch > 2) return false;
        o.records.push_back(LogRecord{static_cast<LogChannel>(ch), r.text()});
    }
    const unsigned char ending = r.byte();
    if (ending > static_cast<unsigned char>(Ending::Failure)) return false;
    o.ending = static_cast<Ending>(ending);
    o.error = r.text();
    const unsigned char status = r.byte();
    if (status > static_cast<unsigned char>(milp::Status::Undefined)) return false;
    o.result.status = static_cast<milp::Status>(status);
    o.solver_failed = r.byte() != 0;
    const std::uint64_t rows = r.count(8);
    o.result.label_mat.resize(rows);
    for (auto& row : o.result.label_mat) {
        const std::uint64_t cols = r.count(8);
        row.resize(cols);
        for (auto& label : row) label = r.text();
    }
    ChannelFigures& f = o.figures;
    f.status_name = r.text();
    ResultFigures& res = o.result.figures;
    res.status_name = r.text();
    for (double* d : {&res.objective, &res.buy, &res.sell, &res.pt_grps_diff, &res.daily_diff, &res.max_grps_per_show})
        *d = r.real();
    f.threads = static_cast<int>(r.u64());
    f.had_start = r.u64() != 0;
    f.build_seconds = r.real();
    f.start_seconds = r.real();
    f.solve_seconds = r.real();
    f.objective = r.real();
    f.best_bound = r.real();
    f.gap = r.real();
    return r.ok && r.at == b.size();
}

bool write_all(int fd, const std::string& b) {
    std::size_t done = 0;
    while (done < b.size()) {
        const ssize_t n = ::write(fd, b.data() + done, b.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

struct Worker {
    pid_t pid = -1;
    int fd = -1;
    std::size_t channel = 0;
    int attempt = 1;  // 2 for the channel's second process
    int threads = 1;
    std::string received;
};

// Ends the workers still running and collects them, so that none is left
// behind when the run stops early.
void stop_workers(std::map<int, Worker>& running) {
    for (auto& [fd, w] : running) ::kill(w.pid, SIGKILL);
    for (auto& [fd, w] : running) {
        ::close(fd);
        while (::waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    running.clear();
}

// How a worker ends when it sends no result.
constexpr int kResultNotSent = 2, kParentGone = 3, kOutOfMemory = 4;

// A test hook, read only in a worker: SPOTPLAN_TEST_WORKER_KILL set to
// "once:<tv>" makes the first worker of channel <tv> end itself by SIGKILL
// once it has planned the channel and before it sends the result, as the
// kernel's out-of-memory killer would end it; "always:<tv>" does so to
// every worker of that channel. Tests use it to lose a worker without
// timing; nothing of a run's inputs can set it.
void apply_test_hook(const std::string& tv, int attempt) {
    const char* hook = std::getenv("SPOTPLAN_TEST_WORKER_KILL");
    if (hook == nullptr) return;
    const std::string h = hook;
    if (h == "always:" + tv || (attempt == 1 && h == "once:" + tv)) ::raise(SIGKILL);
}

[[noreturn]] void worker_main(int fd, pid_t parent, const std::string& tv, const BriefInfo& brief,
                              const ChannelShows& cs, int threads, bool start, int attempt, milp::SpareCores* spare) {
    // A worker outlives no parent.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(kParentGone);
    ::signal(SIGPIPE, SIG_IGN);
    int status = 0;
    try {
        const ChannelOutcome o = plan_one(tv, brief, cs, threads, start, spare);
        apply_test_hook(tv, attempt);
        status = write_all(fd, encode(o)) ? 0 : kResultNotSent;
    } catch (const std::bad_alloc&) {
        status = kOutOfMemory;
    } catch (...) {
        status = kResultNotSent;
    }
    ::close(fd);
    // No destructors, no buffers flushed twice: the parent owns them.
    ::_exit(status);
}

// How a worker that sent no result ended, after "the process that solved
// this channel".
std::string ended_text(int wait_status) {
    if (WIFSIGNALED(wait_status)) {
        const int sig = WTERMSIG(wait_status);
        const char* name = ::strsignal(sig);
        return "was ended by signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : std::string());
    }
    if (WIFEXITED(wait_status)) {
        switch (WEXITSTATUS(wait_status)) {
        case kOutOfMemory: return "ran out of memory";
        case kResultNotSent: return "could not send its result";
        default: return "ended with exit status " + std::to_string(WEXITSTATUS(wait_status));
        }
    }
    return "ended unexpectedly";
}

// Threads of channel c of n on `cores` cores: the channels that run at the
// same time share the cores; fixed in advance so that a run does not depend
// on which worker finishes first. (The cores of workers that have ended are
// lent to the large channels' improvement, whose plans depend on the clock
// anyway; the solver's threads stay as they are.)
int threads_for(std::size_t c, std::size_t n, int cores, const PlanSettings& settings) {
    if (settings.solver_threads > 0) return settings.solver_threads;
    if (n == 0 || static_cast<std::size_t>(cores) <= n) return 1;
    const auto per = static_cast<std::size_t>(cores) / n;
    const auto extra = static_cast<std::size_t>(cores) % n;
    return static_cast<int>(per + (c < extra ? 1 : 0));
}

}  // namespace

namespace {

std::uint64_t available_memory() {
    std::uint64_t bytes = 0;
    if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kb = 0;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                bytes = static_cast<std::uint64_t>(kb) * 1024;
                break;
            }
        std::fclose(f);
    }
    // A control group's limit, when it is the narrower one.
    if (std::FILE* f = std::fopen("/sys/fs/cgroup/memory.max", "r")) {
        unsigned long long most = 0;
        if (std::fscanf(f, "%llu", &most) == 1 && most > 0 && (bytes == 0 || most < bytes)) bytes = most;
        std::fclose(f);
    }
    return bytes;
}

std::uint64_t channel_memory(const BriefInfo& brief, const ChannelShows& cs) {
    // Measured (proportional set size of a worker with its solver
    // processes, at its peak): about 1 kB a cell on channels of 150 x 42 x 5
    // up to 400 x 91 x 8 cells (276 MB at the largest), but 100 to 190 MB
    // on channels of a few thousand cells, whose solvers run on several
    // threads: the base covers those.
    constexpr std::uint64_t kBase = 128ull << 20, kPerCell = 1536;
    std::uint64_t days = 1;
    if (brief.start_date && brief.end_date) {
        const std::int64_t span = wb::days_between(*brief.start_date, *brief.end_date);
        days = span >= 0 ? static_cast<std::uint64_t>(span) + 1 : 1;
    }
    return kBase + kPerCell * days * cs.shows.size() * std::max<std::size_t>(1, brief.spots_info.size());
}

}  // namespace

int available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

namespace {

// The channels planned side by side in worker processes, replayed in
// channel order as they finish.
class SideBySide {
public:
    SideBySide(const Config& conf, const BriefInfo& brief, const Channels& channels, wb::Workbook& out,
               const PlanSettings& settings, int cores, std::size_t workers, std::vector<ChannelFigures>* figures)
        : conf_(conf), brief_(brief), channels_(channels), out_(out), settings_(settings), cores_(cores),
          workers_(workers), figures_(figures), done_(channels.size()), first_end_(channels.size()),
          parent_(::getpid()),
          // Four fifths of what the machine has free, for the workers together.
          memory_budget_(available_memory() / 5 * 4) {}
    SideBySide(const SideBySide&) = delete;
    SideBySide& operator=(const SideBySide&) = delete;
    ~SideBySide() { stop_workers(running_); }

    PlanOutcome run() {
        while (next_replay_ < channels_.size()) {
            start_what_fits();
            wait();
            replay_finished();
        }
        return planned_;
    }

private:
    std::uint64_t memory_of(std::size_t c) const { return channel_memory(brief_, *channels_[c].second); }

    // A channel starts when a core is free and, but for the first, when the
    // memory of the running ones leaves room for it. A channel to be tried
    // again goes before the ones not yet started.
    void start_what_fits() {
        while (running_.size() < workers_) {
            const bool again = !again_.empty();
            if (!again && next_start_ >= channels_.size()) return;
            const std::size_t c = again ? again_.front() : next_start_;
            if (!running_.empty() && memory_budget_ != 0 && memory_in_use_ + memory_of(c) > memory_budget_) return;
            if (again) {
                again_.pop_front();
            } else {
                ++next_start_;
            }
            start(c, again ? 2 : 1);
        }
    }

    void start(std::size_t c, int attempt) {
        const int threads = threads_for(c, channels_.size(), cores_, settings_);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("cannot open a pipe to a solving process: ") + std::strerror(errno));
        std::cout.flush();
        std::cerr.flush();
        const pid_t pid = ::fork();
        if (pid < 0) {
            const int err = errno;
            ::close(fds[0]);
            ::close(fds[1]);
            throw std::runtime_error(std::string("cannot start a solving process: ") + std::strerror(err));
        }
        if (pid == 0) {
            ::close(fds[0]);
            for (auto& [fd, w] : running_) ::close(fd);
            worker_main(fds[1], parent_, channels_[c].first, brief_, *channels_[c].second, threads, settings_.start,
                        attempt, settings_.solver_threads > 0 ? nullptr : &spare_);
        }
        ::close(fds[1]);
        running_.emplace(fds[0], Worker{pid, fds[0], c, attempt, threads, {}});
        memory_in_use_ += memory_of(c);
        progress_planning(channels_[c].first, attempt);
    }

    // Reads what the workers sent until some have finished.
    void wait() {
        std::vector<pollfd> polls;
        for (const auto& [fd, w] : running_) polls.push_back(pollfd{fd, POLLIN, 0});
        if (::poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR) return;
            throw std::runtime_error(std::string("cannot wait for the solving processes: ") + std::strerror(errno));
        }
        for (const pollfd& p : polls) {
            if (p.revents == 0) continue;
            Worker& w = running_.at(p.fd);
            char buf[65536];
            const ssize_t got = ::read(p.fd, buf, sizeof buf);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got > 0) {
                w.received.append(buf, static_cast<std::size_t>(got));
                continue;
            }
            // End of the message: the worker has finished.
            int wait_status = 0;
            while (::waitpid(w.pid, &wait_status, 0) < 0 && errno == EINTR) {
            }
            ::close(p.fd);
            memory_in_use_ -= memory_of(w.channel);
            finished(w, wait_status);
            // Once no channel waits to start, an ended worker's cores are
            // lent to the channels still running.
            if (next_start_ >= channels_.size() && again_.empty()) spare_.give(w.threads);
            running_.erase(p.fd);
        }
    }

    // A worker's end: its channel's outcome, or the channel once more in a
    // new process, or the channel lost.
    void finished(const Worker& w, int wait_status) {
        const std::size_t c = w.channel;
        const std::string& tv = channels_[c].first;
        ChannelOutcome o;
        std::string end;
        if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
            end = ended_text(wait_status);
        } else if (!decode(w.received, o)) {
            end = "sent a result that could not be read";
        } else if (o.ending == Ending::OutOfMemory) {
            end = "ran out of memory";
        }
        if (end.empty()) {
            o.figures.tv = tv;
        } else if (w.attempt == 1) {
            first_end_[c] = end;
            again_.push_back(c);
            return;
        } else {
            o = ChannelOutcome{};
            o.ending = Ending::Lost;
            o.error = "TV " + tv + ": the process that tried this channel again " + end +
                      " before it sent its result; the channel has no plan.";
        }
        o.retried_after = first_end_[c];
        done_[c] = std::move(o);
    }

    void replay_finished() {
        while (next_replay_ < channels_.size() && done_[next_replay_]) {
            const ChannelOutcome& o = *done_[next_replay_];
            const auto& [tv, cs] = channels_[next_replay_];
            if (figures_ && o.ending == Ending::Done) figures_->push_back(o.figures);
            replay(o, tv, conf_, *cs, out_, planned_);
            done_[next_replay_].reset();
            ++next_replay_;
        }
    }

    const Config& conf_;
    const BriefInfo& brief_;
    const Channels& channels_;
    wb::Workbook& out_;
    const PlanSettings& settings_;
    const int cores_;
    const std::size_t workers_;
    std::vector<ChannelFigures>* figures_;
    std::vector<std::optional<ChannelOutcome>> done_;
    std::vector<std::string> first_end_;  // how each channel's first process ended, when it sent no result
    std::deque<std::size_t> again_;       // channels to be tried once more
    std::map<int, Worker> running_;       // by the pipe's read end
    std::size_t next_start_ = 0, next_replay_ = 0;
    const pid_t parent_;
    const std::uint64_t memory_budget_;
    std::uint64_t memory_in_use_ = 0;
    PlanOutcome planned_;
    milp::SpareCores spare_;
};

}  // namespace

PlanOutcome plan_channels_with(const Config& conf, const BriefInfo& brief, const TvShowsInfo& tv_shows_info,
                               wb::Workbook& out, const PlanSettings& settings, std::vector<ChannelFigures>* figures) {
    Channels channels;
    for (const auto& [tv, cs] : tv_shows_info) channels.emplace_back(tv, &cs);
    const std::size_t n = channels.size();
    const int cores = settings.cores > 0 ? settings.cores : available_cores();
    std::size_t workers = settings.workers > 0 ? static_cast<std::size_t>(settings.workers)
                                               : static_cast<std::size_t>(cores);
    workers = std::min(workers, n);
    progress_channels(channels);
    if (workers > 1) return SideBySide(conf, brief, channels, out, settings, cores, workers, figures).run();

    PlanOutcome planned;
    for (std::size_t c = 0; c < n; ++c) {
        const auto& [tv, cs] = channels[c];
        progress_planning(tv, 1);
        const ChannelOutcome o = plan_one(tv, brief, *cs, threads_for(c, n, cores, settings), settings.start);
        if (figures && o.ending == Ending::Done) figures->push_back(o.figures);
        replay(o, tv, conf, *cs, out, planned);
    }
    return planned;
}

}  // namespace sp
