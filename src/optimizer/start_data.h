// What the start heuristics derive from one built channel beyond its rules.
// Internal to the optimizer.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "optimizer/optimizer.h"

namespace sp {

struct StartData {
    std::vector<int> week_active_days;  // per week of the rules: its days with an allowed cell
    std::vector<unsigned char> pair_counted;  // per day j: the pair (j, j + 1) has a difference term
};

// Room inside a bound that rounding cannot eat.
inline double bound_margin(double bound) { return 1e-9 * (bound < 0 ? -bound : bound) + 1e-6; }

// The start heuristics' figures of a built channel.
StartData gather_start_data(const ChannelModel& cm);

// A small, fast generator whose stream is the same on every platform, for
// the searches.
struct Rng {
    std::uint64_t s;
    explicit Rng(std::uint64_t seed) : s(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); 0 for n of 0.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

// A plan: per (i * D + j) the spot that airs, or -1.
using CellPlan = std::vector<std::int32_t>;

// Whether one more airing of show i on day j, whose cell in `plan` is
// empty, keeps every three-day window within the limit.
inline bool three_days_ok(const ChannelRules& r, const CellPlan& plan, int i, int j) {
    const int D = r.day_count;
    for (int d = j - 2 < 0 ? 0 : j - 2; d <= j && d + 2 < D; ++d) {
        int n = 1;
        for (int t = d; t < d + 3; ++t)
            if (t != j && plan[static_cast<std::size_t>(i * D + t)] >= 0) ++n;
        if (n > r.most_in_3_days + 1e-9) return false;
    }
    return true;
}

// The most airings of the spots in `spots` (a bit per spot) that show i
// can have on `days` (any order): at most one a day, on days where such a
// spot is allowed, at most the three-day limit in any three consecutive
// campaign days, and with every preselected cell of the show aired,
// whichever spot it holds and whether or not its day is among `days`. Every
// plan's airings of those spots on those days are at most this. A show
// whose preselected cells break the limit gets the number of its
// preselected airings of those spots among `days`.
int most_airings(const ChannelRules& r, int i, const std::vector<int>& days, unsigned spots);

// The days of show i's airings when each spot k airs exactly need[k * periods
// + p] times on the days of period p (period_of_day: per day its period, or
// -1 for a day of none): per day the spot that airs, or -1, keeping the
// allowed cells, the preselected cells, one spot a day and the three-day
// limit. Empty when there is no such placement, or when the search gave up
// before it found one. With a hint (per day a spot or -1), the placement
// keeps to the hint's days where the counts let it.
std::vector<int> place_show(const ChannelRules& r, int i, const std::vector<int>& period_of_day, int periods,
                            const std::vector<int>& need, const std::vector<int>* hint = nullptr);

// Evens out the daily counts of `plan` (per (i * D + j) a spot or -1):
// airings move, one at a time, to other days of their period (as
// place_show takes them) while the sum of the day-to-day differences falls,
// keeping the allowed cells, the preselected cells, one spot a day and the
// three-day limit. How often each spot airs in each show and period stays
// as it was.
void balance_days(const ChannelModel& cm, const std::vector<int>& period_of_day, CellPlan& plan);

// The cells of a plan's values (one per variable of the model): per
// (i * D + j) the spot whose x is one, or -1.
CellPlan cells_of_plan(const ChannelRules& r, const std::vector<double>& values);

// The whole variable vector of a plan: x, then the helper variables (and
// an elastic build's slacks) at the values the plan gives them; every other
// variable at 0.
std::vector<double> plan_values(const ChannelModel& cm, const CellPlan& plan);

// The relaxation's plan, as far as one spot per show and day and the
// three-day limit let the cells in, the preselected cells always:
//   - Cells: its cells of value one half or more, largest first;
//   - Totals: as many airings of each spot in each show as the relaxation
//     has there in sum, rounded, on that show's cells of most value. Where
//     the relaxation spreads a show's airings thin over its days, no cell
//     reaches one half, but its totals are the optimum's;
//   - WeekTotals: the same per week (the days of no listed week as one),
//     each week's count the rounded running sum of the show's and spot's
//     weeks so far less what the weeks before it place.
enum class Rounding { Cells, Totals, WeekTotals };
CellPlan rounded_plan(const StartData& in, const ChannelModel& cm, const std::vector<double>& relaxed,
                      Rounding rounding);

// Improves `plan` by a local search over single and paired changes of cells
// that minimises the model's objective and, while the plan breaks a band,
// the amount by which it breaks it. Starts from the preselected cells and
// those of `plan` (any size; a plan of another size counts as empty) that
// are allowed and keep the three-day limit, and keeps the preselected
// cells, the allowed cells, one spot per show and day and the three-day
// limit throughout. `heat` sets the starting temperature, as a fraction of
// the typical change of the penalised objective by one random move. Returns the best
// plan that keeps every row, or an empty plan when the search found none.
// Stops early at `deadline`. Deterministic when it does not: the same
// inputs, `moves` and `heat` give the same plan. When no plan kept every
// row and `nearest` is given, it takes the plan that broke the bands least
// if that broke them less than the one it holds.
struct NearestPlan {
    CellPlan plan;
    double breach = HUGE_VAL;  // euros of selling price outside the bands, GRPs priced as euros
};
CellPlan improve_plan(const StartData& in, const ChannelModel& cm, const CellPlan& plan, std::uint64_t moves,
                      double heat,
                      std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max(),
                      NearestPlan* nearest = nullptr);

}  // namespace sp
