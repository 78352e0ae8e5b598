// The per-channel loop: channels solved in worker processes, their messages
// and results replayed by the parent in channel order.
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
#include <cstring>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>

#include "driver/log.h"
#include "output/output.h"

namespace sp {

namespace {

// How a channel's planning ended, as the worker saw it.
enum class Ending : std::uint8_t { Done = 0, InputProblem = 1, OutOfMemory = 2, Failure = 3 };

struct ChannelOutcome {
    std::vector<LogRecord> records;
    Ending ending = Ending::Done;
    std::string error;  // the exception's message for every ending but Done
    SolveResult result;
    ChannelFigures figures;
};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Builds and solves one channel, its messages recorded and not written.
ChannelOutcome plan_one(const std::string& tv, const BriefInfo& brief, const ChannelShows& cs, int threads,
                        bool start) {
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
        const milp::SolveOptions options = channel_solve_options(tv, brief, cs.shows, cm, settings);
        o.figures.start_seconds = seconds_since(t1);
        o.figures.had_start = !options.start.empty();
        o.result = solve_channel_model(tv, brief, cm, options);
        const milp::SolveStats& st = cm.model.stats();
        o.figures.solve_seconds = st.seconds;
        o.figures.status_name = o.result.status_name;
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
    }
    o.records = capture.take();
    return o;
}

// Writes a finished channel's messages, then ends the run as its error
// would have, or writes its labels.
void replay(const ChannelOutcome& o, const std::string& tv, const Json& conf, const ChannelShows& cs,
            wb::Workbook& out, bool& non_ok_status) {
    replay_log(o.records);
    switch (o.ending) {
    case Ending::Done: break;
    case Ending::InputProblem: throw InputError(o.error);
    case Ending::OutOfMemory: throw std::bad_alloc();
    case Ending::Failure: throw std::runtime_error(o.error);
    }
    if (o.result.status_name != "Optimal" && o.result.status_name != "Integer Feasible") non_ok_status = true;
    PlanPlace place = get_conf_sheet(tv, conf, out);
    if (!place) return;
    populate_plan(*place.ws, tv, *place.m_conf, o.result.label_mat, &cs.rows);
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
    put_text(b, o.result.status_name);
    put_u64(b, o.result.label_mat.size());
    for (const auto& row : o.result.label_mat) {
        put_u64(b, row.size());
        for (const auto& label : row) put_text(b, label);
    }
    const ChannelFigures& f = o.figures;
    put_text(b, f.status_name);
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
    if (ending > 3) return false;
    o.ending = static_cast<Ending>(ending);
    o.error = r.text();
    o.result.status_name = r.text();
    const std::uint64_t rows = r.count(8);
    o.result.label_mat.resize(rows);
    for (auto& row : o.result.label_mat) {
        const std::uint64_t cols = r.count(8);
        row.resize(cols);
        for (auto& label : row) label = r.text();
    }
    ChannelFigures& f = o.figures;
    f.status_name = r.text();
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

[[noreturn]] void worker_main(int fd, pid_t parent, const std::string& tv, const BriefInfo& brief,
                              const ChannelShows& cs, int threads, bool start) {
    // A worker outlives no parent.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(3);
    ::signal(SIGPIPE, SIG_IGN);
    int status = 0;
    try {
        const ChannelOutcome o = plan_one(tv, brief, cs, threads, start);
        status = write_all(fd, encode(o)) ? 0 : 2;
    } catch (...) {
        status = 4;
    }
    ::close(fd);
    // No destructors, no buffers flushed twice: the parent owns them.
    ::_exit(status);
}

std::string ended_text(int wait_status) {
    if (WIFSIGNALED(wait_status)) {
        const int sig = WTERMSIG(wait_status);
        const char* name = ::strsignal(sig);
        return "was ended by signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : std::string());
    }
    if (WIFEXITED(wait_status)) return "ended with exit status " + std::to_string(WEXITSTATUS(wait_status));
    return "ended unexpectedly";
}

// Threads of channel c of n on `cores` cores: the channels that run at the
// same time share the cores; fixed in advance so that a run does not depend
// on which worker finishes first.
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
    // Measured on channels of 150 x 42 x 5 up to 400 x 91 x 8 cells: about
    // 1.1 kB a cell at the peak of a worker, with room to spare.
    constexpr std::uint64_t kBase = 64ull << 20, kPerCell = 1536;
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

bool plan_channels_with(const Json& conf, const BriefInfo& brief, const TvShowsInfo& tv_shows_info,
                        wb::Workbook& out, const PlanSettings& settings, std::vector<ChannelFigures>* figures) {
    std::vector<std::pair<std::string, const ChannelShows*>> channels;
    for (const auto& [tv, cs] : tv_shows_info) channels.emplace_back(tv, &cs);
    const std::size_t n = channels.size();
    const int cores = settings.cores > 0 ? settings.cores : available_cores();
    std::size_t workers = settings.workers > 0 ? static_cast<std::size_t>(settings.workers)
                                               : static_cast<std::size_t>(cores);
    workers = std::min(workers, n);
    bool non_ok_status = false;

    if (workers <= 1) {
        for (std::size_t c = 0; c < n; ++c) {
            const auto& [tv, cs] = channels[c];
            const ChannelOutcome o = plan_one(tv, brief, *cs, threads_for(c, n, cores, settings), settings.start);
            if (figures && o.ending == Ending::Done) figures->push_back(o.figures);
            replay(o, tv, conf, *cs, out, non_ok_status);
        }
        return non_ok_status;
    }

    std::vector<std::optional<ChannelOutcome>> done(n);
    std::map<int, Worker> running;  // by the pipe's read end
    std::size_t next_start = 0, next_replay = 0;
    const pid_t parent = ::getpid();
    // Four fifths of what the machine has free, for the workers together.
    const std::uint64_t memory_budget = available_memory() / 5 * 4;
    std::uint64_t memory_in_use = 0;
    try {
        while (next_replay < n) {
            // A channel starts when a core is free and, but for the first,
            // when the memory of the running ones leaves room for it.
            while (running.size() < workers && next_start < n &&
                   (running.empty() || memory_budget == 0 ||
                    memory_in_use + channel_memory(brief, *channels[next_start].second) <= memory_budget)) {
                const std::size_t c = next_start++;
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
                    for (auto& [fd, w] : running) ::close(fd);
                    worker_main(fds[1], parent, channels[c].first, brief, *channels[c].second,
                                threads_for(c, n, cores, settings), settings.start);
                }
                ::close(fds[1]);
                running.emplace(fds[0], Worker{pid, fds[0], c, {}});
                memory_in_use += channel_memory(brief, *channels[c].second);
            }

            std::vector<pollfd> polls;
            for (const auto& [fd, w] : running) polls.push_back(pollfd{fd, POLLIN, 0});
            if (::poll(polls.data(), polls.size(), -1) < 0) {
                if (errno == EINTR) continue;
                throw std::runtime_error(std::string("cannot wait for the solving processes: ") + std::strerror(errno));
            }
            for (const pollfd& p : polls) {
                if (p.revents == 0) continue;
                Worker& w = running.at(p.fd);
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
                ChannelOutcome o;
                const std::string& tv = channels[w.channel].first;
                const bool clean = WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
                if (!clean || !decode(w.received, o)) {
                    o = ChannelOutcome{};
                    o.ending = Ending::InputProblem;
                    o.error = "TV " + tv + ": the process that solved this channel " + ended_text(wait_status) +
                              " before it sent its result.";
                }
                o.figures.tv = tv;
                memory_in_use -= channel_memory(brief, *channels[w.channel].second);
                done[w.channel] = std::move(o);
                running.erase(p.fd);
            }

            while (next_replay < n && done[next_replay]) {
                const ChannelOutcome& o = *done[next_replay];
                const auto& [tv, cs] = channels[next_replay];
                if (figures && o.ending == Ending::Done) figures->push_back(o.figures);
                replay(o, tv, conf, *cs, out, non_ok_status);
                done[next_replay].reset();
                ++next_replay;
            }
        }
    } catch (...) {
        stop_workers(running);
        throw;
    }
    return non_ok_status;
}

}  // namespace sp
