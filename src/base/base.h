// What every layer above the workbook and MILP layers uses: the error type
// that carries a planner-facing message to the error channel, the run's
// three message channels (console, run log, results log), and the value
// rule by which every value in a message is rendered.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/value.h"

namespace sp {

// Where in the input a problem lies: a cell of a workbook's sheet, or a key
// of the configuration.
struct InputPlace {
    std::string file;   // "brief.xlsx", "config.json", ...
    std::string sheet;  // with row and col: a cell
    int row = 0, col = 0;
    std::string key;      // a configuration key's path: "brief.budget_eur_row"
    std::string context;  // said after the key: "of the plan layout used for TV tv1"
};

// A key of config.json, by its path.
inline InputPlace config_key(std::string path) {
    InputPlace p;
    p.file = "config.json";
    p.key = std::move(path);
    return p;
}
// A cell of a workbook's sheet, rows and columns counted from 1.
inline InputPlace cell_at(std::string file, std::string sheet, int row, int col) {
    InputPlace p;
    p.file = std::move(file);
    p.sheet = std::move(sheet);
    p.row = row;
    p.col = col;
    return p;
}

// The place as a message starts with it:
//   brief.xlsx, sheet "Brief", cell D19 (row 19, column 4)
//   config.json: the key "brief.spot_labels"
//   config.json: the key "col_show" of the plan layout used for TV tv1
std::string describe_place(const InputPlace& place);

// Column letters of a 1-based column number: 1 -> A, 27 -> AA.
std::string column_letters(int col);

// A problem in the input, found where it is read. The driver reports its
// message through the error channel and ends the run with status 1. An
// error with a place reads "<place>: <detail>" for a cell and "<place>
// <detail>" for a key.
class InputError : public std::runtime_error {
public:
    explicit InputError(const std::string& message) : std::runtime_error(message) {}
    InputError(InputPlace place, std::string detail);

    const std::optional<InputPlace>& place() const { return place_; }
    const std::string& detail() const { return detail_; }
    // The same error with `context` said after its key (or after the
    // message, in parentheses, when it names no key).
    InputError with_context(const std::string& context) const;

private:
    std::optional<InputPlace> place_;
    std::string detail_;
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

// --- progress ---------------------------------------------------------------
// A channel for a program that starts this one and follows the run: when
// SPOTPLAN_PROGRESS_FD holds the decimal number of an open file descriptor
// (3 or more), each message goes to it as one line, its line break included,
// in one write (continued when the descriptor takes part of it). Otherwise,
// and in a process forked from the one that started, nothing is written. A write that fails (a reader that has
// gone) is left at that: the run goes on as without the channel.
void log_progress(std::string_view json_line);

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
