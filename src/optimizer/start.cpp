// The start plan of one channel, a plan that keeps the model's hard rows so
// that the solver has an incumbent from its first node on: the best of a
// greedy plan and of two local searches, one from the greedy plan and one
// from the rounded linear relaxation.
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
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "driver/log.h"
#include "optimizer/start_data.h"

namespace sp {

namespace {

struct Greedy {
    const StartData& in;
    const ChannelModel& cm;
    double grp_weight;
    bool pace_spots;

    std::vector<signed char> chosen;  // per (i, j): spot index, -1 for none
    std::vector<double> spot_sell, week_sell, day_sell, show_grp;
    std::vector<int> day_count;
    std::vector<double> day_spot_sell, day_spot_target;  // per (j, k); target empty: no pacing
    double total_sell = 0, dev = 0, aff_sum = 0, grp_sum = 0, max_show_grp = 0;

    Greedy(const StartData& in_, const ChannelModel& cm_, double w, bool pace)
        : in(in_), cm(cm_), grp_weight(w), pace_spots(pace) {
        chosen.assign(static_cast<std::size_t>(in.S * in.D), -1);
        spot_sell.assign(static_cast<std::size_t>(in.K), 0.0);
        week_sell.assign(in.week_lo.size(), 0.0);
        day_sell.assign(static_cast<std::size_t>(in.D), 0.0);
        day_count.assign(static_cast<std::size_t>(in.D), 0);
        day_spot_sell.assign(static_cast<std::size_t>(in.D * in.K), 0.0);
        show_grp.assign(static_cast<std::size_t>(in.S), 0.0);
    }

    std::size_t sd(int i, int j) const { return static_cast<std::size_t>(i * in.D + j); }
    bool taken(int i, int j) const { return j >= 0 && j < in.D && chosen[sd(i, j)] >= 0; }

    void take(int i, int j, int k) {
        chosen[sd(i, j)] = static_cast<signed char>(k);
        const double p = cm.rules.prices.sell(i, k);
        const auto si = static_cast<std::size_t>(i);
        spot_sell[static_cast<std::size_t>(k)] += p;
        const int w = in.week_of_day[static_cast<std::size_t>(j)];
        if (w >= 0) week_sell[static_cast<std::size_t>(w)] += p;
        day_sell[static_cast<std::size_t>(j)] += p;
        day_spot_sell[static_cast<std::size_t>(j * in.K + k)] += p;
        ++day_count[static_cast<std::size_t>(j)];
        total_sell += p;
        dev += in.pt_coef[si];
        aff_sum += in.aff_coef[si];
        grp_sum += in.grp[si];
        show_grp[si] += in.grp[si];
        max_show_grp = std::max(max_show_grp, show_grp[si]);
    }

    bool three_days_ok(int i, int j) const { return sp::three_days_ok(in, chosen, i, j); }

    bool fits(int i, int j, int k) const {
        const double p = cm.rules.prices.sell(i, k);
        if (p <= 0.0) return false;  // adds nothing to the budget
        const double cap = in.spot_cap[static_cast<std::size_t>(k)];
        if (spot_sell[static_cast<std::size_t>(k)] + p > cap - bound_margin(cap)) return false;
        const double hi = 1.02 * in.budget;
        if (total_sell + p > hi - bound_margin(hi)) return false;
        const int w = in.week_of_day[static_cast<std::size_t>(j)];
        if (w >= 0) {
            const double whi = in.week_hi[static_cast<std::size_t>(w)];
            if (week_sell[static_cast<std::size_t>(w)] + p > whi - bound_margin(whi)) return false;
        }
        return true;
    }

    // Cost per euro of selling price of adding (i, j, k); lower is better.
    double score(int i, int k) const {
        const auto si = static_cast<std::size_t>(i);
        const double p = cm.rules.prices.sell(i, k);
        double cost = cm.rules.prices.buy(i, k);
        cost += 1000.0 * (std::fabs(dev + in.pt_coef[si]) - std::fabs(dev));
        cost += 10.0 * std::max(0.0, show_grp[si] + in.grp[si] - max_show_grp);
        cost += 1000.0 * (std::max(0.0, -(aff_sum + in.aff_coef[si])) - std::max(0.0, -aff_sum));
        if (in.has_grp_target) {
            const double short_of = 0.95 * in.grp_target - grp_sum;
            if (short_of > 0) cost -= grp_weight * std::min(short_of, in.grp[si]);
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
        for (int i = 0; i < in.S; ++i) {
            if (taken(i, j)) continue;
            bool window_checked = false, window_ok = false;
            for (int k = 0; k < in.K; ++k) {
                if (cm.rules.allowed[cm.cell(i, j, k)] == 0) continue;
                if (cm.rules.prices.sell(i, k) > most_price || !fits(i, j, k)) continue;
                if (!day_spot_target.empty()) {
                    const auto jk = static_cast<std::size_t>(j * in.K + k);
                    if (cm.rules.prices.sell(i, k) > 2.0 * (day_spot_target[jk] - day_spot_sell[jk])) continue;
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
        for (int i = 0; i < in.S; ++i)
            for (int j = 0; j < in.D; ++j) {
                const int p = in.preselected[sd(i, j)];
                if (p >= 0 && !taken(i, j)) take(i, j, p);
            }
    }

    // Towards each day's even share of its week's target, a little under
    // rather than over.
    void fill_days() {
        std::vector<double> day_target(static_cast<std::size_t>(in.D), 0.0);
        for (int j = 0; j < in.D; ++j) {
            const int w = in.week_of_day[static_cast<std::size_t>(j)];
            if (w < 0 || in.week_active_days[static_cast<std::size_t>(w)] == 0) continue;
            day_target[static_cast<std::size_t>(j)] =
                in.week_target[static_cast<std::size_t>(w)] / in.week_active_days[static_cast<std::size_t>(w)];
        }
        // Each day's target shared among the spots that may air that day, in
        // proportion to each spot's cap per day of its window, so that a
        // spot is not spent on days where others could have aired.
        if (pace_spots) {
            std::vector<int> spot_days(static_cast<std::size_t>(in.K), 0);
            std::vector<unsigned char> airs(static_cast<std::size_t>(in.D * in.K), 0);
            for (int j = 0; j < in.D; ++j)
                for (int k = 0; k < in.K; ++k) {
                    bool any = false;
                    for (int i = 0; i < in.S && !any; ++i) any = cm.rules.allowed[cm.cell(i, j, k)] != 0;
                    if (!any) continue;
                    airs[static_cast<std::size_t>(j * in.K + k)] = 1;
                    ++spot_days[static_cast<std::size_t>(k)];
                }
            const auto rate = [&](int k) {
                return in.spot_cap[static_cast<std::size_t>(k)] / spot_days[static_cast<std::size_t>(k)];
            };
            day_spot_target.assign(static_cast<std::size_t>(in.D * in.K), 0.0);
            for (int j = 0; j < in.D; ++j) {
                double rate_sum = 0;
                for (int k = 0; k < in.K; ++k)
                    if (airs[static_cast<std::size_t>(j * in.K + k)]) rate_sum += rate(k);
                if (rate_sum <= 0) continue;
                for (int k = 0; k < in.K; ++k)
                    if (airs[static_cast<std::size_t>(j * in.K + k)])
                        day_spot_target[static_cast<std::size_t>(j * in.K + k)] =
                            day_target[static_cast<std::size_t>(j)] * rate(k) / rate_sum;
            }
        }
        std::vector<bool> done(static_cast<std::size_t>(in.D), false);
        for (bool progress = true; progress;) {
            progress = false;
            for (int j = 0; j < in.D; ++j) {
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
        for (std::size_t w = 0; w < in.week_lo.size(); ++w) {
            std::vector<int> days;
            for (int j = 0; j < in.D; ++j)
                if (in.week_of_day[static_cast<std::size_t>(j)] == static_cast<int>(w)) days.push_back(j);
            const double lo = in.week_lo[w];
            top_up(days, [&] { return week_sell[w] < lo + bound_margin(lo); });
        }
        std::vector<int> all(static_cast<std::size_t>(in.D));
        for (int j = 0; j < in.D; ++j) all[static_cast<std::size_t>(j)] = j;
        const double lo = 0.98 * in.budget;
        top_up(all, [&] { return total_sell < lo + bound_margin(lo); });
        if (in.has_grp_target)
            top_up(all, [&] { return grp_sum < 0.95 * in.grp_target + bound_margin(in.grp_target); });
    }

    CellPlan plan() const { return chosen; }
};

}  // namespace

StartData gather_start_data(const std::string& tv, const BriefInfo& brief, const std::vector<ShowInfo>& shows,
              const ChannelModel& cm) {
    StartData in;
    in.S = cm.rules.show_count;
    in.D = cm.rules.day_count;
    in.K = cm.rules.spot_count;
    const TVInfo* tvi = brief.tvs_info.find(tv);
    if (!tvi) throw InputError("TV " + tv + " is not a channel of the brief.");
    in.budget = tv_number(tv, tvi->client_budget_eur, "client_budget_eur");
    in.pt_share = brief_number(tv, brief.pt_share, "pt_share");
    const double aff = tv_number(tv, tvi->target_aff, "target_aff");
    in.has_grp_target = !wb::is_absent(tvi->target_grp);
    if (in.has_grp_target) in.grp_target = tv_number(tv, tvi->target_grp, "target_grp");
    in.most_in_3_days = brief_number(tv, brief.max_same_show_in_3_days, "max_same_show_in_3_days");
    for (int i = 0; i < in.S; ++i) {
        const ShowInfo& show = shows[static_cast<std::size_t>(i)];
        const double g = show_number(tv, show, static_cast<std::size_t>(i), show.cpp_coef, "cpp_coef");
        const double trp = show_number(tv, show, static_cast<std::size_t>(i), show.cpp_target_coef, "cpp_target_coef");
        in.grp.push_back(g);
        in.prime.push_back(show.pt.value_or(false) ? 1 : 0);
        in.pt_coef.push_back((show.pt.value_or(false) ? g : 0.0) - in.pt_share * g);
        in.aff_coef.push_back(trp - aff * g);
    }
    for (int k = 0; k < in.K; ++k) {
        const SpotInfo& spot = brief.spots_info[static_cast<std::size_t>(k)];
        in.spot_cap.push_back(1.02 * in.budget * spot_number(tv, spot, static_cast<std::size_t>(k), spot.share, "share"));
    }

    in.preselected.assign(static_cast<std::size_t>(in.S * in.D), -1);
    for (int i = 0; i < in.S; ++i)
        for (int j = 0; j < in.D; ++j) {
            const int p = shows[static_cast<std::size_t>(i)].preselected_spots[static_cast<std::size_t>(j)];
            if (p >= 0 && p < in.K) in.preselected[static_cast<std::size_t>(i * in.D + j)] = static_cast<signed char>(p);
        }
    in.pair_counted.assign(static_cast<std::size_t>(in.D), 0);
    for (int j : cm.dc_abs_diff_days)
        if (j >= 0 && j < in.D) in.pair_counted[static_cast<std::size_t>(j)] = 1;

    // The week split, as the build made it.
    const double under = brief_number(tv, brief.week_budgets_underspend, "week_budgets_underspend");
    const double over = brief_number(tv, brief.week_budgets_overspend, "week_budgets_overspend");
    in.week_of_day.assign(static_cast<std::size_t>(in.D), -1);
    for (const ChannelRules::Week& listed : cm.rules.weeks) {
        const std::vector<int>& days = listed.days;
        const double* share = brief.week_budgets_share.find(listed.week);
        const double target = (share ? *share : 0.0) * in.budget;
        const int w = static_cast<int>(in.week_lo.size());
        in.week_target.push_back(target);
        in.week_lo.push_back(target == 0.0 ? 0.0 : target - std::max(under * target, 5.0));
        in.week_hi.push_back(target == 0.0 ? 0.0 : target + std::max(over * target, 5.0));
        int active = 0;
        for (int j : days) {
            if (j < 0 || j >= in.D) continue;
            in.week_of_day[static_cast<std::size_t>(j)] = w;
            bool any = false;
            for (int i = 0; i < in.S && !any; ++i)
                for (int k = 0; k < in.K && !any; ++k) any = cm.rules.allowed[cm.cell(i, j, k)] != 0;
            if (any) ++active;
        }
        in.week_active_days.push_back(active);
    }
    return in;
}

// The whole variable vector of a plan: x, then the helper variables at the
// values the chosen cells give them; every other variable at 0.
std::vector<double> plan_values(const StartData& in, const ChannelModel& cm, const CellPlan& plan) {
    std::vector<double> v(cm.model.var_count(), 0.0);
    std::vector<int> day_count(static_cast<std::size_t>(in.D), 0);
    std::vector<double> grps(static_cast<std::size_t>(in.S), 0.0);
    double pt_dev = 0;
    for (int i = 0; i < in.S; ++i)
        for (int j = 0; j < in.D; ++j) {
            const int k = plan[static_cast<std::size_t>(i * in.D + j)];
            if (k < 0) continue;
            v[cm.cell(i, j, k)] = 1.0;
            ++day_count[static_cast<std::size_t>(j)];
            pt_dev += in.pt_coef[static_cast<std::size_t>(i)];
            grps[static_cast<std::size_t>(i)] += in.grp[static_cast<std::size_t>(i)];
        }
    const auto at = [&](milp::Var x) -> double& { return v[static_cast<std::size_t>(x.index)]; };
    at(cm.pt_grps_diff) = std::fabs(pt_dev);
    for (int j = 0; j < in.D && static_cast<std::size_t>(j) < cm.dc.size(); ++j)
        at(cm.dc[static_cast<std::size_t>(j)]) = day_count[static_cast<std::size_t>(j)];
    const auto& diffs = cm.day_diff_sum.terms();
    for (std::size_t n = 0; n < diffs.size() && n < cm.dc_abs_diff_days.size(); ++n) {
        const auto j = static_cast<std::size_t>(cm.dc_abs_diff_days[n]);
        v[static_cast<std::size_t>(diffs[n].first)] = std::abs(day_count[j] - day_count[j + 1]);
    }
    at(cm.max_grps_per_show) = grps.empty() ? 0.0 : *std::max_element(grps.begin(), grps.end());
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

// The relaxation's plan: its cells of value one half or more, largest
// first, as far as one spot per show and day and the three-day limit let
// them in; the preselected cells always.
CellPlan rounded_plan(const StartData& in, const ChannelModel& cm, const std::vector<double>& relaxed) {
    struct Candidate {
        double value;
        int i, j, k;
    };
    std::vector<Candidate> candidates;
    for (int i = 0; i < in.S; ++i)
        for (int j = 0; j < in.D; ++j)
            for (int k = 0; k < in.K; ++k) {
                const double x = relaxed[cm.cell(i, j, k)];
                if (x >= 0.5 && cm.rules.allowed[cm.cell(i, j, k)] != 0) candidates.push_back(Candidate{x, i, j, k});
            }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.value > b.value; });
    Greedy g(in, cm, 0.0, false);
    g.preselect();
    for (const Candidate& c : candidates)
        if (!g.taken(c.i, c.j) && g.three_days_ok(c.i, c.j)) g.take(c.i, c.j, c.k);
    return g.plan();
}

}  // namespace

StartSolution start_solution(const std::string& tv, const BriefInfo& brief, const std::vector<ShowInfo>& shows,
                             const ChannelModel& cm, double seconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point began = Clock::now();
    const Clock::time_point deadline =
        !std::isfinite(seconds) || seconds > 1e9 ? Clock::time_point::max()
                       : began + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    StartSolution result;
    const ChannelRules& r = cm.rules;
    if (r.show_count <= 0 || r.day_count <= 0 || r.spot_count <= 0 || shows.size() != static_cast<std::size_t>(r.show_count))
        return result;
    if (r.spot_count > 127) return result;  // spot indices are kept in a signed char
    const StartData in = gather_start_data(tv, brief, shows, cm);
    std::uint64_t allowed = 0;
    for (unsigned char a : r.allowed) allowed += a;
    const std::uint64_t moves = kMovesPerCell * allowed;

    // Of the plans that keep every row, the one with the lowest objective.
    double best = std::numeric_limits<double>::infinity();
    // Whether the plan keeps every row.
    const auto consider = [&](const CellPlan& plan) {
        if (plan.empty()) return false;
        std::vector<double> v = plan_values(in, cm, plan);
        if (cm.model.violation(v) > 1e-7) return false;
        const double objective = cm.model.objective_at(v);
        if (objective < best) {
            best = objective;
            result.values = std::move(v);
        }
        return true;
    };

    // Buying price per GRP of an average cell: the unit in which a missing
    // GRP is priced when the plan falls short of the GRP target.
    double buy_sum = 0, grp_sum = 0;
    for (int i = 0; i < in.S; ++i)
        for (int k = 0; k < in.K; ++k) {
            buy_sum += cm.rules.prices.buy(i, k);
            grp_sum += in.grp[static_cast<std::size_t>(i)];
        }
    const double per_grp = grp_sum > 0 ? buy_sum / grp_sum : 0.0;

    // Cheapest first: without and with pacing of the spots, then with a
    // growing price on missing GRPs; the first plan that keeps every row is
    // where the first search starts (or else the last one tried).
    CellPlan greedy;
    bool kept = false;
    const double weights[] = {0.0, 1.0, 4.0, 16.0};
    for (double w : weights) {
        if (kept || (w > 0 && !in.has_grp_target)) break;
        for (const bool pace : {false, true}) {
            Greedy g(in, cm, w * per_grp, pace);
            g.run();
            greedy = g.plan();
            kept = consider(greedy);
            if (kept) break;
        }
    }
    // The first search may take half the time: the relaxation comes next.
    const Clock::time_point halfway =
        deadline == Clock::time_point::max() ? deadline : began + (deadline - began) / 2;
    consider(improve_plan(in, cm, greedy, moves, kGreedyHeat, halfway));

    // The second search starts from the rounded relaxation, whose optimum
    // also bounds every plan's objective from below. The relaxation is not
    // cut short: the solver would have to solve it first all the same, and
    // starts from its basis.
    if (const std::optional<std::vector<double>> relaxed = cm.model.relaxation()) {
        result.bound = cm.model.objective_at(*relaxed);
        consider(improve_plan(in, cm, rounded_plan(in, cm, *relaxed), moves, kRoundedHeat, deadline));
    }
    return result;
}

}  // namespace sp
