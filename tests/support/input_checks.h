// Helpers for tests of the input readers: the message an input problem
// raises, and the run log written so far.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/base.h"
#include "inputs/config.h"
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

// The records of a test's configuration, which may hold only the parts the
// test needs: each of brief, tv_groups and the plan mappings is parsed
// when its member is there.
inline sp::Config config_of(const sp::Json& conf) {
    sp::Config c;
    if (conf.contains("brief")) c.brief = sp::parse_brief_layout(conf.at("brief"));
    if (conf.contains("tv_groups")) c.tv_groups = sp::parse_tv_groups(conf);
    if (conf.contains("tv_sheet_mappings") || conf.contains("sheet_plan_mappings")) sp::parse_plan_mappings(conf, c);
    return c;
}

}  // namespace fx
