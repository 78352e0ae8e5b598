// Recomputes, from a campaign folder's inputs and the labels written into
// plan_out.xlsx, every hard rule a channel's plan must keep.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct ChannelCheck {
    std::string tv;
    int airings = 0;
    double sell = 0, buy = 0, grp = 0, trp = 0;
    std::vector<std::string> violations;  // empty when every rule holds
};

// Reads the campaign in `dir` (config.json, brief.xlsx, buying_conditions.xlsx,
// plan.xlsx, plan_out.xlsx) and checks every channel that has shows.
std::vector<ChannelCheck> check_campaign(const std::filesystem::path& dir);

}  // namespace e2e
