// The message channels. Each log message opens its file, appends, closes.
#include <cstdio>
#include <cstdlib>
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
