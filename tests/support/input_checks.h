// Helpers for tests of the input readers: the message an input problem
// raises, and the run log written so far.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/base.h"
#include "support/fixture.h"

namespace fx {

// The message of the InputError that `read` raises ("" when none).
template <class Read>
std::string input_error_of(Read&& read) {
    try {
        read();
    } catch (const sp::InputError& e) {
        return e.what();
    }
    return "";
}

// The lines of this run's log (none when nothing was logged yet).
inline std::vector<std::string> run_log_lines() {
    if (!std::filesystem::exists(sp::run_log_name())) return {};
    return read_lines(sp::run_log_name());
}

}  // namespace fx
