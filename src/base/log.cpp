// The message channels. Each log message opens its file, appends, closes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <new>
#include <string>

#include "base/base.h"
#include "workbook/workbook.h"

namespace sp {

namespace {

std::string g_run_log;
std::string g_results_log;
LogCapture* g_capture = nullptr;  // the newest live capture

bool captured(LogChannel channel, std::string_view msg);

std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y_%m_%d_%H_%M_%S", &tm);
    return buf;
}

// Appends one message and a line break. A log that cannot be written leaves
// the run without its record, so the run stops with a message on stderr.
void append_line(const std::string& path, std::string_view msg) {
    if (path.empty()) return;  // names not formed (library use without a run)
    std::FILE* f = std::fopen(path.c_str(), "ab");
    bool ok = f != nullptr;
    if (ok) {
        ok = std::fwrite(msg.data(), 1, msg.size(), f) == msg.size() && std::fputc('\n', f) != EOF;
        ok = (std::fclose(f) == 0) && ok;
    }
    if (!ok) {
        std::cout.flush();
        std::cerr << "Error: cannot write the log file " << path << " in the working directory." << std::endl;
        std::_Exit(1);
    }
}

}  // namespace

void init_log_names() {
    g_run_log = "log_" + timestamp() + ".txt";
    g_results_log = "res_" + timestamp() + ".txt";
}

const std::string& run_log_name() { return g_run_log; }
const std::string& results_log_name() { return g_results_log; }

void log_console(std::string_view msg) {
    if (captured(LogChannel::Console, msg)) return;
    std::cout << msg << '\n';
    std::cout.flush();
}

void log_file(std::string_view msg) {
    if (captured(LogChannel::File, msg)) return;
    append_line(g_run_log, msg);
}

void log_results(std::string_view msg) {
    if (captured(LogChannel::Results, msg)) return;
    append_line(g_results_log, msg);
}

void log_all(std::string_view msg) {
    log_console(msg);
    log_file(msg);
}

void log_warning(std::string_view msg) { log_all("Warning: " + std::string(msg)); }

void log_error(std::string_view msg) {
    log_all("Error: " + std::string(msg));
    std::cout.flush();
    std::exit(1);
}

std::string sepline() { return std::string(35, '-'); }

namespace {

// The process that started: forked workers write no progress.
const pid_t g_first_process = ::getpid();

// The descriptor that SPOTPLAN_PROGRESS_FD names, or -1.
int progress_fd() {
    const char* value = std::getenv("SPOTPLAN_PROGRESS_FD");
    if (value == nullptr) return -1;
    const char* end = value + std::strlen(value);
    int fd = -1;
    const auto [stop, ec] = std::from_chars(value, end, fd);
    if (value == end || ec != std::errc{} || stop != end || fd < 3) return -1;
    return ::fcntl(fd, F_GETFD) < 0 ? -1 : fd;
}

// Writes all of `text`, waiting when a descriptor without blocking is full.
// SIGPIPE stays blocked in this thread meanwhile; one that the write raised
// is taken back, so that a reader that has gone ends nothing.
void write_whole(int fd, const std::string& text) {
    sigset_t pipe_signal, before, pending;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    if (::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before) != 0) return;
    sigemptyset(&pending);
    ::sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    bool broken_pipe = false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
        }
        broken_pipe = n < 0 && errno == EPIPE;
        break;
    }
    if (broken_pipe && !was_pending) {
        const timespec now{};
        while (::sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void log_progress(std::string_view json_line) {
    if (::getpid() != g_first_process) return;
    const int saved_errno = errno;
    const int fd = progress_fd();
    if (fd >= 0) {
        std::string line(json_line);
        line += '\n';
        write_whole(fd, line);
    }
    errno = saved_errno;
}

LogCapture::LogCapture() : outer_(g_capture) { g_capture = this; }

LogCapture::~LogCapture() {
    // Captures end in the reverse order of their start.
    if (g_capture == this) g_capture = outer_;
}

std::vector<LogRecord> LogCapture::take() {
    std::vector<LogRecord> out;
    out.swap(records_);
    return out;
}

void replay_log(const std::vector<LogRecord>& records) {
    for (const LogRecord& r : records) {
        switch (r.channel) {
        case LogChannel::Console: log_console(r.text); break;
        case LogChannel::File: log_file(r.text); break;
        case LogChannel::Results: log_results(r.text); break;
        }
    }
}

namespace {

bool captured(LogChannel channel, std::string_view msg) {
    if (g_capture == nullptr) return false;
    g_capture->record(channel, msg);
    return true;
}

}  // namespace

int run_guarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const InputError& e) {
        log_error(e.what());
    } catch (const wb::Error& e) {
        log_error(e.what());
    } catch (const std::bad_alloc&) {
        log_error("The run ran out of memory.");
    } catch (const std::exception& e) {
        log_error(std::string("Unexpected failure: ") + e.what());
    }
    return 0;
}

}  // namespace sp
