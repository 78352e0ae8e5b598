// What every layer above the workbook and MILP layers uses: the error type
// that carries a planner-facing message to the error channel, the run's
// three message channels (console, run log, results log), and the value
// rule by which every value in a message is rendered.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/value.h"

namespace sp {

// A problem in the input, found where it is read. The driver reports its
// message through the error channel and ends the run with status 1.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Forms the run-log and results-log names from the local clock
// ("log_%Y_%m_%d_%H_%M_%S.txt", "res_..."). Called once at start-up.
void init_log_names();
const std::string& run_log_name();
const std::string& results_log_name();

void log_console(std::string_view msg);
void log_file(std::string_view msg);
void log_results(std::string_view msg);
void log_all(std::string_view msg);
void log_warning(std::string_view msg);
// Writes "Error: " and the message to the console and the run log, then ends
// the process with exit status 1.
[[noreturn]] void log_error(std::string_view msg);
// Runs `body`; an input problem it raises goes out through the error channel
// (exit status 1). Returns the exit status of a completed run, 0.
int run_guarded(const std::function<void()>& body);
std::string sepline();

// --- capture ----------------------------------------------------------------
// While a LogCapture is alive, console, run-log and results-log messages of
// this process are recorded in order instead of written (warnings and
// log_all give their console and run-log parts). Captures nest: the newest
// one records. replay_log writes recorded messages as if they were sent now.
enum class LogChannel : unsigned char { Console = 0, File = 1, Results = 2 };
struct LogRecord {
    LogChannel channel = LogChannel::Console;
    std::string text;
};
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    // The messages recorded so far (cleared from the capture).
    std::vector<LogRecord> take();
    void record(LogChannel channel, std::string_view text) { records_.push_back(LogRecord{channel, std::string(text)}); }

private:
    std::vector<LogRecord> records_;
    LogCapture* outer_;
};
void replay_log(const std::vector<LogRecord>& records);

// --- the value rule ---------------------------------------------------------
std::string render(const wb::CellValue& v);
std::string render(const wb::Date& d);      // YYYY-MM-DD
std::string render(const wb::DateTime& d);  // YYYY-MM-DD HH:MM:SS[.ffffff]
std::string render(const wb::TimeOfDay& t); // HH:MM:SS[.ffffff]
std::string render(double x);               // shortest round-trip form
std::string render(std::int64_t n);
inline std::string render(int n) { return render(static_cast<std::int64_t>(n)); }
std::string render(bool b);
inline std::string render(const std::string& s) { return s; }
inline std::string render(const char* s) { return s; }

}  // namespace sp
