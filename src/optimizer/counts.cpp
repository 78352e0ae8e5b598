// A plan by counts. Every term of the objective but the day-to-day
// differences depends only on how often each spot airs in each show: the
// buying cost, the GRPs and TRPs, the prime-time deviation and the largest
// GRP total of one show. The count model decides those counts per show, spot
// and week, with the budget, spot and weekly bands, the affinity and the GRP
// floor as the channel has them, and with each show's airings bounded by
// what its days and the three-day limit leave. It has a variable where the
// channel model has one per day, so the solver's search does not wade
// through plans that differ only in which day of a week a spot airs.
//
// The count model is looser than the channel's (it knows the three-day
// limit only within a week and a few weeks together), so its counts may
// have no placement. From a plan, the counts change only where each show
// whose counts change can still be placed on its days: a search over that
// show's days alone decides it (every row of the channel but the three-day
// limit, the cells and the daily counts depends only on the counts), and
// the plan keeps every other show's days. Without a plan, the channel model
// places the counts on days, each show's and spot's total held, and plans
// the daily counts; when they have no placement there is no plan.
//
// Where the budget, the spot caps, the weekly bands and the GRP floor all
// bind, the solver's search over the counts seldom finds a better plan
// from the start's counts: each step must fit the little room the rows
// leave. A local search over the counts goes first, with steps of one
// airing more or fewer in up to three places at once.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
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
// Counts are taken as keeping the rows within this.
constexpr double kCountsTolerance = 1e-6;
// The local search over the counts ends after this many kicks in a row
// without better counts.
constexpr int kLocalPatience = 200;
constexpr std::uint64_t kLocalSeed = 1;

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
    // Every row over the counts alone (all but the prime-time deviation's
    // and the largest GRP total's): lo <= sum of coef * n[slot] <= hi.
    struct Row {
        std::vector<std::pair<int, double>> terms;  // (slot in n, coefficient)
        double lo = -milp::kInf, hi = milp::kInf;
    };
    std::vector<Row> rows;
    std::vector<double> lower, upper;  // per slot in n: its bounds
};

// How often show i airs in all, over its spots and periods.
milp::LinExpr airings_in_all(const CountModel& built, int i, int spot_count) {
    milp::LinExpr total;
    for (int k = 0; k < spot_count; ++k)
        for (int p = 0; p < built.P; ++p)
            total.add(built.n[static_cast<std::size_t>((i * spot_count + k) * built.P + p)], 1.0);
    return total;
}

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

    CountModel built{milp::Model(cm.model.name() + "-counts"), periods, P, {}, {}, {}, {}, {}, {}};
    milp::Model& counts = built.model;
    std::vector<milp::Var>& n = built.n;
    n.resize(static_cast<std::size_t>(S * K * P));
    built.lower.resize(n.size());
    built.upper.resize(n.size());
    std::vector<int> slot_of;  // per variable of the count model: its slot in n
    const auto rule = [&](const milp::LinExpr& e, double lo, double hi) {
        if (lo > -milp::kInf) counts.add_ge(e, lo);
        if (hi < milp::kInf) counts.add_le(e, hi);
        CountModel::Row row;
        row.lo = lo;
        row.hi = hi;
        for (const auto& [index, coef] : e.terms()) row.terms.emplace_back(slot_of[static_cast<std::size_t>(index)], coef);
        built.rows.push_back(std::move(row));
    };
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
                const std::size_t slot = static_cast<std::size_t>((i * K + k) * P + p);
                built.lower[slot] = preselected;
                built.upper[slot] = most;
                slot_of.resize(std::max(slot_of.size(), static_cast<std::size_t>(v.index) + 1), -1);
                slot_of[static_cast<std::size_t>(v.index)] = static_cast<int>(slot);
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
        // borders), airs at most as often as their days allow. Where the
        // spots are few enough to be grouped, every group gets the rows of
        // the periods too, as far as they bound more than the group's own
        // counts and all the spots together do: without them, most counts
        // the solver chose had no placement.
        const auto total = [&](unsigned spots, int from, int to) {
            milp::LinExpr e;
            for (int p = from; p < to; ++p)
                for (int k = 0; k < K; ++k)
                    if ((spots >> k) & 1U) e.add(at(i, k, p), 1.0);
            return e;
        };
        const auto most_of = [&](unsigned spots, int from, int to) {
            double sum = 0;
            for (int p = from; p < to; ++p)
                for (int k = 0; k < K; ++k)
                    if ((spots >> k) & 1U) sum += built.upper[static_cast<std::size_t>((i * K + k) * P + p)];
            return sum;
        };
        for (const unsigned spots : groups) rule(total(spots, 0, P), -milp::kInf, most_airings(r, i, all_days, spots));
        for (int p = 0; p < P; ++p) {
            std::vector<int> days;
            for (int q = p; q < std::min(P, p + 3); ++q) {
                const auto& more = periods[static_cast<std::size_t>(q)];
                days.insert(days.end(), more.begin(), more.end());
                std::vector<int> sorted = days;
                std::sort(sorted.begin(), sorted.end());
                const int all = most_airings(r, i, sorted, every);
                rule(total(every, p, q + 1), -milp::kInf, all);
                if (K > kMostGroupedSpots) continue;
                for (const unsigned spots : groups) {
                    const bool single = (spots & (spots - 1U)) == 0;
                    if (spots == every || (single && q == p)) continue;  // a single count has its own bounds
                    const int most = most_airings(r, i, sorted, spots);
                    if (most < all && most < most_of(spots, p, q + 1)) rule(total(spots, p, q + 1), -milp::kInf, most);
                }
            }
        }
        milp::LinExpr show_grps;
        for (int p = 0; p < P; ++p)
            for (int k = 0; k < K; ++k) show_grps.add(at(i, k, p), r.grp[si]);
        counts.add_le(show_grps, max_grps);
    }
    rule(selling, r.budget_lo, r.budget_hi);
    for (int k = 0; k < K; ++k) rule(spot_selling[static_cast<std::size_t>(k)], -milp::kInf, r.spot_cap[static_cast<std::size_t>(k)]);
    for (std::size_t w = 0; w < r.weeks.size(); ++w) {
        if (r.weeks[w].dark) continue;  // no cell of its days is allowed
        rule(period_selling[w], r.weeks[w].lo, r.weeks[w].hi);
    }
    rule(affinity, 0.0, milp::kInf);
    if (r.grp_floor) rule(grp, *r.grp_floor, milp::kInf);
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

// Whether show i's counts (as place_show takes them) have a placement.
using Placeable = std::function<bool(int i, const std::vector<int>& need)>;

// The local search over the counts. Its descent takes one airing more or
// fewer in one slot, one airing moved from one slot to another, and such a
// move that breaks a row, mended by one airing more or fewer in a third
// slot; each step when every row still holds and the objective falls,
// until no step lowers it. Then kicks: a few random moves that keep the
// rows whatever they cost, and the descent again from there; the best
// counts go on. With `placeable`, every state it keeps has a placement of
// each show's counts on its days.
class CountSearch {
public:
    CountSearch(const ChannelRules& r, const CountModel& m, const std::vector<double>& values,
                const Placeable* placeable = nullptr)
        : m_(m), placeable_(placeable), K_(r.spot_count), buying_(m.n.size()), pt_(m.n.size()), grp_(m.n.size()),
          show_(m.n.size()), columns_(m.n.size()), change_(m.rows.size(), 0.0) {
        const int K = r.spot_count, P = m.P;
        s_.x.resize(m.n.size());
        s_.activity.assign(m.rows.size(), 0.0);
        s_.show_grps.assign(static_cast<std::size_t>(r.show_count), 0.0);
        for (std::size_t q = 0; q < m.n.size(); ++q) {
            const int i = static_cast<int>(q) / (K * P), k = static_cast<int>(q) / P % K;
            const auto si = static_cast<std::size_t>(i);
            s_.x[q] = std::nearbyint(values[static_cast<std::size_t>(m.n[q].index)]);
            buying_[q] = r.prices.buying[static_cast<std::size_t>(i * K + k)];
            pt_[q] = r.pt_coef[si];
            grp_[q] = r.grp[si];
            show_[q] = i;
            s_.buy += buying_[q] * s_.x[q];
            s_.pt += pt_[q] * s_.x[q];
            s_.show_grps[si] += grp_[q] * s_.x[q];
            if (m.lower[q] < m.upper[q]) free_.push_back(static_cast<int>(q));
        }
        for (std::size_t row = 0; row < m.rows.size(); ++row)
            for (const auto& [q, coef] : m.rows[row].terms) {
                columns_[static_cast<std::size_t>(q)].emplace_back(static_cast<int>(row), coef);
                s_.activity[row] += coef * s_.x[static_cast<std::size_t>(q)];
            }
        rank_shows();
    }

    double objective() const { return objective_with({}); }

    // Until the deadline, or until `patience` kicks in a row bring nothing.
    void run(std::chrono::steady_clock::time_point deadline, std::uint64_t seed, int patience) {
        descend(deadline);
        State best = s_;
        double best_objective = objective();
        Rng rng(seed);
        for (int misses = 0; misses < patience && !free_.empty() && std::chrono::steady_clock::now() < deadline;) {
            kick(rng);
            descend(deadline);
            if (objective() < better_than(best_objective)) {
                best = s_;
                best_objective = objective();
                misses = 0;
            } else {
                s_ = best;
                ++misses;
            }
        }
        s_ = std::move(best);
    }

    // The count model's values: the counts, the deviation and the largest total.
    std::vector<double> values() const {
        std::vector<double> v(m_.model.var_count(), 0.0);
        for (std::size_t q = 0; q < s_.x.size(); ++q) v[static_cast<std::size_t>(m_.n[q].index)] = s_.x[q];
        v[static_cast<std::size_t>(m_.pt_diff.index)] = std::fabs(s_.pt);
        v[static_cast<std::size_t>(m_.max_grps.index)] = s_.ranked.empty() ? 0.0 : s_.ranked.front().first;
        return v;
    }

private:
    struct Step {
        int slot;
        int by;
    };
    using Steps = std::initializer_list<Step>;

    // What the steps change.
    struct State {
        std::vector<double> x;                       // per slot: the count
        std::vector<double> activity;                // per row
        std::vector<double> show_grps;               // per show
        std::vector<std::pair<double, int>> ranked;  // (GRP total, show), largest first
        double buy = 0, pt = 0;
    };

    // A kick is this many moves, each found in at most this many draws.
    static constexpr int kKickMoves = 3;
    static constexpr int kKickDraws = 200;

    void kick(Rng& rng) {
        for (int moves = 0, draws = 0; moves < kKickMoves && draws < kKickDraws; ++draws) {
            const int a = free_[rng.below(free_.size())], b = free_[rng.below(free_.size())];
            if (a != b && within_bounds({{a, 1}, {b, -1}}) && rows_hold({{a, 1}, {b, -1}}) && placed({{a, 1}, {b, -1}})) {
                apply({{a, 1}, {b, -1}});
                ++moves;
            }
        }
    }

    void descend(std::chrono::steady_clock::time_point deadline) {
        const auto late = [&] { return std::chrono::steady_clock::now() >= deadline; };
        bool moved = true;
        while (moved && !late()) {
            moved = false;
            for (const int a : free_)
                for (const int by : {1, -1}) moved = take({{a, by}}) || moved;
            for (std::size_t ia = 0; ia < free_.size() && !late(); ++ia)
                for (const int b : free_)
                    if (b != free_[ia]) moved = take({{free_[ia], 1}, {b, -1}}) || moved;
            if (moved) continue;
            // A move of two that would lower the objective but breaks a row:
            // the third airing is one of that row's.
            for (std::size_t ia = 0; ia < free_.size() && !late(); ++ia)
                for (std::size_t ib = 0; ib < free_.size(); ++ib) {
                    const int a = free_[ia], b = free_[ib];
                    if (b == a || !within_bounds({{a, 1}, {b, -1}}) ||
                        objective_with({{a, 1}, {b, -1}}) >= better_than(objective()))
                        continue;
                    const int broken = broken_row({{a, 1}, {b, -1}});
                    if (broken < 0) {
                        if (!placed({{a, 1}, {b, -1}})) continue;
                        apply({{a, 1}, {b, -1}});
                        moved = true;
                        continue;
                    }
                    const CountModel::Row& rule = m_.rows[static_cast<std::size_t>(broken)];
                    const bool over = s_.activity[static_cast<std::size_t>(broken)] + change_of(broken, {{a, 1}, {b, -1}}) > rule.hi;
                    for (const auto& [c, coef] : rule.terms) {
                        const int by = (coef > 0) == over ? -1 : 1;
                        if (c != a && c != b && take({{a, 1}, {b, -1}, {c, by}})) {
                            moved = true;
                            break;
                        }
                    }
                }
        }
    }

    // What the steps add to one row.
    double change_of(int row, Steps steps) const {
        double change = 0;
        for (const Step& s : steps)
            for (const auto& [r, coef] : columns_[static_cast<std::size_t>(s.slot)])
                if (r == row) change += coef * s.by;
        return change;
    }

    bool within_bounds(Steps steps) const {
        for (const Step& s : steps) {
            const auto q = static_cast<std::size_t>(s.slot);
            if (s_.x[q] + s.by < m_.lower[q] || s_.x[q] + s.by > m_.upper[q]) return false;
        }
        return true;
    }

    // The largest shows' GRP totals, more of them than a step touches, so
    // that the largest of the shows a step leaves alone is among them.
    void rank_shows() {
        constexpr std::size_t kRanked = 4;
        s_.ranked.clear();
        for (std::size_t i = 0; i < s_.show_grps.size(); ++i) {
            s_.ranked.emplace_back(s_.show_grps[i], static_cast<int>(i));
            std::sort(s_.ranked.begin(), s_.ranked.end(), std::greater<>());
            if (s_.ranked.size() > kRanked) s_.ranked.pop_back();
        }
    }

    double objective_with(Steps steps) const {
        double buy = s_.buy, pt = s_.pt, largest = 0;
        for (const Step& s : steps) {
            const auto q = static_cast<std::size_t>(s.slot);
            buy += buying_[q] * s.by;
            pt += pt_[q] * s.by;
        }
        const auto touched = [&](int show) {
            for (const Step& s : steps)
                if (show_[static_cast<std::size_t>(s.slot)] == show) return true;
            return false;
        };
        for (const auto& [grps, show] : s_.ranked)
            if (!touched(show)) {
                largest = grps;
                break;
            }
        for (const Step& s : steps) {
            const int show = show_[static_cast<std::size_t>(s.slot)];
            double grps = s_.show_grps[static_cast<std::size_t>(show)];
            for (const Step& t : steps)
                if (show_[static_cast<std::size_t>(t.slot)] == show) grps += grp_[static_cast<std::size_t>(t.slot)] * t.by;
            largest = std::max(largest, grps);
        }
        return ChannelRules::kBuyingCostWeight * buy + ChannelRules::kPtDeviationWeight * std::fabs(pt) +
               ChannelRules::kMaxShowGrpWeight * largest;
    }

    // -1 when every row the steps touch still holds after them, else the
    // broken row with the fewest terms.
    int broken_row(Steps steps) {
        for (const Step& s : steps)
            for (const auto& [row, coef] : columns_[static_cast<std::size_t>(s.slot)])
                change_[static_cast<std::size_t>(row)] += coef * s.by;
        int broken = -1;
        for (const Step& s : steps)
            for (const auto& [row, coef] : columns_[static_cast<std::size_t>(s.slot)]) {
                const auto u = static_cast<std::size_t>(row);
                if (change_[u] == 0.0) continue;
                const CountModel::Row& rule = m_.rows[u];
                const double value = s_.activity[u] + change_[u];
                const bool holds = value >= rule.lo - bound_margin(rule.lo) && value <= rule.hi + bound_margin(rule.hi);
                if (!holds && (broken < 0 || rule.terms.size() < m_.rows[static_cast<std::size_t>(broken)].terms.size()))
                    broken = row;
            }
        for (const Step& s : steps)
            for (const auto& [row, coef] : columns_[static_cast<std::size_t>(s.slot)]) change_[static_cast<std::size_t>(row)] = 0.0;
        return broken;
    }
    bool rows_hold(Steps steps) { return broken_row(steps) < 0; }

    bool take(Steps steps) {
        if (!within_bounds(steps) || objective_with(steps) >= better_than(objective()) || !rows_hold(steps) ||
            !placed(steps))
            return false;
        apply(steps);
        return true;
    }

    // Whether every show the steps touch has a placement after them.
    bool placed(Steps steps) {
        if (!placeable_) return true;
        const int width = K_ * m_.P;
        for (const Step& s : steps) {
            const int show = show_[static_cast<std::size_t>(s.slot)];
            bool seen = false;
            for (const Step& t : steps) {
                if (&t == &s) break;
                seen = seen || show_[static_cast<std::size_t>(t.slot)] == show;
            }
            if (seen) continue;
            std::vector<int> need(static_cast<std::size_t>(width));
            for (int q = 0; q < width; ++q) need[static_cast<std::size_t>(q)] = static_cast<int>(s_.x[static_cast<std::size_t>(show * width + q)]);
            for (const Step& t : steps)
                if (show_[static_cast<std::size_t>(t.slot)] == show) need[static_cast<std::size_t>(t.slot - show * width)] += t.by;
            std::string key = std::to_string(show) + ":";
            for (const int n : need) {
                key.push_back(static_cast<char>(n & 0xFF));
                key.push_back(static_cast<char>((n >> 8) & 0xFF));
            }
            auto known = placeable_seen_.find(key);
            if (known == placeable_seen_.end()) known = placeable_seen_.emplace(key, (*placeable_)(show, need)).first;
            if (!known->second) return false;
        }
        return true;
    }

    void apply(Steps steps) {
        for (const Step& s : steps) {
            const auto q = static_cast<std::size_t>(s.slot);
            s_.x[q] += s.by;
            for (const auto& [row, coef] : columns_[q]) s_.activity[static_cast<std::size_t>(row)] += coef * s.by;
            s_.buy += buying_[q] * s.by;
            s_.pt += pt_[q] * s.by;
            s_.show_grps[static_cast<std::size_t>(show_[q])] += grp_[q] * s.by;
        }
        rank_shows();
    }

    const CountModel& m_;
    const Placeable* placeable_;
    int K_;
    std::unordered_map<std::string, bool> placeable_seen_;  // (show, counts): whether they have a placement
    std::vector<double> buying_, pt_, grp_;                     // per slot: of one airing
    std::vector<int> show_;                                     // per slot
    std::vector<int> free_;                                     // the slots whose bounds leave a choice
    std::vector<std::vector<std::pair<int, double>>> columns_;  // per slot: (row, coefficient)
    std::vector<double> change_;                                // per row, scratch: zero between steps
    State s_;
};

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

// Per day its period in the count model, or empty when a day lies in two.
std::vector<int> period_of_days(const ChannelRules& r, const CountModel& built) {
    std::vector<int> of(static_cast<std::size_t>(r.day_count), -1);
    for (int p = 0; p < built.P; ++p)
        for (int j : built.periods[static_cast<std::size_t>(p)]) {
            if (of[static_cast<std::size_t>(j)] >= 0) return {};
            of[static_cast<std::size_t>(j)] = p;
        }
    return of;
}

// Show i's counts in `values`, as place_show takes them.
std::vector<int> need_of(const ChannelRules& r, const CountModel& built, const std::vector<double>& values, int i) {
    const int K = r.spot_count, P = built.P;
    std::vector<int> need(static_cast<std::size_t>(K * P));
    for (int k = 0; k < K; ++k)
        for (int p = 0; p < P; ++p)
            need[static_cast<std::size_t>(k * P + p)] = static_cast<int>(
                std::nearbyint(values[static_cast<std::size_t>(built.n[static_cast<std::size_t>((i * K + k) * P + p)].index)]));
    return need;
}

// Rounds the counts in `values` and sets the deviation and the largest
// show total from them.
void settle(const ChannelRules& r, const CountModel& built, std::vector<double>& values) {
    const int S = r.show_count, K = r.spot_count, P = built.P;
    double pt = 0, largest = 0;
    for (int i = 0; i < S; ++i) {
        double airings = 0;
        for (int q = 0; q < K * P; ++q) {
            double& n = values[static_cast<std::size_t>(built.n[static_cast<std::size_t>(i * K * P + q)].index)];
            n = std::nearbyint(n);
            airings += n;
        }
        pt += airings * r.pt_coef[static_cast<std::size_t>(i)];
        largest = std::max(largest, airings * r.grp[static_cast<std::size_t>(i)]);
    }
    values[static_cast<std::size_t>(built.pt_diff.index)] = std::fabs(pt);
    values[static_cast<std::size_t>(built.max_grps.index)] = largest;
}

}  // namespace

std::optional<CountRelaxation> relax_counts(const ChannelModel& cm, double seconds) {
    const ChannelRules& r = cm.rules;
    const int S = r.show_count, K = r.spot_count;
    std::optional<CountModel> built = build_count_model(cm);
    if (!built) return std::nullopt;
    const std::optional<std::vector<double>> relaxed = built->model.relaxation(seconds);
    if (!relaxed) return std::nullopt;
    CountRelaxation out;
    out.bound = built->model.objective_at(*relaxed);
    out.cells.assign(cm.model.var_count(), 0.0);
    const int P = built->P;
    for (int i = 0; i < S; ++i)
        for (int k = 0; k < K; ++k)
            for (int p = 0; p < P; ++p) {
                const double n = (*relaxed)[static_cast<std::size_t>(built->n[static_cast<std::size_t>((i * K + k) * P + p)].index)];
                if (n <= 0) continue;
                const std::vector<int>& period = built->periods[static_cast<std::size_t>(p)];
                int allowed = 0;
                for (int j : period) allowed += r.allowed[r.cell(i, j, k)] != 0 ? 1 : 0;
                if (allowed == 0) continue;
                for (int j : period)
                    if (r.allowed[r.cell(i, j, k)] != 0) out.cells[cm.cell(i, j, k)] = n / allowed;
            }
    out.cells[static_cast<std::size_t>(cm.max_grps_per_show.index)] =
        (*relaxed)[static_cast<std::size_t>(built->max_grps.index)];
    return out;
}

std::optional<CountBound> bound_by_counts(const ChannelModel& cm, const std::vector<double>* plan, double seconds,
                                          int threads) {
    std::optional<CountModel> built = build_count_model(cm);
    if (!built) return std::nullopt;
    milp::SolveOptions solve;
    solve.time_limit_seconds = seconds;
    solve.threads = threads;
    solve.isolated = true;
    solve.preprocess = true;
    if (plan) solve.start = counts_of_plan(cm, *built, *plan);
    const milp::SolveResult counted = built->model.solve_apart(solve);
    if (!counted.stats.best_bound) return std::nullopt;
    CountBound out;
    out.bound = *counted.stats.best_bound;
    if (counted.values.size() == built->model.var_count()) out.best = built->model.objective_at(counted.values);
    return out;
}

std::vector<double> plan_by_counts(const ChannelModel& cm, const CountsOptions& options) {
    const ChannelRules& r = cm.rules;
    const int S = r.show_count, K = r.spot_count;
    std::optional<CountModel> built = build_count_model(cm);
    if (!built) return {};
    milp::Model& counts = built->model;
    const int P = built->P;
    const auto at = [&](int i, int k, int p) { return built->n[static_cast<std::size_t>((i * K + k) * P + p)]; };

    for (const auto& [i, airings] : options.held_totals)
        counts.add_eq(airings_in_all(*built, i, K), static_cast<double>(airings));
    milp::SolveOptions solve;
    const std::vector<double> start_counts = options.start ? counts_of_plan(cm, *built, *options.start) : std::vector<double>{};
    solve.start = start_counts;
    solve.relative_gap = options.relative_gap;
    solve.threads = options.threads;
    solve.isolated = true;
    // Strong branching on each count the search meets first holds a
    // one-thread search to a few hundred nodes in its slice, short of the
    // counts that mend a channel stuck where its floors bind.
    solve.trust_pseudo_costs_at_once = true;
    const auto counting = std::chrono::steady_clock::now();
    const double start_objective = solve.start.empty() ? milp::kInf : counts.objective_at(solve.start);
    // With totals held, the start's counts break those rows: only counts
    // that cost less than the start's are worth the search.
    if (!options.held_totals.empty() && std::isfinite(start_objective)) solve.cutoff = better_than(start_objective);
    std::vector<double> chosen;  // the best counts so far
    // From a plan, the local search keeps to counts that have a placement.
    const std::vector<int> period_of_day = period_of_days(r, *built);
    const Placeable placeable = [&](int i, const std::vector<int>& need) {
        return !place_show(r, i, period_of_day, P, need).empty();
    };
    const bool placing = options.start && !period_of_day.empty();
    if (!solve.start.empty() && counts.violation(solve.start) <= kCountsTolerance) {
        CountSearch local(r, *built, solve.start, placing ? &placeable : nullptr);
        // The deadline, or none for time enough to finish.
        auto deadline = std::chrono::steady_clock::time_point::max();
        if (options.local_seconds < 1e6)
            deadline = counting + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(std::max(0.0, options.local_seconds)));
        local.run(deadline, kLocalSeed, kLocalPatience);
        std::vector<double> found = local.values();
        if (counts.violation(found) <= kCountsTolerance && counts.objective_at(found) < better_than(start_objective)) {
            solve.start = found;
            chosen = std::move(found);
        }
    }
    // From a plan, every count kept has a placement: the plan's own days
    // hold its counts, and new counts are kept only where every show whose
    // counts changed can be placed near its days before. The local
    // search's counts go first, then the solver's, in slices, each from the
    // best counts so far, for as long as a slice finds better ones.
    if (placing && std::isfinite(start_objective) && counts.violation(start_counts) <= kCountsTolerance) {
        const auto D = static_cast<std::ptrdiff_t>(r.day_count);
        std::vector<double> current = start_counts;
        double objective = start_objective;
        CellPlan cells = cells_of_plan(r, *options.start);
        const auto days_of = [&](int i) {
            return std::vector<int>(cells.begin() + i * D, cells.begin() + (i + 1) * D);
        };
        // The count model's rows over one to three periods leave out how
        // a show's airings at the end of one period limit those at the
        // start of the next (a spot allowed on few days of a period can
        // force the last days of it): counts may pass every row and have no
        // placement. The channel's model then plans the shows without one
        // again, whole, every other show held at its new days (in the time
        // of a placement); the plan is kept when its counts still cost less.
        const auto replan_unplaced = [&](const std::vector<std::pair<int, std::vector<int>>>& placed,
                                         const std::vector<int>& unplaced) {
            CellPlan trial = cells;
            for (const auto& [i, on] : placed) std::copy(on.begin(), on.end(), trial.begin() + i * D);
            const std::vector<double> held = plan_values(cm, trial);
            std::vector<bool> loose(static_cast<std::size_t>(S), false);
            for (const int i : unplaced) loose[static_cast<std::size_t>(i)] = true;
            milp::SolveOptions again;
            again.fixed.assign(cm.model.var_count(), std::numeric_limits<double>::quiet_NaN());
            for (int i = 0; i < S; ++i)
                if (!loose[static_cast<std::size_t>(i)])
                    for (int j = 0; j < r.day_count; ++j)
                        for (int k = 0; k < K; ++k) again.fixed[cm.cell(i, j, k)] = held[cm.cell(i, j, k)];
            again.time_limit_seconds = options.place_seconds;
            again.relative_gap = options.relative_gap;
            again.threads = options.threads;
            again.isolated = true;
            const milp::SolveResult replanned = cm.model.solve_apart(again);
            if (!keeps_every_row(cm, replanned.values)) return false;
            std::vector<double> recounted = counts_of_plan(cm, *built, replanned.values);
            const double recounted_objective = counts.objective_at(recounted);
            if (recounted_objective >= better_than(objective)) return false;
            cells = cells_of_plan(r, replanned.values);
            current = std::move(recounted);
            objective = recounted_objective;
            return true;
        };
        // Better counts are kept when every changed show can be placed, or
        // planned again; the shows that could not be are returned (empty:
        // kept, or not better).
        const auto take = [&](std::vector<double> found) {
            settle(r, *built, found);
            const double found_objective = counts.objective_at(found);
            if (counts.violation(found) > kCountsTolerance || found_objective >= better_than(objective))
                return std::vector<int>{};
            std::vector<std::pair<int, std::vector<int>>> placed;
            std::vector<int> unplaced;
            for (int i = 0; i < S; ++i) {
                const std::vector<int> need = need_of(r, *built, found, i);
                if (need == need_of(r, *built, current, i)) continue;
                const std::vector<int> hint = days_of(i);
                std::vector<int> on = place_show(r, i, period_of_day, P, need, &hint);
                if (on.empty())
                    unplaced.push_back(i);
                else
                    placed.emplace_back(i, std::move(on));
            }
            if (!unplaced.empty()) return replan_unplaced(placed, unplaced) ? std::vector<int>{} : unplaced;
            for (const auto& [i, on] : placed) std::copy(on.begin(), on.end(), cells.begin() + i * D);
            current = std::move(found);
            objective = found_objective;
            return unplaced;
        };
        if (!chosen.empty()) take(chosen);
        solve.start = current;
        // With a plan to start from, the solver's preprocessing finds better
        // counts where its search alone, inside the same time, finds none.
        solve.preprocess = true;
        // The local search's counts lie where no single step helps, and the
        // solver's heuristics around them seldom find better ones; around
        // the plan's own counts they may, after some seconds. So the first
        // slice starts from the plan's counts (without a bar when the local
        // search moved them) and may take two slices' time; the next start
        // from the best counts so far.
        bool first = true;
        while (true) {
            const double left =
                options.seconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - counting).count();
            if (left < 0.05) break;
            const bool beside_local = first && !chosen.empty();
            solve.time_limit_seconds = std::min(left, (first ? 2.0 : 1.0) * options.slice_seconds);
            if (beside_local) {
                solve.start = start_counts;
                solve.cutoff.reset();
            } else {
                solve.cutoff = better_than(objective);
            }
            first = false;
            milp::SolveResult slice = counts.solve_apart(solve);
            if (slice.values.size() != counts.var_count()) {
                if (beside_local) continue;
                break;
            }
            const double before = objective;
            const std::vector<int> unplaced = take(std::move(slice.values));
            if (unplaced.empty() && !beside_local && (objective == before || slice.status == milp::Status::Optimal))
                break;
            // A show whose new counts have no placement keeps its counts in
            // the slices that follow; the counts so far still keep every row.
            if (!unplaced.empty()) {
                if (solve.fixed.empty())
                    solve.fixed.assign(counts.var_count(), std::numeric_limits<double>::quiet_NaN());
                for (const int i : unplaced)
                    for (int k = 0; k < K; ++k)
                        for (int p = 0; p < P; ++p) {
                            const auto v = static_cast<std::size_t>(at(i, k, p).index);
                            solve.fixed[v] = current[v];
                        }
            }
            solve.start = current;
        }
        if (options.least_gain > 0 && objective > start_objective - options.least_gain * std::fabs(start_objective))
            return {};
        // The placement kept each show's days near the plan's; the daily
        // counts are evened out again.
        balance_days(cm, period_of_day, cells);
        std::vector<double> plan = plan_values(cm, cells);
        if (keeps_every_row(cm, plan)) return plan;
        return {};
    }
    // Then the solver, in slices, each from the best counts so far, for as
    // long as a slice finds better ones.
    while (true) {
        const double left =
            options.seconds - std::chrono::duration<double>(std::chrono::steady_clock::now() - counting).count();
        if (left < 0.05) break;
        solve.time_limit_seconds = std::min(left, options.slice_seconds);
        milp::SolveResult slice = counts.solve_apart(solve);
        if (slice.values.size() != counts.var_count()) break;
        const double objective = counts.objective_at(slice.values);
        const bool better = solve.start.empty() || objective < better_than(counts.objective_at(solve.start));
        if (chosen.empty() || objective < counts.objective_at(chosen)) chosen = slice.values;
        if (!better || slice.status == milp::Status::Optimal) break;
        solve.start = std::move(slice.values);
    }
    if (chosen.size() != counts.var_count()) return {};
    // Counts hardly better than the start's are not worth their placement.
    if (std::isfinite(start_objective) && options.least_gain > 0 &&
        counts.objective_at(chosen) > start_objective - options.least_gain * std::fabs(start_objective))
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
                    total += std::nearbyint(chosen[static_cast<std::size_t>(at(i, k, p).index)]);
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

namespace {

// The dearest shows are those whose cheapest airing costs most: this many,
// and at most a third of the shows, so that the others can make room for a
// move in the budget rows.
constexpr int kDearShows = 16;

}  // namespace

std::vector<double> plan_by_moved_totals(const ChannelModel& cm, const MovedTotalsOptions& options) {
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    const auto spent = [&] { return std::chrono::duration<double>(Clock::now() - began).count(); };
    const ChannelRules& r = cm.rules;
    const int S = r.show_count, K = r.spot_count;
    if (!options.start || !keeps_every_row(cm, *options.start)) return {};
    std::optional<CountModel> built = build_count_model(cm);
    if (!built) return {};
    const std::vector<double> start_counts = counts_of_plan(cm, *built, *options.start);
    const double start_cost = built->model.objective_at(start_counts);

    // The dearest shows that may air, and their airings in the start.
    std::vector<std::pair<double, int>> by_price;
    std::vector<int> airings(static_cast<std::size_t>(S), 0);
    for (int i = 0; i < S; ++i) {
        double cheapest = milp::kInf;
        for (int j = 0; j < r.day_count; ++j)
            for (int k = 0; k < K; ++k)
                if (r.allowed[r.cell(i, j, k)] != 0) {
                    cheapest = std::min(cheapest, r.prices.sell(i, k));
                    airings[static_cast<std::size_t>(i)] += std::nearbyint((*options.start)[r.cell(i, j, k)]) == 1.0 ? 1 : 0;
                }
        if (std::isfinite(cheapest)) by_price.emplace_back(cheapest, i);
    }
    std::sort(by_price.begin(), by_price.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const auto most = static_cast<std::size_t>(std::min(kDearShows, S / 3));
    if (by_price.size() > most) by_price.resize(most);
    std::vector<int> dear;
    for (const auto& [price, i] : by_price) dear.push_back(i);
    if (dear.size() < 2) return {};

    // Every move of one airing: one show fewer, one more, or both.
    std::vector<std::vector<std::pair<int, int>>> moves;
    const auto held_with = [&](int fewer, int more) {
        std::vector<std::pair<int, int>> held;
        for (int i : dear)
            held.emplace_back(i, airings[static_cast<std::size_t>(i)] - (i == fewer ? 1 : 0) + (i == more ? 1 : 0));
        return held;
    };
    for (int a : dear) {
        const bool aired = airings[static_cast<std::size_t>(a)] > 0;
        if (aired) moves.push_back(held_with(a, -1));
        moves.push_back(held_with(-1, a));
        if (aired)
            for (int b : dear)
                if (b != a) moves.push_back(held_with(a, b));
    }
    // Their relaxations, within a third of the time: those whose bound lies
    // below the start's counts' cost, best first.
    std::vector<std::pair<double, std::size_t>> promising;
    for (std::size_t m = 0; m < moves.size(); ++m) {
        const double left = options.seconds / 3 - spent();
        if (left < 0.01) break;
        milp::Model narrow = built->model;
        for (const auto& [i, total] : moves[m]) narrow.add_eq(airings_in_all(*built, i, K), static_cast<double>(total));
        const std::optional<double> bound = narrow.relaxation_bound(left);
        if (bound && std::isfinite(*bound) && *bound < better_than(start_cost)) promising.emplace_back(*bound, m);
    }
    std::sort(promising.begin(), promising.end());

    std::vector<double> best;
    double best_objective = cm.model.objective_at(*options.start);
    const int tries = std::min(options.tries, static_cast<int>(promising.size()));
    for (int t = 0; t < tries; ++t) {
        const double left = (options.seconds - spent()) / (tries - t);
        if (left < 0.1) break;
        CountsOptions held;
        held.held_totals = moves[promising[static_cast<std::size_t>(t)].second];
        held.seconds = held.slice_seconds = 0.6 * left;
        held.place_seconds = 0.4 * left;
        held.threads = options.threads;
        held.start = options.start;
        std::vector<double> plan = plan_by_counts(cm, held);
        if (keeps_every_row(cm, plan) && cm.model.objective_at(plan) < better_than(best_objective)) {
            best_objective = cm.model.objective_at(plan);
            best = std::move(plan);
        }
    }
    return best;
}

}  // namespace sp
