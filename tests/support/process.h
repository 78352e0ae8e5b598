// Programs the tests start beside themselves: a server, a browser driver.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fx {

// A child process started without a shell, its standard output and error
// appended to files (empty: discarded) and `env` ("NAME=value") on top of
// this process's environment; it ends with the process that started it,
// and is ended on destruction.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::filesystem::path& out = {},
            const std::filesystem::path& err = {}, const std::vector<std::string>& env = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool running();
    // SIGTERM, then SIGKILL when it is still there after `grace`; returns
    // the exit status, -1 when a signal ended it.
    int terminate(std::chrono::milliseconds grace = std::chrono::seconds(30));

private:
    int pid_ = -1;
    int status_ = -1;
};

// Polls `ready` every `interval` until it holds or `timeout` has passed;
// returns whether it held. The timeout only keeps a broken program from
// hanging the suite: it is never a measure of speed.
bool poll_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval = std::chrono::milliseconds(100));

}  // namespace fx
