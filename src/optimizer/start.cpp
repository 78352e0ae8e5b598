// The start plan of one channel, a plan that keeps the model's hard rows so
// that the solver has an incumbent from its first node on: the best of a
// greedy plan and of three local searches, one from the greedy plan and two
// from the linear relaxation rounded (by its cells and by its totals).
//
// The greedy plan is filled day by day towards an even share of each week's budget,
// taking at every step the allowed cell with the lowest buying cost per euro
// of selling price once the soft terms it moves (prime-time deviation,
// largest show GRPs) and the affinity shortfall are priced in. Weeks and the
// channel are then topped up to their lower bands. Every candidate keeps the
// one-spot-per-cell rule, the three-day limit, the spot caps and the upper
// bands of its week and of the channel.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/base.h"
#include "optimizer/start_data.h"

namespace sp {

namespace {

struct Greedy {
    const StartData& in;
    const ChannelModel& cm;
    const ChannelRules& r;
    const int S, D, K;
    double grp_weight;
    bool pace_spots;
    double show_cap = std::numeric_limits<double>::infinity();  // the most GRPs of one show

    CellPlan chosen;  // per (i, j): spot index, -1 for none
    std::vector<double> spot_sell, week_sell, day_sell, show_grp;
    std::vector<int> day_count;
    std::vector<double> day_spot_sell, day_spot_target;  // per (j, k); target empty: no pacing
    double total_sell = 0, dev = 0, aff_sum = 0, grp_sum = 0, max_show_grp = 0;

    Greedy(const StartData& in_, const ChannelModel& cm_, double w, bool pace)
        : in(in_), cm(cm_), r(cm_.rules), S(r.show_count), D(r.day_count), K(r.spot_count), grp_weight(w),
          pace_spots(pace) {
        chosen.assign(static_cast<std::size_t>(S * D), -1);
        spot_sell.assign(static_cast<std::size_t>(K), 0.0);
        week_sell.assign(r.weeks.size(), 0.0);
        day_sell.assign(static_cast<std::size_t>(D), 0.0);
        day_count.assign(static_cast<std::size_t>(D), 0);
        day_spot_sell.assign(static_cast<std::size_t>(D * K), 0.0);
        show_grp.assign(static_cast<std::size_t>(S), 0.0);
    }

    std::size_t sd(int i, int j) const { return static_cast<std::size_t>(i * D + j); }
    bool taken(int i, int j) const { return j >= 0 && j < D && chosen[sd(i, j)] >= 0; }

    void take(int i, int j, int k) {
        chosen[sd(i, j)] = static_cast<std::int32_t>(k);
        const double p = r.prices.sell(i, k);
        const auto si = static_cast<std::size_t>(i);
        spot_sell[static_cast<std::size_t>(k)] += p;
        const int w = r.week_of_day[static_cast<std::size_t>(j)];
        if (w >= 0) week_sell[static_cast<std::size_t>(w)] += p;
        day_sell[static_cast<std::size_t>(j)] += p;
        day_spot_sell[static_cast<std::size_t>(j * K + k)] += p;
        ++day_count[static_cast<std::size_t>(j)];
        total_sell += p;
        dev += r.pt_coef[si];
        aff_sum += r.aff_coef[si];
        grp_sum += r.grp[si];
        show_grp[si] += r.grp[si];
        max_show_grp = std::max(max_show_grp, show_grp[si]);
    }

    bool three_days_ok(int i, int j) const { return sp::three_days_ok(r, chosen, i, j); }

    bool fits(int i, int j, int k) const {
        const double p = r.prices.sell(i, k);
        if (p <= 0.0) return false;  // adds nothing to the budget
        const double cap = r.spot_cap[static_cast<std::size_t>(k)];
        if (spot_sell[static_cast<std::size_t>(k)] + p > cap - bound_margin(cap)) return false;
        if (total_sell + p > r.budget_hi - bound_margin(r.budget_hi)) return false;
        if (show_grp[static_cast<std::size_t>(i)] + r.grp[static_cast<std::size_t>(i)] > show_cap + 1e-9) return false;
        const int w = r.week_of_day[static_cast<std::size_t>(j)];
        if (w >= 0) {
            const double whi = r.weeks[static_cast<std::size_t>(w)].hi;
            if (week_sell[static_cast<std::size_t>(w)] + p > whi - bound_margin(whi)) return false;
        }
        return true;
    }

    // Cost per euro of selling price of adding (i, j, k); lower is better.
    double score(int i, int k) const {
        const auto si = static_cast<std::size_t>(i);
        const double p = r.prices.sell(i, k);
        double cost = r.prices.buy(i, k);
        cost += ChannelRules::kPtDeviationWeight * (std::fabs(dev + r.pt_coef[si]) - std::fabs(dev));
        cost += ChannelRules::kMaxShowGrpWeight * std::max(0.0, show_grp[si] + r.grp[si] - max_show_grp);
        cost += 1000.0 * (std::max(0.0, -(aff_sum + r.aff_coef[si])) - std::max(0.0, -aff_sum));
        if (r.grp_floor) {
            const double short_of = *r.grp_floor - grp_sum;
            if (short_of > 0) cost -= grp_weight * std::min(short_of, r.grp[si]);
        }
        return cost / p;
    }

    struct Pick {
        int i = -1, k = -1;
        double score = std::numeric_limits<double>::infinity();
    };

    // The best cell of day j whose selling price is at most `most_price`.
    Pick best_on_day(int j, double most_price) const {
        Pick best;
        for (int i = 0; i < S; ++i) {
            if (taken(i, j)) continue;
            bool window_checked = false, window_ok = false;
            for (int k = 0; k < K; ++k) {
                if (r.allowed[r.cell(i, j, k)] == 0) continue;
                if (r.prices.sell(i, k) > most_price || !fits(i, j, k)) continue;
                if (!day_spot_target.empty()) {
                    const auto jk = static_cast<std::size_t>(j * K + k);
                    if (r.prices.sell(i, k) > 2.0 * (day_spot_target[jk] - day_spot_sell[jk])) continue;
                }
                if (!window_checked) {
                    window_ok = three_days_ok(i, j);
                    window_checked = true;
                }
                if (!window_ok) break;
                const double s = score(i, k);
                if (s < best.score) best = Pick{i, k, s};
            }
        }
        return best;
    }

    void preselect() {
        for (int i = 0; i < S; ++i)
            for (int j = 0; j < D; ++j) {
                const int p = r.preselected[sd(i, j)];
                if (p >= 0 && !taken(i, j)) take(i, j, p);
            }
    }

    // Towards each day's even share of its week's target, a little under
    // rather than over.
    void fill_days() {
        std::vector<double> day_target(static_cast<std::size_t>(D), 0.0);
        for (int j = 0; j < D; ++j) {
            const int w = r.week_of_day[static_cast<std::size_t>(j)];
            if (w < 0 || in.week_active_days[static_cast<std::size_t>(w)] == 0) continue;
            day_target[static_cast<std::size_t>(j)] =
                r.weeks[static_cast<std::size_t>(w)].target / in.week_active_days[static_cast<std::size_t>(w)];
        }
        // Each day's target shared among the spots that may air that day, in
        // proportion to each spot's cap per day of its window, so that a
        // spot is not spent on days where others could have aired.
        if (pace_spots) {
            std::vector<int> spot_days(static_cast<std::size_t>(K), 0);
            std::vector<unsigned char> airs(static_cast<std::size_t>(D * K), 0);
            for (int j = 0; j < D; ++j)
                for (int k = 0; k < K; ++k) {
                    bool any = false;
                    for (int i = 0; i < S && !any; ++i) any = r.allowed[r.cell(i, j, k)] != 0;
                    if (!any) continue;
                    airs[static_cast<std::size_t>(j * K + k)] = 1;
                    ++spot_days[static_cast<std::size_t>(k)];
                }
            const auto rate = [&](int k) {
                return r.spot_cap[static_cast<std::size_t>(k)] / spot_days[static_cast<std::size_t>(k)];
            };
            day_spot_target.assign(static_cast<std::size_t>(D * K), 0.0);
            for (int j = 0; j < D; ++j) {
                double rate_sum = 0;
                for (int k = 0; k < K; ++k)
                    if (airs[static_cast<std::size_t>(j * K + k)]) rate_sum += rate(k);
                if (rate_sum <= 0) continue;
                for (int k = 0; k < K; ++k)
                    if (airs[static_cast<std::size_t>(j * K + k)])
                        day_spot_target[static_cast<std::size_t>(j * K + k)] =
                            day_target[static_cast<std::size_t>(j)] * rate(k) / rate_sum;
            }
        }
        std::vector<bool> done(static_cast<std::size_t>(D), false);
        for (bool progress = true; progress;) {
            progress = false;
            for (int j = 0; j < D; ++j) {
                const auto sj = static_cast<std::size_t>(j);
                if (done[sj]) continue;
                const double room = day_target[sj] - day_sell[sj];
                // A cell may pass the day's target by at most half its price.
                const Pick p = room > 0 ? best_on_day(j, 2.0 * room) : Pick{};
                if (p.i < 0) {
                    done[sj] = true;
                    continue;
                }
                take(p.i, j, p.k);
                progress = true;
            }
        }
        day_spot_target.clear();  // the top-ups take any spot
    }

    // Adds cells to the least filled days of the chosen days until `below`
    // says the band is reached or no cell fits.
    template <class Below>
    void top_up(const std::vector<int>& days, Below below) {
        while (below()) {
            std::vector<int> order = days;
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                return day_count[static_cast<std::size_t>(a)] < day_count[static_cast<std::size_t>(b)];
            });
            bool added = false;
            for (int j : order) {
                const Pick p = best_on_day(j, std::numeric_limits<double>::infinity());
                if (p.i < 0) continue;
                take(p.i, j, p.k);
                added = true;
                break;
            }
            if (!added) return;
        }
    }

    void run() {
        preselect();
        fill_days();
        for (std::size_t w = 0; w < r.weeks.size(); ++w) {
            std::vector<int> days;
            for (int j = 0; j < D; ++j)
                if (r.week_of_day[static_cast<std::size_t>(j)] == static_cast<int>(w)) days.push_back(j);
            const double lo = r.weeks[w].lo;
            top_up(days, [&] { return week_sell[w] < lo + bound_margin(lo); });
        }
        std::vector<int> all(static_cast<std::size_t>(D));
        for (int j = 0; j < D; ++j) all[static_cast<std::size_t>(j)] = j;
        top_up(all, [&] { return total_sell < r.budget_lo + bound_margin(r.budget_lo); });
        if (r.grp_floor)
            top_up(all, [&] { return grp_sum < *r.grp_floor + bound_margin(*r.grp_floor); });
    }

    CellPlan plan() const { return chosen; }
};

}  // namespace

StartData gather_start_data(const ChannelModel& cm) {
    const ChannelRules& r = cm.rules;
    StartData in;
    in.pair_counted.assign(static_cast<std::size_t>(r.day_count), 0);
    for (int j : cm.dc_abs_diff_days)
        if (j >= 0 && j < r.day_count) in.pair_counted[static_cast<std::size_t>(j)] = 1;
    for (const ChannelRules::Week& week : r.weeks) {
        int active = 0;
        for (int j : week.days) {
            bool any = false;
            for (int i = 0; i < r.show_count && !any; ++i)
                for (int k = 0; k < r.spot_count && !any; ++k) any = r.allowed[r.cell(i, j, k)] != 0;
            if (any) ++active;
        }
        in.week_active_days.push_back(active);
    }
    return in;
}

// The whole variable vector of a plan: x, then the helper variables (and
// an elastic build's slacks) at the values the chosen cells give them;
// every other variable at 0.
std::vector<double> plan_values(const ChannelModel& cm, const CellPlan& plan) {
    const ChannelRules& r = cm.rules;
    const int S = r.show_count, D = r.day_count;
    std::vector<double> v(cm.model.var_count(), 0.0);
    std::vector<int> day_count(static_cast<std::size_t>(D), 0);
    std::vector<double> grps(static_cast<std::size_t>(S), 0.0);
    double pt_dev = 0;
    for (int i = 0; i < S; ++i)
        for (int j = 0; j < D; ++j) {
            const int k = plan[static_cast<std::size_t>(i * D + j)];
            if (k < 0) continue;
            v[cm.cell(i, j, k)] = 1.0;
            ++day_count[static_cast<std::size_t>(j)];
            pt_dev += r.pt_coef[static_cast<std::size_t>(i)];
            grps[static_cast<std::size_t>(i)] += r.grp[static_cast<std::size_t>(i)];
        }
    const auto at = [&](milp::Var x) -> double& { return v[static_cast<std::size_t>(x.index)]; };
    at(cm.pt_grps_diff) = std::fabs(pt_dev);
    for (int j = 0; j < D && static_cast<std::size_t>(j) < cm.dc.size(); ++j)
        at(cm.dc[static_cast<std::size_t>(j)]) = day_count[static_cast<std::size_t>(j)];
    const auto& diffs = cm.day_diff_sum.terms();
    for (std::size_t n = 0; n < diffs.size() && n < cm.dc_abs_diff_days.size(); ++n) {
        const auto j = static_cast<std::size_t>(cm.dc_abs_diff_days[n]);
        v[static_cast<std::size_t>(diffs[n].first)] = std::abs(day_count[j] - day_count[j + 1]);
    }
    at(cm.max_grps_per_show) = grps.empty() ? 0.0 : *std::max_element(grps.begin(), grps.end());
    // An elastic build's slacks: what the plan's cells need of each.
    for (const RuleSlack& rs : cm.slacks) {
        double lhs = rs.lhs.constant();
        for (const auto& [index, coef] : rs.lhs.terms()) lhs += coef * v[static_cast<std::size_t>(index)];
        const double need = rs.id.side < 0 ? rs.bound - lhs : lhs - rs.bound;
        at(rs.slack) = std::clamp(need, 0.0, rs.most);
    }
    return v;
}

namespace {

// Moves of each local search, per allowed cell: enough for the plan to
// settle; more moves bought little on the benchmark campaigns.
constexpr std::uint64_t kMovesPerCell = 60;

// How warm each search starts, as a fraction of the typical change by a
// random move: the greedy plan is far from good and may be left far behind;
// the rounded relaxation is near the optimum and is only repaired.
constexpr double kGreedyHeat = 0.2;
constexpr double kRoundedHeat = 0.002;

// The caps on one show's GRP total that the greedy plans try, as multiples
// of the relaxation's largest show total.
constexpr double kShowCapSlack[] = {1.2, 1.6};

// Where the prime-time deviation is at least this share of the
// relaxation's objective, the relaxation with the prime-time shows' totals
// whole is solved, in at most this long and this share of the start's time.
constexpr double kPrimeWholeShare = 0.5;
constexpr double kPrimeWholeSeconds = 3.0;
constexpr double kPrimeWholeTimeShare = 0.2;

}  // namespace

std::optional<std::vector<double>> prime_whole_relaxation(const ChannelModel& cm, const std::vector<double>& relaxed,
                                                          double seconds, const std::vector<double>& plan) {
    const ChannelRules& r = cm.rules;
    if (relaxed.size() != cm.model.var_count() || !(seconds > 0)) return std::nullopt;
    const double deviation =
        ChannelRules::kPtDeviationWeight * relaxed[static_cast<std::size_t>(cm.pt_grps_diff.index)];
    if (deviation < kPrimeWholeShare * std::fabs(cm.model.objective_at(relaxed))) return std::nullopt;
    std::vector<milp::LinExpr> totals;
    for (int i = 0; i < r.show_count; ++i) {
        if (r.prime[static_cast<std::size_t>(i)] == 0) continue;
        milp::LinExpr airings;
        for (int j = 0; j < r.day_count; ++j)
            for (int k = 0; k < r.spot_count; ++k)
                if (r.allowed[r.cell(i, j, k)] != 0) airings.add(cm.x(i, j, k), 1.0);
        if (!airings.terms().empty()) totals.push_back(std::move(airings));
    }
    if (totals.empty()) return std::nullopt;
    const milp::Model whole = cm.model.with_whole_sums(totals);
    milp::SolveOptions options;
    options.time_limit_seconds = seconds;
    options.relative_gap = 0.0;
    // Its search branches on a few totals, each node a relaxation of the
    // whole channel: cuts and heuristics on the cells only cost time. The
    // solver's preprocessing may take cells held to a whole sum for whole
    // numbers themselves, which would make the relaxation a wrong one.
    options.cuts = false;
    options.heuristics = false;
    options.preprocess = false;
    options.isolated = true;
    // A plan with its totals is a solution too: the search drops every
    // branch that cannot beat it.
    if (plan.size() == cm.model.var_count()) {
        options.start = plan;
        for (const milp::LinExpr& total : totals) {
            double n = total.constant();
            for (const auto& [index, coef] : total.terms()) n += coef * plan[static_cast<std::size_t>(index)];
            options.start.push_back(n);
        }
    }
    const milp::SolveResult solved = whole.solve_apart(options);
    if (solved.values.size() != whole.var_count()) return std::nullopt;
    return std::vector<double>(solved.values.begin(),
                               solved.values.begin() + static_cast<std::ptrdiff_t>(cm.model.var_count()));
}

CellPlan rounded_plan(const StartData& in, const ChannelModel& cm, const std::vector<double>& relaxed,
                      Rounding rounding) {
    const ChannelRules& r = cm.rules;
    const int S = r.show_count, D = r.day_count, K = r.spot_count;
    struct Candidate {
        double value;
        int i, j, k;
    };
    const double least = rounding == Rounding::Cells ? 0.5 : 1e-6;
    // Airings are counted per (show, spot), and by week too when rounding
    // by week totals: slot (i * K + k) * weeks + week, the days of no
    // listed week the last.
    const int weeks = rounding == Rounding::WeekTotals ? static_cast<int>(r.weeks.size()) + 1 : 1;
    const auto slot_of = [&](int i, int j, int k) {
        int w = 0;
        if (weeks > 1) {
            const int listed = r.week_of_day[static_cast<std::size_t>(j)];
            w = listed < 0 ? weeks - 1 : listed;
        }
        return static_cast<std::size_t>((i * K + k) * weeks + w);
    };
    std::vector<Candidate> candidates;
    // Airings still to place per slot, when rounding by totals.
    std::vector<double> left(static_cast<std::size_t>(S * K * weeks), 0.0);
    for (int i = 0; i < S; ++i)
        for (int j = 0; j < D; ++j)
            for (int k = 0; k < K; ++k) {
                const double x = relaxed[cm.cell(i, j, k)];
                if (x < least || r.allowed[r.cell(i, j, k)] == 0) continue;
                candidates.push_back(Candidate{x, i, j, k});
                left[slot_of(i, j, k)] += x;
            }
    if (weeks > 1) {
        // A show's and spot's weeks are rounded by their running sum, so
        // that thin weeks still add up to the whole total.
        for (std::size_t first = 0; first < left.size(); first += static_cast<std::size_t>(weeks)) {
            double sum = 0, placed = 0;
            for (std::size_t w = first; w < first + static_cast<std::size_t>(weeks); ++w) {
                sum += left[w];
                const double upto = std::nearbyint(sum);
                left[w] = upto - placed;
                placed = upto;
            }
        }
    } else {
        for (double& n : left) n = std::nearbyint(n);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.value > b.value; });
    Greedy g(in, cm, 0.0, false);
    g.preselect();
    for (const Candidate& c : candidates) {
        double& n = left[slot_of(c.i, c.j, c.k)];
        if (rounding != Rounding::Cells && n < 0.5) continue;
        if (g.taken(c.i, c.j) || !g.three_days_ok(c.i, c.j)) continue;
        g.take(c.i, c.j, c.k);
        n -= 1;
    }
    return g.plan();
}

namespace {

// The greedy plans, cheapest first: without and with pacing of the spots,
// then with a growing price on missing GRPs; each also with the shows' GRP
// totals held near the relaxation's largest, which spreads the airings as
// the optimum does. Each plan goes to `consider`, which gives its objective
// when it keeps every row. Returns the best plan that keeps every row (or
// else the last one tried).
template <class Consider>
CellPlan best_greedy(const StartData& in, const ChannelModel& cm, const std::optional<std::vector<double>>& relaxed,
                     Consider&& consider) {
    const ChannelRules& r = cm.rules;
    const int S = r.show_count, K = r.spot_count;
    // Buying price per GRP of an average cell: the unit in which a missing
    // GRP is priced when the plan falls short of the GRP target.
    double buy_sum = 0, grp_sum = 0;
    for (int i = 0; i < S; ++i)
        for (int k = 0; k < K; ++k) {
            buy_sum += r.prices.buy(i, k);
            grp_sum += r.grp[static_cast<std::size_t>(i)];
        }
    const double per_grp = grp_sum > 0 ? buy_sum / grp_sum : 0.0;

    std::vector<double> caps;
    if (relaxed) {
        const double most = (*relaxed)[static_cast<std::size_t>(cm.max_grps_per_show.index)];
        for (const double slack : kShowCapSlack)
            if (most > 0) caps.push_back(slack * most);
    }
    caps.push_back(std::numeric_limits<double>::infinity());
    CellPlan greedy;
    double greedy_best = std::numeric_limits<double>::infinity();
    bool kept = false;
    const double weights[] = {0.0, 1.0, 4.0, 16.0};
    for (double w : weights) {
        if (kept || (w > 0 && !r.grp_floor)) break;
        for (const double cap : caps)
            for (const bool pace : {false, true}) {
                Greedy g(in, cm, w * per_grp, pace);
                g.show_cap = cap;
                g.run();
                CellPlan plan = g.plan();
                if (const std::optional<double> objective = consider(plan)) {
                    if (!kept || *objective < greedy_best) {
                        greedy_best = *objective;
                        greedy = std::move(plan);
                    }
                    kept = true;
                } else if (!kept) {
                    greedy = std::move(plan);
                }
            }
    }
    return greedy;
}

}  // namespace

// The channel's numbers are the model's rules: the TV key and the brief add nothing.
StartSolution start_solution(const std::string&, const BriefInfo&, const std::vector<ShowInfo>& shows,
                             const ChannelModel& cm, double seconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point began = Clock::now();
    const Clock::time_point deadline =
        !std::isfinite(seconds) || seconds > 1e9 ? Clock::time_point::max()
                       : began + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    StartSolution result;
    const ChannelRules& r = cm.rules;
    const int S = r.show_count, D = r.day_count, K = r.spot_count;
    if (S <= 0 || D <= 0 || K <= 0 || shows.size() != static_cast<std::size_t>(S)) return result;
    const StartData in = gather_start_data(cm);
    const std::uint64_t moves = kMovesPerCell * r.allowed_cell_count();

    // Of the plans that keep every row, the one with the lowest objective.
    double best = std::numeric_limits<double>::infinity();
    // The plan's objective when it keeps every row.
    const auto consider = [&](const CellPlan& plan) -> std::optional<double> {
        if (plan.empty()) return std::nullopt;
        std::vector<double> v = plan_values(cm, plan);
        if (cm.model.violation(v) > 1e-7) return std::nullopt;
        const double objective = cm.model.objective_at(v);
        if (objective < best) {
            best = objective;
            result.values = std::move(v);
        }
        return objective;
    };

    // The relaxation first, in the first half of the time: its largest show
    // total guides the greedy plans, its optimum bounds every plan's
    // objective from below, and the solver later starts from its basis.
    const Clock::time_point halfway =
        deadline == Clock::time_point::max() ? deadline : began + (deadline - began) / 2;
    const double lp_seconds =
        halfway == Clock::time_point::max() ? milp::kInf : std::chrono::duration<double>(halfway - Clock::now()).count();
    const std::optional<std::vector<double>> relaxed =
        lp_seconds > 0 ? cm.model.relaxation(lp_seconds) : std::optional<std::vector<double>>{};
    if (relaxed) result.bound = cm.model.objective_at(*relaxed);
    // A channel too large for its relaxation in the time has the count
    // model's, which takes a second or two: its bound, and its counts to
    // guide the plans.
    std::optional<std::vector<double>> guide = relaxed;
    if (!relaxed) {
        const double count_seconds =
            deadline == Clock::time_point::max() ? milp::kInf
                                                 : 0.5 * std::chrono::duration<double>(deadline - Clock::now()).count();
        std::optional<CountRelaxation> counted =
            count_seconds > 0 ? relax_counts(cm, count_seconds) : std::optional<CountRelaxation>{};
        if (counted) {
            result.bound = counted->bound;
            guide = std::move(counted->cells);
        }
    }

    const CellPlan greedy = best_greedy(in, cm, guide, consider);
    // The first search may take half of what is left.
    const Clock::time_point search_end =
        deadline == Clock::time_point::max() ? deadline : Clock::now() + (deadline - Clock::now()) / 2;
    NearestPlan nearest;
    consider(improve_plan(in, cm, greedy, moves, kGreedyHeat, search_end, &nearest));

    // Two more start from the relaxation rounded, by its cells and by its
    // totals, each with half of what is then left.
    if (relaxed) {
        result.relaxed = *relaxed;
        const Clock::time_point cells_end =
            deadline == Clock::time_point::max() ? deadline : Clock::now() + (deadline - Clock::now()) / 2;
        consider(improve_plan(in, cm, rounded_plan(in, cm, *relaxed, Rounding::Cells), moves, kRoundedHeat,
                              cells_end, &nearest));
        consider(improve_plan(in, cm, rounded_plan(in, cm, *relaxed, Rounding::Totals), moves, kRoundedHeat,
                              deadline, &nearest));
        // Where the prime-time deviation binds, the relaxation's prime-time
        // totals are fractions, and the plans rounded from it air those
        // shows a little off the best whole totals, which later rounds seldom
        // move to: the relaxation with those totals whole lies nearer the
        // best plan, and its plans are searched from too. Its search drops
        // what cannot beat the best plan so far, and without one it found
        // none either (its roundings break the same rows), so it runs only
        // once a plan keeps every row.
        if (!result.values.empty() && r.allowed_cell_count() > static_cast<std::size_t>(kWholeModelCells)) {
            const double left = deadline == Clock::time_point::max()
                                    ? milp::kInf
                                    : std::chrono::duration<double>(deadline - Clock::now()).count();
            const std::optional<std::vector<double>> whole = prime_whole_relaxation(
                cm, *relaxed, std::min(kPrimeWholeSeconds, kPrimeWholeTimeShare * std::max(0.0, left)), result.values);
            if (whole)
                for (const Rounding rounding : {Rounding::Cells, Rounding::Totals})
                    consider(improve_plan(in, cm, rounded_plan(in, cm, *whole, rounding), moves, kRoundedHeat,
                                          deadline, &nearest));
        }
    } else if (guide) {
        // The counts spread over their weeks: rounded by week totals, they
        // keep the weekly bands as the counts do.
        consider(improve_plan(in, cm, rounded_plan(in, cm, *guide, Rounding::WeekTotals), moves, kRoundedHeat,
                              deadline, &nearest));
    }
    if (result.values.empty() && !nearest.plan.empty()) result.nearest = plan_values(cm, nearest.plan);
    return result;
}

}  // namespace sp
