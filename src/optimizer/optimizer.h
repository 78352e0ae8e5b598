// The schedule optimizer: for one TV channel, the spot prices, the week
// allocation, the mixed-integer model with its hard constraints and soft
// terms, the CBC solve, the status and results lines, and the read-out.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "inputs/inputs.h"

namespace sp {

using LabelMat = std::vector<std::vector<std::string>>;

struct SolveResult {
    LabelMat label_mat;
    std::string status_name;
};

// Builds, solves and reads out one channel's model. Writes its run-log lines,
// one console line and one results-log line. Input problems throw
// InputError before the solver runs.
SolveResult solve(const std::string& tv, const BriefInfo& brief, const std::vector<ShowInfo>& shows_info);

// --- pieces of solve, exposed for tests and benchmarks ------------------------

// Selling and buying price of one airing of spot k in show i, row-major
// (index i * spot_count + k).
struct PriceTables {
    int show_count = 0;
    int spot_count = 0;
    std::vector<double> selling;
    std::vector<double> buying;
    double sell(int i, int k) const { return selling[static_cast<std::size_t>(i * spot_count + k)]; }
    double buy(int i, int k) const { return buying[static_cast<std::size_t>(i * spot_count + k)]; }
};
PriceTables compute_prices(const std::string& tv, const TVInfo& tvi, const std::vector<SpotInfo>& spots,
                           const std::vector<ShowInfo>& shows);

// Listed week (ascending) -> campaign day indices; writes the absorption
// warnings; throws InputError for a day between matched days or a listed
// week with a positive share and no days.
using WeekToDays = std::vector<std::pair<std::int64_t, std::vector<int>>>;
WeekToDays allocate_weeks(const BriefInfo& brief, const std::string& tv);

// Figures of a solved channel, as the results line shows them.
struct ResultFigures {
    std::string status_name;
    double objective, buy, sell, pt_grps_diff, daily_diff, max_grps_per_show;
};
std::string console_line(const std::string& tv, const std::string& status_name);
std::string results_line(const std::string& tv, const ResultFigures& f);

}  // namespace sp
