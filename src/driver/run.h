// The run driver's stages, in the order main calls them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "inputs/inputs.h"
#include "workbook/workbook.h"

namespace sp {

// One channel's shows and the plan rows they were read from.
struct ChannelShows {
    std::vector<ShowInfo> shows;
    std::vector<int> rows;
};
using TvShowsInfo = OrderedMap<std::string, ChannelShows>;

// How the channels' planning went, for the end of the run.
struct PlanOutcome {
    bool non_ok_status = false;  // some channel's solve did not succeed
    // One line for each failed channel whose solver or process failed,
    // naming the channel, in channel order.
    std::vector<std::string> failures;
};

// Runs `body`; an input problem it raises goes out through the error channel
// (exit status 1). Returns the exit status of a completed run, 0.
int run_guarded(const std::function<void()>& body);

Json load_config();                                          // config.json
BriefInfo load_brief(const Json& conf);                      // brief.xlsx
void check_mandatory_fields(const BriefInfo& brief);
void log_brief_block(const BriefInfo& brief);
TvShowsInfo load_shows(const Json& conf, const BriefInfo& brief);  // plan.xlsx
std::unique_ptr<wb::Workbook> open_output();                 // plan.xlsx copied to plan_out.xlsx
// Solves every channel with shows and writes its labels.
PlanOutcome plan_channels(const Json& conf, const BriefInfo& brief, const TvShowsInfo& shows, wb::Workbook& out);
void save_output(wb::Workbook& out);
// The closing warning, followed by the lines of the channels that failed.
void log_closing_warning(const std::vector<std::string>& failures = {});

std::string closing_warning_text();

}  // namespace sp
