// The run driver's stages after the inputs (inputs/inputs.h has those), in
// the order main calls them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/base.h"
#include "inputs/inputs.h"
#include "workbook/workbook.h"

namespace sp {

// How the channels' planning went, for the end of the run.
struct PlanOutcome {
    bool non_ok_status = false;  // some channel's solve did not succeed
    // One line for each failed channel whose solver or process failed,
    // naming the channel, in channel order.
    std::vector<std::string> failures;
};

std::unique_ptr<wb::Workbook> open_output();                 // plan.xlsx copied to plan_out.xlsx
// Solves every channel with shows and writes its labels.
PlanOutcome plan_channels(const Config& conf, const BriefInfo& brief, const TvShowsInfo& shows, wb::Workbook& out);
void save_output(wb::Workbook& out);
// The closing warning, followed by the lines of the channels that failed.
void log_closing_warning(const std::vector<std::string>& failures = {});

std::string closing_warning_text();

}  // namespace sp
