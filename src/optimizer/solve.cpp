// Solving one channel: the solver run, the status and results lines, and
// the read-out of the chosen spots.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/base.h"
#include "optimizer/optimizer.h"

namespace sp {

namespace {

using Clock = std::chrono::steady_clock;

Clock::duration seconds(double s) { return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)); }

// The share of a channel's time limit that its start plan may take.
constexpr double kStartShare = 0.5;
// The start plan and its improvement end by this share of the limit; the
// rest is the solver's, for its proof.
constexpr double kImproveShare = 0.8;
// The plan around the relaxation takes at most this long, and at most this
// share of the time the improvement has.
constexpr double kAroundSeconds = 6.0;
constexpr double kAroundShare = 0.3;
// Around a start outside the channel's gap, at most this long and this
// share of the improvement's time.
constexpr double kAroundFarSeconds = 12.0;
constexpr double kAroundFarShare = 0.5;
// A start plan that broke the bands is repaired in at most this share of
// the improvement's time.
constexpr double kRepairShare = 0.25;
// A plan more than this above the relaxation's bound is planned again by
// counts, once the parts search has had this share of its time: in at most
// this share of the time then left, and at most these seconds for the count
// model (in slices, for as long as each finds better counts) and for the
// placement of its counts. Counts that save less than this share of the
// plan's are not placed.
constexpr double kCountsGap = 0.01;
constexpr double kCountsAfter = 0.3;
constexpr double kCountsShare = 0.7;
constexpr double kCountsSeconds = 10.0;
constexpr double kCountsSliceSeconds = 3.0;
constexpr double kPlaceSeconds = 3.0;
constexpr double kCountsLeastGain = 0.001;
// A plan still this far from the bound then has the dearest shows' airings
// moved by one, in at most this long and this share of the same time.
constexpr double kMovedSeconds = 6.0;
constexpr double kMovedShare = 0.4;
// The local search over the counts has at most this share of their time.
constexpr double kCountsLocalShare = 0.3;
// The count model's solver borrows spare cores up to this many threads in
// all: where the floors and the budget bind, four threads find counts that
// one or two miss in the same time.
constexpr int kCountsMostThreads = 4;
// What the solver keeps when the relaxation could not be solved in time.
constexpr double kLastSecond = 1.0;
// What the solver keeps when the plan already lies within the gap of the
// relaxation's bound: that bound proves the plan, the solver only confirms.
constexpr double kProvenSeconds = 2.0;
// The gap the solver narrows a small channel's plan to, in slices of this
// many nodes of its search: the same plan on any machine.
constexpr double kPolishGap = 0.01;
constexpr long kPolishNodes = 500, kFreshPolishNodes = 2000;
// A small channel's bound from the levels of its largest show total takes
// at most this long and this many relaxations.
constexpr double kLevelSeconds = 2.0;
constexpr int kLevelRelaxations = 80;
// A plan the polish leaves outside its gap is searched for again within
// the least of these levels, one at a time, in this many nodes each.
constexpr int kSearchedLevels = 3;
constexpr long kLevelNodes = 2000;
// A little inside the gap, so that the solver surely counts a plan as within.
constexpr double kInsideGap = 0.9;
// A small channel's search from nothing ends this long before the limit,
// so that its plan is back before the channel's solve ends. Once work in a
// process of its own has begun to send its plan, the rest follows at once.
constexpr double kFreshMargin = 1.0;
constexpr double kSendSeconds = 1.0;
// The seeds of one setting's parts searches lie below this.
constexpr std::uint64_t kSeedStride = 64;

// Fixed point with two decimals, right-aligned to `width`; a longer text is
// kept whole. A missing figure is "nan".
std::string figure(double v, int width) {
    std::string text;
    if (std::isnan(v)) {
        text = "nan";
    } else {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.2f", v);
        text = buf;
    }
    if (text.size() < static_cast<std::size_t>(width))
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

// When a large channel's plan is improved, and how.
struct Improvement {
    const ChannelModel& cm;
    const std::vector<double>* relaxed;
    PartSearchOptions search;  // the deadlines, the bound and the target
    Clock::time_point began;   // of the channel's time limit
    double limit = 0;
    int threads = 1;
};

// Whether a plan of this objective lies more than kCountsGap above the bound.
bool above_counts_gap(const Improvement& how, double objective) {
    return how.search.bound && objective - *how.search.bound > kCountsGap * std::fabs(objective);
}

// A plan by counts from the plan's own counts, when it costs less: it can
// move many shows' airings at once, where the rows leave each single step
// no room. It has `share_of_left` of the improvement's time left.
std::vector<double> plan_again_by_counts(const Improvement& how, std::vector<double> plan, double share_of_left) {
    const ChannelModel& cm = how.cm;
    const double spent = std::chrono::duration<double>(Clock::now() - how.began).count();
    const double share = share_of_left * (kImproveShare * how.limit - spent);
    CountsOptions counts;
    counts.seconds = std::min(kCountsSeconds, 0.7 * share);
    counts.local_seconds = kCountsLocalShare * counts.seconds;
    counts.slice_seconds = kCountsSliceSeconds;
    counts.place_seconds = std::min(kPlaceSeconds, 0.3 * share);
    counts.least_gain = kCountsLeastGain;
    const milp::BorrowedCores borrowed(how.search.spare, kCountsMostThreads - how.threads);
    counts.threads = how.threads + borrowed.cores();
    counts.start = &plan;
    std::vector<double> by_counts = plan_by_counts(cm, counts);
    if (!by_counts.empty() && cm.model.objective_at(by_counts) < better_than(cm.model.objective_at(plan)))
        plan = std::move(by_counts);
    // Still far from the bound: the dearest shows' airings moved by one.
    const double objective = cm.model.objective_at(plan);
    if (above_counts_gap(how, objective)) {
        MovedTotalsOptions moved;
        moved.seconds = std::min(kMovedSeconds, kMovedShare * share);
        moved.threads = counts.threads;
        moved.start = &plan;
        std::vector<double> found = plan_by_moved_totals(cm, moved);
        if (!found.empty() && cm.model.objective_at(found) < better_than(objective)) plan = std::move(found);
    }
    return plan;
}

// The parts search on a large channel's plan. When its first rounds leave
// the plan far from the bound, a plan by counts, from the plan's own
// counts, can move many shows' airings at once, and the rounds go on from
// it when it costs less.
std::vector<double> improve_large(const Improvement& how, std::vector<double> plan) {
    const ChannelModel& cm = how.cm;
    const auto spent = [&] { return std::chrono::duration<double>(Clock::now() - how.began).count(); };
    // The rounds after the plan by counts go on with what the first rounds
    // learned of the parts.
    double part = 0;
    std::vector<double> kinds;
    PartSearchOptions search = how.search;
    search.part = &part;
    search.kinds = &kinds;
    search.ways = how.threads;
    const auto outside = [&](const std::vector<double>& p) { return above_counts_gap(how, cm.model.objective_at(p)); };
    if (outside(plan)) {
        PartSearchOptions first = search;
        first.deadline = std::min(search.deadline, Clock::now() + seconds(kCountsAfter * (kImproveShare * how.limit - spent())));
        first.proven_deadline = first.deadline;
        plan = improve_by_parts(cm, std::move(plan), how.relaxed, first);
        // The seeds of two searches side by side differ by one; the rounds
        // that go on step by two, so that they choose parts neither chose.
        search.seed += 2;
    }
    if (outside(plan) && !(search.done && search.done(plan))) plan = plan_again_by_counts(how, std::move(plan), kCountsShare);
    return improve_by_parts(cm, std::move(plan), how.relaxed, search);
}

// Two improvements of the plan side by side, the second in a process of its
// own, each with half the threads: they choose other parts from the first
// round on and end at other plans, and the better plan goes on. When the
// second ends first with a plan within the target gap, the first ends too;
// otherwise each goes on to its own end.
std::vector<double> improve_two_ways(Improvement how, std::vector<double> plan, std::vector<double> second = {}) {
    const ChannelModel& cm = how.cm;
    const auto within = [&](const std::vector<double>& p) {
        const double objective = cm.model.objective_at(p);
        return how.search.bound && objective - *how.search.bound <= how.search.target_gap * std::fabs(objective);
    };
    Improvement other = how;
    other.search.seed = how.search.seed + 1;
    other.threads = how.threads / 2;
    how.threads -= other.threads;
    if (second.empty()) second = plan;
    milp::ApartWork beside([&] { return improve_large(other, second); });
    std::vector<double> found;
    bool joined = false;
    how.search.done = [&](const std::vector<double>&) {
        if (!joined && beside.ended()) {
            found = beside.join(Clock::now() + seconds(kSendSeconds));
            joined = true;
        }
        return joined && keeps_every_row(cm, found) && within(found);
    };
    plan = improve_large(how, std::move(plan));
    // The other search keeps to the same deadlines, with its last round.
    const auto last = std::max(how.search.deadline, how.search.proven_deadline) + seconds(0.5);
    if (!joined) found = beside.join(within(plan) ? Clock::now() : last);
    if (keeps_every_row(cm, found) && cm.model.objective_at(found) < better_than(cm.model.objective_at(plan)))
        plan = std::move(found);
    return plan;
}

// Two plans improved, the cheaper and one that lies nearer the relaxation:
// with two or more threads side by side, else one after the other, the
// second from the better of the first's end and its own plan.
std::vector<double> improve_both(const Improvement& how, std::vector<double> plan, std::vector<double> near) {
    if (how.threads >= 2) return improve_two_ways(how, std::move(plan), std::move(near));
    const ChannelModel& cm = how.cm;
    Improvement first = how;
    const Clock::time_point now = Clock::now();
    if (how.search.deadline > now) first.search.deadline = now + (how.search.deadline - now) / 2;
    first.search.proven_deadline = first.search.deadline;
    near = improve_large(first, std::move(near));
    if (cm.model.objective_at(near) < better_than(cm.model.objective_at(plan))) plan = std::move(near);
    Improvement rest = how;
    rest.search.seed = how.search.seed + 1;
    return improve_large(rest, std::move(plan));
}

}  // namespace

std::string pad_right_utf8(const std::string& text, std::size_t width) {
    std::size_t points = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++points;
    std::string out = text;
    if (points < width) out.append(width - points, ' ');
    return out;
}

std::string console_line(const std::string& tv, milp::Status status) {
    return pad_right_utf8(tv, 15) + "\t" + (milp::is_success(status) ? "Success" : "Failed");
}

std::string results_line(const std::string& tv, const ResultFigures& f) {
    return "TV:" + pad_right_utf8(tv, 15) + "  Status: " + f.status_name + "  Obj: " + figure(f.objective, 9) +
           "  Buy budget:" + figure(f.buy, 9) + "  Sell budget:" + figure(f.sell, 9) +
           "  Margin:" + figure(f.sell - f.buy, 8) + "  PT grps diff:" + figure(f.pt_grps_diff, 6) +
           "  Daily diff:" + figure(f.daily_diff, 5) + "  Max grps per show:" + figure(f.max_grps_per_show, 6);
}

ResultFigures result_figures(const ChannelModel& cm) {
    const milp::Model& m = cm.model;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ResultFigures f{m.status_name(), nan, nan, nan, nan, nan, nan};
    if (!m.has_values()) return f;
    const auto get = [&](const milp::LinExpr& e) { return m.value(e).value_or(nan); };
    f.objective = m.objective_value().value_or(nan);
    f.buy = get(cm.buying_cost);
    f.sell = get(cm.selling_cost);
    f.pt_grps_diff = get(milp::LinExpr(cm.pt_grps_diff));
    f.daily_diff = get(cm.day_diff_sum);
    f.max_grps_per_show = get(milp::LinExpr(cm.max_grps_per_show));
    return f;
}

SolveResult solve_channel_model(const std::string& tv, const BriefInfo& brief, ChannelModel& cm,
                                const milp::SolveOptions& options) {
    // Step 25.
    try {
        cm.model.solve(options);
    } catch (const milp::ModelError& e) {
        throw InputError("TV " + tv + ": the model cannot be solved: " + e.what());
    }

    // Step 26.
    SolveResult result;
    result.status = cm.model.status();
    log_console(console_line(tv, result.status));
    result.figures = result_figures(cm);
    log_results(results_line(tv, result.figures));

    // Step 27: the first spot whose value rounds (half to even) to 1.
    const ChannelRules& r = cm.rules;
    result.label_mat.assign(static_cast<std::size_t>(r.show_count),
                            std::vector<std::string>(static_cast<std::size_t>(r.day_count)));
    if (!cm.model.has_values()) return result;
    for (int i = 0; i < r.show_count; ++i)
        for (int j = 0; j < r.day_count; ++j)
            for (int k = 0; k < r.spot_count; ++k) {
                const std::optional<double> v = cm.model.value(cm.x(i, j, k));
                if (v && std::nearbyint(*v) == 1.0) {
                    result.label_mat[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
                        brief.spots_info[static_cast<std::size_t>(k)].lab;
                    break;
                }
            }
    return result;
}

milp::SolveOptions channel_solve_options(const std::string& tv, const BriefInfo& brief,
                                         const std::vector<ShowInfo>& shows_info, const ChannelModel& cm,
                                         const ChannelSolveSettings& settings) {
    const auto began = Clock::now();
    milp::SolveOptions options;
    options.time_limit_seconds = kChannelSeconds;
    options.relative_gap = kChannelGap;
    options.threads = std::max(1, settings.threads);
    if (!settings.start) return options;
    const double limit = options.time_limit_seconds;
    const auto spent = [&] { return std::chrono::duration<double>(Clock::now() - began).count(); };
    const auto at_share = [&](double share) { return began + seconds(share * limit); };
    const bool whole = cm.rules.allowed_cell_count() <= static_cast<std::size_t>(kWholeModelCells);
    // The solver's own search from nothing, with its preprocessing and
    // heuristics and no plan to stay near, on one thread in a process of its
    // own: on some small channels it finds in seconds plans that every search
    // from the start misses, on others the start's searches find the better
    // plan. Both run, to the channel's limit; the better plan goes on.
    std::shared_ptr<milp::ApartWork> fresh;
    const int threads = options.threads;
    if (whole && threads >= 2) {
        milp::SolveOptions from_nothing;
        from_nothing.relative_gap = kPolishGap;
        from_nothing.time_limit_seconds = limit - kFreshMargin;
        fresh = std::make_shared<milp::ApartWork>(cm.model, from_nothing);
        options.threads = threads - 1;
    }
    // Once it has ended (within the narrower gap of its own bound), its plan
    // is taken when it costs less, its bound when it is higher, and its
    // thread is the channel's again.
    StartSolution start;
    const auto take_fresh = [&] {
        if (!fresh || !fresh->ended()) return;
        milp::SolveResult found = fresh->join_result(Clock::now() + seconds(kSendSeconds));
        fresh.reset();
        options.threads = threads;
        if (keeps_every_row(cm, found.values) &&
            (options.start.empty() ||
             cm.model.objective_at(found.values) < better_than(cm.model.objective_at(options.start))))
            options.start = std::move(found.values);
        // No bound lies above a plan.
        const std::optional<double> bound = found.stats.best_bound;
        if (bound && std::isfinite(*bound) && (!start.bound || *start.bound < *bound) &&
            (options.start.empty() || *bound <= cm.model.objective_at(options.start)))
            start.bound = bound;
    };
    // The solver keeps at least the other share of the limit.
    start = start_solution(tv, brief, shows_info, cm, kStartShare * limit);
    options.start = std::move(start.values);
    take_fresh();
    // A start outside the channel's gap is one the start searches could not
    // bring near the relaxation: the plan around the relaxation is then
    // found without the start's objective as its bar, and improved too.
    std::vector<double> other;
    const bool far = !options.start.empty() && start.bound &&
                     cm.model.objective_at(options.start) - *start.bound >
                         options.relative_gap * std::fabs(cm.model.objective_at(options.start));
    // The improvement's rounds: until the first deadline, and past it once
    // the plan is proven, to a second.
    const auto part_search = [&] {
        PartSearchOptions search;
        search.deadline = at_share(!start.relaxed.empty() ? kImproveShare : 1.0 - kLastSecond / limit);
        search.bound = start.bound;
        search.proven_deadline = at_share(1.0 - kProvenSeconds / limit);
        search.proven_gap = kInsideGap * options.relative_gap;
        search.spare = settings.spare;
        // Each improvement steps its seed by one or two: far enough apart
        // that no two settings share a search's seed.
        search.seed = kSeedStride * settings.seed;
        return search;
    };
    if (!start.relaxed.empty() && !whole) {
        // The plan around the relaxation, when it is better than the start.
        AroundOptions around;
        around.seconds = std::min(kAroundSeconds, kAroundShare * (kImproveShare * limit - spent()));
        around.bound = start.bound;
        if (!options.start.empty() && !far) {
            around.cutoff = cm.model.objective_at(options.start);
            around.start = &options.start;
        }
        // Far from the bound, the plan around the relaxation (whole shows
        // freed, no bar) is often much better than all the rounds reach from
        // the start, but the solver may take twice the usual time to find it.
        // It has that time; meanwhile the rounds improve the start, in a
        // process of their own, to the same end.
        std::unique_ptr<milp::ApartWork> beside;
        PartSearchOptions first;
        std::vector<double> near;
        if (far) {
            first = part_search();
            around.seconds = std::min(kAroundFarSeconds, kAroundFarShare * (kImproveShare * limit - spent()));
            first.deadline = std::min(first.deadline, Clock::now() + seconds(around.seconds));
            first.proven_deadline = first.deadline;
            beside = std::make_unique<milp::ApartWork>(
                [&] { return improve_by_parts(cm, options.start, &start.relaxed, first); });
        }
        if (options.start.empty() && !start.nearest.empty()) {
            // Without a start, the plan around the relaxation is found in a
            // process of its own, while here the plan that broke the bands
            // least is repaired and the rounds go on from the repaired plan;
            // both end when the plan around the relaxation is found.
            const Clock::time_point around_ends = Clock::now() + seconds(around.seconds);
            milp::ApartWork around_beside([&] { return plan_around_relaxation(cm, start.relaxed, around); });
            const auto found = [&](const std::vector<double>&) { return around_beside.ended(); };
            PartSearchOptions repair;
            repair.deadline = std::min(at_share(kImproveShare),
                                       Clock::now() + seconds(kRepairShare * (kImproveShare * limit - spent())));
            repair.done = found;
            std::vector<double> repaired = repair_by_parts(tv, cm, start.nearest, repair);
            if (!repaired.empty()) {
                PartSearchOptions then = part_search();
                then.deadline = then.proven_deadline = std::min(then.deadline, around_ends);
                then.done = found;
                options.start = improve_by_parts(cm, std::move(repaired), &start.relaxed, then);
            }
            near = around_beside.join(around_ends + seconds(kSendSeconds));
        } else {
            near = plan_around_relaxation(cm, start.relaxed, around);
        }
        if (beside) {
            // A round may end a little after the deadline.
            std::vector<double> improved = beside->join(std::max(Clock::now(), first.deadline) + seconds(kSendSeconds));
            if (keeps_every_row(cm, improved) &&
                (options.start.empty() ||
                 cm.model.objective_at(improved) < better_than(cm.model.objective_at(options.start))))
                options.start = std::move(improved);
        }
        if (!near.empty() && (options.start.empty() ||
                              cm.model.objective_at(near) < better_than(cm.model.objective_at(options.start))))
            options.start = std::move(near);
        else if (!near.empty())
            other = std::move(near);
    }
    if (options.start.empty() && !start.nearest.empty() && !whole && start.relaxed.empty()) {
        // Without a relaxation (and so without the repair while the plan
        // around it is found), the start plan that broke the bands least is repaired
        // part by part here, and the parts search goes on from what it found.
        PartSearchOptions repair;
        repair.deadline = at_share(kImproveShare);
        options.start = repair_by_parts(tv, cm, start.nearest, repair);
    }
    if (options.start.empty() && !start.relaxed.empty()) {
        // Nor did the repair end with a plan that keeps every rule, though the
        // relaxation has a solution: the solver searches the whole model for
        // half the time that is left, and the rest improves what it found.
        milp::SolveOptions first = options;
        first.time_limit_seconds = std::max(0.0, 0.5 * (limit - spent()));
        first.isolated = true;
        milp::SolveResult found = cm.model.solve_apart(first);
        if (keeps_every_row(cm, found.values)) options.start = std::move(found.values);
    }
    if (!options.start.empty() && !whole) {
        // Without the relaxation the solver could not even begin its
        // search (the count model's bound, when there is one, proves the
        // plan instead); the improvement then takes the time but a last
        // second.
        const PartSearchOptions search = part_search();
        const std::vector<double>* relaxed = start.relaxed.empty() ? nullptr : &start.relaxed;
        // A second thread runs a second improvement beside the first.
        const Improvement how{cm, relaxed, search, began, limit, options.threads};
        if (!other.empty())
            options.start = improve_both(how, std::move(options.start), std::move(other));
        else
            options.start = options.threads >= 2 ? improve_two_ways(how, std::move(options.start))
                                                 : improve_large(how, std::move(options.start));
    }
    ShowLevels levels;
    if (whole && !options.start.empty() && start.bound) {
        // The relaxation spreads the strongest shows' airings thin; split on
        // the level of the largest show total, its bound is a plan's.
        ShowLevelOptions split;
        split.seconds = kLevelSeconds;
        split.most_relaxations = kLevelRelaxations;
        split.levels = kSearchedLevels;
        levels = split_on_show_levels(cm, split);
        // No bound lies above a plan: past one, the split has gone wrong.
        if (levels.bound && *levels.bound > *start.bound && *levels.bound <= cm.model.objective_at(options.start))
            start.bound = levels.bound;
    }
    take_fresh();
    if (whole && !options.start.empty() && start.bound) {
        // A small channel's start takes a second or less. When the
        // relaxation's bound already proves it within the channel's gap, the
        // solver searches the whole model for a plan within the narrower
        // gap, a slice of its search at a time, for as long as each slice
        // finds a better plan. (A start outside the gap leaves the time to
        // the solver's own search, below.)
        // The slices start from the plan, and the search then stays near
        // it; once one finds nothing better, the solver gets the plan's
        // objective as its bar but not the plan, and its own heuristics
        // find others, in longer slices.
        bool from_plan = true;
        while (true) {
            take_fresh();
            const double objective = cm.model.objective_at(options.start);
            const double gap = (objective - *start.bound) / std::fabs(objective);
            const double left = limit - kProvenSeconds - spent();
            if (!(gap > kPolishGap && gap <= kInsideGap * options.relative_gap) || left < 0.5) break;
            milp::SolveOptions slice = options;
            if (!from_plan) slice.start.clear();
            slice.cutoff = better_than(objective);
            slice.relative_gap = kPolishGap;
            slice.max_nodes = from_plan ? kPolishNodes : kFreshPolishNodes;
            slice.time_limit_seconds = left;
            slice.isolated = true;
            slice.preprocess = true;
            milp::SolveResult found = cm.model.solve_apart(slice);
            if (!keeps_every_row(cm, found.values) || cm.model.objective_at(found.values) >= better_than(objective)) {
                if (!from_plan) break;
                from_plan = false;
                continue;
            }
            options.start = std::move(found.values);
            if (found.status == milp::Status::Optimal) break;
        }
        // The largest show total makes the whole model hard for the
        // solver: its bound hardly moves however it branches. Held to one
        // level of that total, where the least relaxations lie, the model
        // is far narrower, and the solver finds plans there that it does
        // not find in the whole model. Without the plan's objective as a
        // bar: with one, its search ran elsewhere and found less. Its nodes
        // end each search, so that a machine's speed changes no plan, unless
        // the time left runs out first.
        for (std::size_t n = 0; n < levels.levels.size(); ++n) {
            take_fresh();
            const double objective = cm.model.objective_at(options.start);
            const double gap = (objective - *start.bound) / std::fabs(objective);
            const double left = limit - kProvenSeconds - spent();
            if (!(gap > kPolishGap && gap <= kInsideGap * options.relative_gap) || left < 0.5) break;
            const milp::Model within = plans_up_to_level(cm, levels.levels[n]);
            milp::SolveOptions slice = options;
            slice.start.clear();
            slice.relative_gap = kPolishGap;
            slice.max_nodes = kLevelNodes;
            slice.time_limit_seconds = left / static_cast<double>(levels.levels.size() - n);
            slice.isolated = true;
            slice.preprocess = true;
            milp::SolveResult found = within.solve_apart(slice);
            if (keeps_every_row(cm, found.values) && cm.model.objective_at(found.values) < better_than(objective))
                options.start = std::move(found.values);
        }
    }
    take_fresh();
    // The relaxation's bound proves the plan within the channel's gap.
    const double objective = options.start.empty() ? 0.0 : cm.model.objective_at(options.start);
    const bool proven = !options.start.empty() && start.bound &&
                        objective - *start.bound <= kInsideGap * options.relative_gap * std::fabs(objective);
    if (proven) {
        // The solver only confirms the plan: more threads would find nothing
        // and cost memory, since each works on a copy of the model (a
        // 200 x 91 x 8 channel's solve took 1.1 GB with 7 threads).
        options.cuts = false;
        options.heuristics = false;
        options.threads = 1;
    } else if (whole) {
        // The solver of a small channel then searches for the time that is
        // left, past the channel's gap towards the narrower one: its better
        // plans come as it goes. The channel's gap still decides whether
        // its plan is proven.
        options.proven_gap = options.relative_gap;
        options.relative_gap = kPolishGap;
    }
    options.time_limit_seconds = std::max(0.0, limit - spent());
    // A large channel whose relaxation did not end in its time: the solver
    // would not end it either, and the plan it has stands.
    if (!whole && !options.start.empty() && start.relaxed.empty())
        options.time_limit_seconds = std::min(options.time_limit_seconds, kLastSecond);
    // A failure inside the solver then costs the proof, not the plan, and
    // not even the proof where the relaxation's bound gives it.
    options.isolated = true;
    options.known_bound = start.bound;
    // A small channel is solved whole: the solver's preprocessing pays there
    // and takes little time; on large ones it can take more than the limit.
    if (whole) options.preprocess = true;
    // A small channel's plan outside its gap: beside the solver's search
    // from the plan (and the one from nothing), a plan by counts from the
    // plan's own counts, in a process of its own. It moves many shows'
    // airings at once, where the solver's search moves a few cells at a
    // time. It takes no thread from the solver, whose search from the plan
    // found less with one fewer: the count model's slices and the placement
    // end within about 15 s, a short while on one core more.
    std::shared_ptr<milp::ApartWork> by_counts;
    if (fresh && !proven && !options.start.empty() && start.bound) {
        const Improvement how{cm, nullptr, {}, began, limit, 1};
        by_counts = std::make_shared<milp::ApartWork>(
            [&how, &options] { return plan_again_by_counts(how, options.start, 1.0); });
    }
    if (fresh) {
        // What still runs beside: a plan within the narrower gap already
        // leaves it little to find, and it is stopped when the solver ends;
        // otherwise the solver's end waits for its plans.
        const bool narrow = !options.start.empty() && start.bound &&
                            objective - *start.bound <= kPolishGap * std::fabs(objective);
        const Clock::time_point until = narrow ? Clock::now() : began + seconds(limit);
        options.rival = [fresh, by_counts, until, &model = cm.model] {
            const auto end_of = [&](milp::ApartWork& work) {
                return work.ended() ? Clock::now() + seconds(kSendSeconds) : std::max(until, Clock::now());
            };
            milp::SolveResult found;
            found.status = milp::Status::Undefined;
            if (fresh) found = fresh->join_result(end_of(*fresh));
            if (by_counts) {
                std::vector<double> plan = by_counts->join(end_of(*by_counts));
                if (!plan.empty() && (found.values.empty() || model.objective_at(plan) < model.objective_at(found.values)))
                    found.values = std::move(plan);
            }
            return found;
        };
    }
    return options;
}

SolveResult solve(const std::string& tv, const BriefInfo& brief, const std::vector<ShowInfo>& shows_info,
                  const ChannelSolveSettings& settings) {
    ChannelModel cm = build_channel_model(tv, brief, shows_info);
    return solve_channel_model(tv, brief, cm, channel_solve_options(tv, brief, shows_info, cm, settings));
}

}  // namespace sp
