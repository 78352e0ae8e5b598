// Running the built programs in a scratch campaign folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace e2e {

struct RunResult {
    int exit_code = -1;  // -1 when killed by a signal
    std::string out;     // standard output
    std::string err;     // standard error
    std::vector<std::string> run_log;      // lines of log_*.txt (empty when absent)
    std::vector<std::string> results_log;  // lines of res_*.txt (empty when absent)
    std::vector<std::string> progress;     // lines of the progress channel, when it was given
};

// Runs spotplan in `dir` and collects what a planner would read. Old logs in
// the folder are removed first. With `progress`, the program gets the
// progress channel on descriptor 3, a file.
RunResult run_spotplan(const std::filesystem::path& dir, bool progress = false);

// Runs spotplan-gen with `args` (for example "--demo --out DIR").
void generate(const std::string& args);

// Runs a shell command; returns its exit status.
int shell(const std::string& command);

std::vector<std::string> split_lines(const std::string& text);

// The progress channel's lines, each parsed (key order kept); a line that is
// not one JSON object, written compactly, fails the test.
std::vector<nlohmann::ordered_json> progress_events(const std::vector<std::string>& lines);

}  // namespace e2e
