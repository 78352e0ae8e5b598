// A plan by counts. Every term of the objective but the day-to-day
// differences depends only on how often each spot airs in each show: the
// buying cost, the GRPs and TRPs, the prime-time deviation and the largest
// GRP total of one show. The count model decides those counts per show, spot
// and week, with the budget, spot and weekly bands, the affinity and the GRP
// floor as the channel has them, and with each show's airings bounded by
// what its days and the three-day limit leave. It has a variable where the
// channel model has one per day, so the solver's search does not wade
// through plans that differ only in which day of a week a spot airs. The
// channel model then places the counts on days, each show's and spot's total
// held, and plans the daily counts.
//
// The count model is looser than the channel's (it knows the three-day
// limit only within a week and a few weeks together), so its counts may
// have no placement; then there is no plan.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "optimizer/optimizer.h"
#include "optimizer/start_data.h"

namespace sp {

// A dynamic programme over the campaign's days, its state the airings on
// the last two days.
int most_airings(const ChannelRules& r, int i, const std::vector<int>& days, unsigned spots) {
    const int D = r.day_count;
    std::vector<unsigned char> among(static_cast<std::size_t>(D), 0);
    for (int j : days) among[static_cast<std::size_t>(j)] = 1;
    const bool windows = D >= 3;
    const int limit = static_cast<int>(std::floor(r.most_in_3_days + 1e-9));
    constexpr int kNone = -1;
    // best[state]: the most airings so far, state = aired two days ago * 2 + aired yesterday.
    int best[4] = {0, kNone, kNone, kNone};
    int preselected_among = 0;
    for (int j = 0; j < D; ++j) {
        const int pre = r.preselected[static_cast<std::size_t>(i * D + j)];
        const bool counted_pre = pre >= 0 && among[static_cast<std::size_t>(j)] && ((spots >> pre) & 1U);
        preselected_among += counted_pre ? 1 : 0;
        bool may_air = pre >= 0;
        if (pre < 0 && among[static_cast<std::size_t>(j)])
            for (int k = 0; k < r.spot_count && !may_air; ++k)
                may_air = ((spots >> k) & 1U) && r.allowed[r.cell(i, j, k)] != 0;
        const int gain = pre >= 0 ? (counted_pre ? 1 : 0) : 1;
        int next[4] = {kNone, kNone, kNone, kNone};
        for (int state = 0; state < 4; ++state) {
            if (best[state] == kNone) continue;
            const int two_ago = state >> 1, yesterday = state & 1;
            for (int today = 0; today <= 1; ++today) {
                if (today == 0 && pre >= 0) continue;  // a preselected cell airs
                if (today == 1 && !may_air) continue;
                // The window of the last three days closes today.
                if (windows && j >= 2 && two_ago + yesterday + today > limit) continue;
                int& to = next[(yesterday << 1) | today];
                to = std::max(to, best[state] + (today == 1 ? gain : 0));
            }
        }
        std::copy(next, next + 4, best);
    }
    const int most = *std::max_element(best, best + 4);
    return most == kNone ? preselected_among : most;
}

namespace {

// Up to this many spots, every group of them gets its row; beyond, the
// spots one by one and all together.
constexpr int kMostGroupedSpots = 6;
constexpr int kMostSpots = 31;

// The days of each listed week with days, then the days of no listed week.
std::vector<std::vector<int>> periods_of(const ChannelRules& r) {
    std::vector<std::vector<int>> periods;
    for (const ChannelRules::Week& w : r.weeks) periods.push_back(w.days);
    std::vector<int> unlisted;
    for (int j = 0; j < r.day_count; ++j)
        if (r.week_of_day[static_cast<std::size_t>(j)] < 0) unlisted.push_back(j);
    if (!unlisted.empty()) periods.push_back(std::move(unlisted));
    for (auto& days : periods) std::sort(days.begin(), days.end());
    return periods;
}

// The count model of a channel, with the handles its solve and its
// placement need.
struct CountModel {
    milp::Model model;
    std::vector<std::vector<int>> periods;
    int P = 0;
    std::vector<milp::Var> n;  // [(i * K + k) * P + p]: airings of spot k in show i in period p
    milp::Var pt_diff, max_grps;
};

// Empty when the channel has more spots than the groups can hold.
std::optional<CountModel> build_count_model(const ChannelModel& cm) {
    const ChannelRules& r = cm.rules;
    const int S = r.show_count, K = r.spot_count;
    // The groups of spots are bits of one word.
    if (K > kMostSpots) return std::nullopt;
    const std::vector<std::vector<int>> periods = periods_of(r);
    const int P = static_cast<int>(periods.size());
    std::vector<int> all_days(static_cast<std::size_t>(r.day_count));
    for (int j = 0; j < r.day_count; ++j) all_days[static_cast<std::size_t>(j)] = j;

    const unsigned every = (1U << K) - 1U;
    std::vector<unsigned> groups;
    for (unsigned spots = 1; spots <= every && K <= kMostGroupedSpots; ++spots) groups.push_back(spots);
    if (groups.empty()) {
        for (int k = 0; k < K; ++k) groups.push_back(1U << k);
        groups.push_back(every);
    }

    CountModel built{milp::Model(cm.model.name() + "-counts"), periods, P, {}, {}, {}};
    milp::Model& counts = built.model;
    std::vector<milp::Var>& n = built.n;
    n.resize(static_cast<std::size_t>(S * K * P));
    const auto at = [&](int i, int k, int p) -> milp::Var& {
        return n[static_cast<std::size_t>((i * K + k) * P + p)];
    };
    milp::LinExpr selling, buying, grp, affinity, pt;
    std::vector<milp::LinExpr> spot_selling(static_cast<std::size_t>(K)), period_selling(static_cast<std::size_t>(P));
    const milp::Var pt_diff = built.pt_diff = counts.add_var("pt_grps_diff", milp::VarType::Continuous, 0.0, milp::kInf);
    const milp::Var max_grps = built.max_grps =
        counts.add_var("max_grps_per_show", milp::VarType::Continuous, 0.0, milp::kInf);
    for (int i = 0; i < S; ++i) {
        const std::size_t si = static_cast<std::size_t>(i);
        for (int p = 0; p < P; ++p)
            for (int k = 0; k < K; ++k) {
                int preselected = 0;
                for (int j : periods[static_cast<std::size_t>(p)])
                    if (r.preselected[static_cast<std::size_t>(i * r.day_count + j)] == k) ++preselected;
                const int most = std::max(preselected, most_airings(r, i, periods[static_cast<std::size_t>(p)], 1U << k));
                milp::Var v = at(i, k, p) = counts.add_var("n_" + std::to_string(i) + "_" + std::to_string(k) + "_" +
                                                               std::to_string(p),
                                                           milp::VarType::Integer, preselected, most);
                const double sell = r.prices.sell(i, k);
                selling.add(v, sell);
                buying.add(v, r.prices.buying[static_cast<std::size_t>(i * K + k)]);
                spot_selling[static_cast<std::size_t>(k)].add(v, sell);
                period_selling[static_cast<std::size_t>(p)].add(v, sell);
                grp.add(v, r.grp[si]);
                affinity.add(v, r.aff_coef[si]);
                pt.add(v, r.pt_coef[si]);
            }
        // Every group of spots, over the whole campaign and over one to three
        // periods side by side (which share the three-day windows across their
        // borders), airs at most as often as their days allow.
        for (const unsigned spots : groups) {
            const auto total = [&](int from, int to) {
                milp::LinExpr e;
                for (int p = from; p < to; ++p)
                    for (int k = 0; k < K; ++k)
                        if ((spots >> k) & 1U) e.add(at(i, k, p), 1.0);
                return e;
            };
            counts.add_le(total(0, P), most_airings(r, i, all_days, spots));
            if (spots != every) continue;
            for (int p = 0; p < P; ++p) {
                std::vector<int> days;
                for (int q = p; q < std::min(P, p + 3); ++q) {
                    const auto& more = periods[static_cast<std::size_t>(q)];
                    days.insert(days.end(), more.begin(), more.end());
                    std::vector<int> sorted = days;
                    std::sort(sorted.begin(), sorted.end());
                    counts.add_le(total(p, q + 1), most_airings(r, i, sorted, spots));
                }
            }
        }
        milp::LinExpr show_grps;
        for (int p = 0; p < P; ++p)
            for (int k = 0; k < K; ++k) show_grps.add(at(i, k, p), r.grp[si]);
        counts.add_le(show_grps, max_grps);
    }
    counts.add_ge(selling, r.budget_lo);
    counts.add_le(selling, r.budget_hi);
    for (int k = 0; k < K; ++k) counts.add_le(spot_selling[static_cast<std::size_t>(k)], r.spot_cap[static_cast<std::size_t>(k)]);
    for (std::size_t w = 0; w < r.weeks.size(); ++w) {
        if (r.weeks[w].dark) continue;  // no cell of its days is allowed
        counts.add_ge(period_selling[w], r.weeks[w].lo);
        counts.add_le(period_selling[w], r.weeks[w].hi);
    }
    counts.add_ge(affinity, 0.0);
    if (r.grp_floor) counts.add_ge(grp, *r.grp_floor);
    counts.add_le(pt, pt_diff);
    milp::LinExpr minus_pt;
    minus_pt.add(pt, -1.0);
    counts.add_le(minus_pt, pt_diff);
    milp::LinExpr objective = buying;
    objective.add(pt_diff, ChannelRules::kPtDeviationWeight);
    objective.add(max_grps, ChannelRules::kMaxShowGrpWeight);
    counts.set_objective(objective);
    return built;
}

// The count model's values at a plan of the channel (empty for values of
// another length).
std::vector<double> counts_of_plan(const ChannelModel& cm, const CountModel& built, const std::vector<double>& plan) {
    const ChannelRules& r = cm.rules;
    const int S = r.show_count, K = r.spot_count, P = built.P;
    if (plan.size() != cm.model.var_count()) return {};
    std::vector<double> values(built.model.var_count(), 0.0);
    double pt_at = 0, largest = 0;
    for (int i = 0; i < S; ++i) {
        double airings = 0;
        for (int p = 0; p < P; ++p)
            for (int k = 0; k < K; ++k) {
                double aired = 0;
                for (int j : built.periods[static_cast<std::size_t>(p)]) aired += std::nearbyint(plan[r.cell(i, j, k)]);
                values[static_cast<std::size_t>(built.n[static_cast<std::size_t>((i * K + k) * P + p)].index)] = aired;
                airings += aired;
            }
        pt_at += airings * r.pt_coef[static_cast<std::size_t>(i)];
        largest = std::max(largest, airings * r.grp[static_cast<std::size_t>(i)]);
    }
    values[static_cast<std::size_t>(built.pt_diff.index)] = std::fabs(pt_at);
    values[static_cast<std::size_t>(built.max_grps.index)] = largest;
    return values;
}

}  // namespace

std::vector<double> plan_by_counts(const ChannelModel& cm, const CountsOptions& options) {
    const ChannelRules& r = cm.rules;
    const int S = r.show_count, K = r.spot_count;
    std::optional<CountModel> built = build_count_model(cm);
    if (!built) return {};
    milp::Model& counts = built->model;
    const int P = built->P;
    const auto at = [&](int i, int k, int p) { return built->n[static_cast<std::size_t>((i * K + k) * P + p)]; };

    milp::SolveOptions solve;
    if (options.start) solve.start = counts_of_plan(cm, *built, *options.start);
    solve.relative_gap = options.relative_gap;
    solve.threads = options.threads;
    solve.isolated = true;
    // In slices, each from the best counts so far, for as long as a slice
    // finds better ones.
    const auto counting = std::chrono::steady_clock::now();
    const double start_objective = solve.start.empty() ? milp::kInf : counts.objective_at(solve.start);
    milp::SolveResult chosen;
    while (true) {
        const double left =
            options.seconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - counting).count();
        if (left < 0.05) break;
        solve.time_limit_seconds = std::min(left, options.slice_seconds);
        milp::SolveResult slice = counts.solve_apart(solve);
        if (slice.values.size() != counts.var_count()) break;
        const double objective = counts.objective_at(slice.values);
        const bool better = solve.start.empty() || objective < better_than(counts.objective_at(solve.start));
        if (chosen.values.empty() || objective < counts.objective_at(chosen.values)) chosen = slice;
        if (!better || slice.status == milp::Status::Optimal) break;
        solve.start = std::move(slice.values);
    }
    if (chosen.values.size() != counts.var_count()) return {};
    // Counts hardly better than the start's are not worth their placement.
    if (std::isfinite(start_objective) && options.least_gain > 0 &&
        counts.objective_at(chosen.values) > start_objective - options.least_gain * std::fabs(start_objective))
        return {};

    // The placement: the channel's model with every show's and spot's total
    // held. When those have no placement, only every show's total is.
    const auto began = std::chrono::steady_clock::now();
    for (const bool by_spot : {true, false}) {
        milp::Model place = cm.model;
        for (int i = 0; i < S; ++i) {
            double show_total = 0;
            milp::LinExpr show_airings;
            for (int k = 0; k < K; ++k) {
                double total = 0;
                for (int p = 0; p < P; ++p)
                    total += std::nearbyint(chosen.values[static_cast<std::size_t>(at(i, k, p).index)]);
                milp::LinExpr airings;
                for (int j = 0; j < r.day_count; ++j)
                    if (r.allowed[r.cell(i, j, k)] != 0) airings.add(cm.x(i, j, k), 1.0);
                if (by_spot && !airings.terms().empty()) place.add_eq(airings, total);
                show_total += total;
                show_airings.add(airings);
            }
            if (!by_spot && !show_airings.terms().empty()) place.add_eq(show_airings, show_total);
        }
        milp::SolveOptions placing;
        placing.time_limit_seconds =
            options.place_seconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (placing.time_limit_seconds < 0.05) break;
        placing.relative_gap = options.relative_gap;
        placing.threads = options.threads;
        placing.isolated = true;
        const milp::SolveResult placed = place.solve_apart(placing);
        if (keeps_every_row(cm, placed.values)) return placed.values;
        if (placed.status != milp::Status::Infeasible) break;
    }
    return {};
}

}  // namespace sp
