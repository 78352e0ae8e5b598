#include "e2e/run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "support/fixture.h"

namespace e2e {

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<nlohmann::ordered_json> progress_events(const std::vector<std::string>& lines) {
    std::vector<nlohmann::ordered_json> events;
    for (const std::string& line : lines) {
        nlohmann::ordered_json event = nlohmann::ordered_json::parse(line, nullptr, false);
        EXPECT_TRUE(event.is_object()) << line;
        if (event.is_object()) {
            EXPECT_EQ(event.dump(), line);
        }
        events.push_back(std::move(event));
    }
    return events;
}

int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1) throw std::runtime_error("cannot run: " + command);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

RunResult run_spotplan(const std::filesystem::path& dir, bool progress) {
    namespace fs = std::filesystem;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if ((name.rfind("log_", 0) == 0 || name.rfind("res_", 0) == 0) && e.path().extension() == ".txt")
            fs::remove(e.path());
    }
    RunResult r;
    const fs::path out = dir / ".stdout", err = dir / ".stderr", events = dir / ".progress";
    const std::string cmd = "cd '" + dir.string() + "' && " + (progress ? "SPOTPLAN_PROGRESS_FD=3 " : "") + "'" +
                            SPOTPLAN_BIN + "' > .stdout 2> .stderr" + (progress ? " 3> .progress" : "");
    const int status = std::system(cmd.c_str());
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = fx::read_file(out);
    r.err = fx::read_file(err);
    fs::remove(out);
    fs::remove(err);
    if (progress) {
        r.progress = fx::read_lines(events);
        fs::remove(events);
    }
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("log_", 0) == 0) r.run_log = fx::read_lines(e.path());
        if (name.rfind("res_", 0) == 0) r.results_log = fx::read_lines(e.path());
    }
    return r;
}

void generate(const std::string& args) {
#ifdef SPOTPLAN_GEN
    const std::string cmd = "'" SPOTPLAN_GEN "' " + args + " > /dev/null";
    if (shell(cmd) != 0) throw std::runtime_error("generator failed: " + cmd);
#else
    (void)args;
    throw std::runtime_error("the campaign generator was not built");
#endif
}

}  // namespace e2e
