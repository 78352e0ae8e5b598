// The improvement phase: a large-neighbourhood search over a plan that keeps
// every row. Each round holds most cells at the plan and lets the solver
// re-plan the rest as a small mixed-integer problem:
//   - a stretch of days across all shows, which evens out the daily counts;
//   - a group of shows across all days, which moves GRPs between shows and
//     day parts;
//   - a block of shows over half the campaign;
//   - the show-days where the relaxation disagrees with the plan most;
//   - the shows whose airings in all differ most from the relaxation's,
//     across all days: the prime-time deviation and the affinity depend on
//     those totals alone, and where both bind, a better plan moves airings
//     between the shows the relaxation would buy more or less of.
// Which kind a round takes follows how much each kind has saved lately:
// channels differ in which parts hold their gains (a stretch of days where
// the rows leave one day room, the show-days the relaxation would change
// where the prime-time deviation binds), and every kind keeps a share of
// the rounds so that a kind that begins to pay is found again.
// A round's plan is kept when it lowers the objective. The rounds search
// without the solver's cuts. Each round runs in a
// solver process of its own, so that a failure inside the solver costs only
// that round. The size of the parts follows how the solver fares with them.
// Given more than one core, or cores to borrow, several searches run side by
// side in stretches of a few seconds, each stretch from the best plan of the
// last.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "optimizer/start_data.h"

namespace sp {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_until(Clock::time_point t) {
    if (t == Clock::time_point::max()) return milp::kInf;
    return std::chrono::duration<double>(t - Clock::now()).count();
}

enum class Kind { Days, Shows, Block, Disagree, Totals };
constexpr std::size_t kKinds = 5;
// The kinds that need no relaxation come first.
constexpr std::size_t kPlainKinds = 3;

// A kind's score is the share of the objective its rounds saved lately per
// second of their time, as an average that gives each new round of the kind
// this weight. Half the rounds choose their kind at random, half in
// proportion to the scores; before any round saved anything, every kind
// scores the same. (Fixed shares for the random half, a quarter for each
// kind the relaxation guides, made one day freed across all shows too rare
// where that kind holds the gains.)
constexpr double kScoreWeight = 0.2;
constexpr double kFirstScore = 1e-4;

// How long after its stretch's end a search side by side may take to send
// its plan: its last round may end a little late.
constexpr auto kLastRound = std::chrono::seconds(1);

// Allowed cells the first round releases, and the fewest and the most any
// round does: rounds that close without a better plan grow the parts, but a
// part of many thousand cells is past what a round can search in its time,
// and its solver's memory grows with it.
constexpr double kFirstPart = 1500, kSmallestPart = 50, kLargestPart = 10000;

// Whether a search may end with `plan`: `done` says so, or the plan lies
// within the target gap of the bound.
bool close_enough(const PartSearchOptions& options, const std::vector<double>& plan, double objective) {
    if (options.done && options.done(plan)) return true;
    return options.bound && objective - *options.bound <= options.target_gap * std::fabs(objective);
}

// A search's deadline with a plan of `objective`: the later one once the
// bound proves the plan.
Clock::time_point deadline_for(const PartSearchOptions& options, double objective) {
    const bool proven = options.bound && options.proven_deadline > options.deadline &&
                        objective - *options.bound <= options.proven_gap * std::fabs(objective);
    return proven ? options.proven_deadline : options.deadline;
}

class PartSearch {
public:
    PartSearch(const ChannelModel& cm, std::vector<double> plan, const std::vector<double>* relaxed,
               const PartSearchOptions& options)
        : cm_(cm), r_(cm.rules), plan_(std::move(plan)), relaxed_(relaxed), options_(options),
          rng_(0xC0FFEEULL ^ cm.model.var_count() ^ (options.seed * 0x9E3779B97F4A7C15ULL)) {
        objective_ = cm_.model.objective_at(plan_);
        allowed_cells_ = static_cast<long>(r_.allowed_cell_count());
        if (options.part && *options.part > 0)
            part_ = std::clamp(*options.part, kSmallestPart,
                               std::max(kSmallestPart, std::min(kLargestPart, static_cast<double>(allowed_cells_))));
        scores_.assign(kKinds, kFirstScore);
        if (options.kinds && options.kinds->size() == kKinds) scores_ = *options.kinds;
    }

    std::vector<double> take_plan() { return std::move(plan_); }

    void run() {
        if (allowed_cells_ <= options_.whole_model_cells) return;
        int misses = 0;  // rounds in a row without a better plan
        while (!close_enough(options_, plan_, objective_) && misses < options_.patience) {
            const double left = seconds_until(deadline_for(options_, objective_));
            if (left < 0.05) break;
            const Kind kind = pick_kind();
            milp::SolveOptions solve;
            solve.fixed = hold_all_but(kind);
            const long released = released_cells(solve.fixed);
            solve.time_limit_seconds = std::min(left, options_.round_seconds);
            solve.relative_gap = 0.0;
            solve.absolute_gap = 1e-4 * std::fabs(objective_);
            // Within half a second the solver's cut rounds at the root cost
            // more than they prove: the time goes to its search instead.
            solve.cuts = false;
            solve.isolated = true;
            solve.start = plan_;
            // Only a better plan is wanted: the solver may drop every branch
            // that cannot beat the plan.
            solve.cutoff = better_than(objective_);
            const Clock::time_point began = Clock::now();
            const milp::SolveResult result = cm_.model.solve_apart(solve);
            const double took = std::max(0.01, std::chrono::duration<double>(Clock::now() - began).count());
            const double before = objective_;
            const bool better = offer(result.values);
            misses = better ? 0 : misses + 1;
            double& score = scores_[static_cast<std::size_t>(kind)];
            score += kScoreWeight * ((before - objective_) / std::max(1.0, std::fabs(before)) / took - score);

            const bool closed = result.status == milp::Status::Optimal || result.status == milp::Status::Infeasible;
            // A part closed inside its time without a better plan: the next
            // may be larger. One that ran out of time without one: smaller.
            if (!better)
                part_ = closed ? std::min({part_ * 1.3, kLargestPart, static_cast<double>(allowed_cells_)})
                               : std::max(part_ * 0.8, kSmallestPart);
            // A part that held no cell and was closed proves the plan the best.
            if (closed && released >= allowed_cells_) break;
        }
        if (options_.part) *options_.part = part_;
        if (options_.kinds) *options_.kinds = scores_;
    }

private:
    // Keeps the plan of `solved` when it keeps every row and lowers the
    // objective; the helper variables are set from the cells.
    bool offer(const std::vector<double>& solved) {
        if (solved.empty()) return false;
        const std::vector<double> values = plan_values(cm_, cells_of_plan(r_, solved));
        if (!keeps_every_row(cm_, values)) return false;
        const double objective = cm_.model.objective_at(values);
        if (objective >= better_than(objective_)) return false;
        plan_ = values;
        objective_ = objective;
        return true;
    }

    long released_cells(const std::vector<double>& held) const {
        long n = 0;
        for (std::size_t c = 0; c < r_.allowed.size(); ++c)
            if (r_.allowed[c] != 0 && std::isnan(held[c])) ++n;
        return n;
    }

    // Uniform in [0, n).
    int pick(int n) { return n <= 1 ? 0 : static_cast<int>(rng_.below(static_cast<std::size_t>(n))); }

    Kind pick_kind() {
        const std::size_t kinds = relaxed_ ? kKinds : kPlainKinds;
        double sum = 0;
        for (std::size_t k = 0; k < kinds; ++k) sum += scores_[k];
        if (rng_.unit() < 0.5 || !(sum > 0)) return static_cast<Kind>(pick(static_cast<int>(kinds)));
        double at = rng_.unit() * sum;
        for (std::size_t k = 0; k < kinds; ++k) {
            at -= scores_[k];
            if (at < 0) return static_cast<Kind>(k);
        }
        return static_cast<Kind>(kinds - 1);
    }

    // The held values: every cell at the plan but those of the part, every
    // other variable free.
    std::vector<double> hold_all_but(Kind kind) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const int S = r_.show_count, D = r_.day_count, K = r_.spot_count;
        std::vector<double> held(cm_.model.var_count(), nan);
        for (std::size_t c = 0; c < r_.allowed.size(); ++c) held[c] = plan_[c];
        const auto release = [&](int i, int j) {
            for (int k = 0; k < K; ++k) held[r_.cell(i, j, k)] = nan;
        };
        std::vector<unsigned char> show_in(static_cast<std::size_t>(S), 0), day_in(static_cast<std::size_t>(D), 0);
        const double per_day = static_cast<double>(allowed_cells_) / D;
        const double per_show = static_cast<double>(allowed_cells_) / S;
        const auto take_days = [&](double cells_per_day) {
            const int want = std::clamp(static_cast<int>(std::lround(part_ / std::max(1.0, cells_per_day))), std::min(2, D), D);
            const int first = pick(D - want + 1);
            for (int j = first; j < first + want; ++j) day_in[static_cast<std::size_t>(j)] = 1;
        };
        // Shows at random, besides those already in.
        const auto take_shows = [&](double cells_per_show) {
            int want = std::clamp(static_cast<int>(std::lround(part_ / std::max(1.0, cells_per_show))), std::min(2, S), S);
            std::vector<int> order(static_cast<std::size_t>(S));
            std::iota(order.begin(), order.end(), 0);
            for (int n = 0; n < S && want > 0; ++n) {
                const int other = n + pick(S - n);
                std::swap(order[static_cast<std::size_t>(n)], order[static_cast<std::size_t>(other)]);
                unsigned char& in = show_in[static_cast<std::size_t>(order[static_cast<std::size_t>(n)])];
                if (in == 0) {
                    in = 1;
                    --want;
                }
            }
        };
        switch (kind) {
        case Kind::Days:
            take_days(per_day);
            std::fill(show_in.begin(), show_in.end(), 1);
            break;
        case Kind::Shows:
            take_shows(per_show);
            std::fill(day_in.begin(), day_in.end(), 1);
            break;
        case Kind::Block: {
            const int days = std::max(std::min(2, D), D / 2);
            const int first = pick(D - days + 1);
            for (int j = first; j < first + days; ++j) day_in[static_cast<std::size_t>(j)] = 1;
            take_shows(per_show * days / D);
            break;
        }
        case Kind::Totals: {
            // By how many airings each show's total differs from the
            // relaxation's, with up to one airing of noise so that rounds
            // from the same plan take other shows.
            std::vector<std::pair<double, int>> by_gap;
            for (int i = 0; i < S; ++i) {
                double gap = 0;
                for (int j = 0; j < D; ++j)
                    for (int k = 0; k < K; ++k) {
                        const std::size_t c = r_.cell(i, j, k);
                        if (r_.allowed[c] != 0) gap += (*relaxed_)[c] - plan_[c];
                    }
                by_gap.emplace_back(std::fabs(gap) + rng_.unit(), i);
            }
            std::sort(by_gap.begin(), by_gap.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            const auto want = static_cast<std::size_t>(std::max(2.0, part_ / per_show));
            for (std::size_t n = 0; n < by_gap.size() && n < want; ++n)
                show_in[static_cast<std::size_t>(by_gap[n].second)] = 1;
            std::fill(day_in.begin(), day_in.end(), 1);
            break;
        }
        case Kind::Disagree: {
            // The show-days where plan and relaxation differ most, with a
            // little noise so that rounds do not repeat.
            std::vector<std::pair<double, int>> by_gap;
            for (int i = 0; i < S; ++i)
                for (int j = 0; j < D; ++j) {
                    double gap = 0;
                    for (int k = 0; k < K; ++k) {
                        const std::size_t c = r_.cell(i, j, k);
                        if (r_.allowed[c] != 0) gap += std::fabs((*relaxed_)[c] - plan_[c]);
                    }
                    if (gap > 1e-6) by_gap.emplace_back(gap + 0.5 * rng_.unit(), i * D + j);
                }
            std::sort(by_gap.begin(), by_gap.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            const auto want = static_cast<std::size_t>(std::max(1.0, part_ / K));
            for (std::size_t n = 0; n < by_gap.size() && n < want; ++n) release(by_gap[n].second / D, by_gap[n].second % D);
            return held;
        }
        }
        for (int i = 0; i < S; ++i)
            if (show_in[static_cast<std::size_t>(i)])
                for (int j = 0; j < D; ++j)
                    if (day_in[static_cast<std::size_t>(j)]) release(i, j);
        return held;
    }

    const ChannelModel& cm_;
    const ChannelRules& r_;
    std::vector<double> plan_;
    const std::vector<double>* relaxed_;
    const PartSearchOptions& options_;
    Rng rng_;
    double objective_ = 0;
    long allowed_cells_ = 0;
    double part_ = kFirstPart;    // allowed cells a round releases
    std::vector<double> scores_;  // per kind
};

}  // namespace

CellPlan cells_of_plan(const ChannelRules& r, const std::vector<double>& values) {
    CellPlan plan(static_cast<std::size_t>(r.show_count * r.day_count), -1);
    for (int i = 0; i < r.show_count; ++i)
        for (int j = 0; j < r.day_count; ++j)
            for (int k = 0; k < r.spot_count; ++k)
                if (std::nearbyint(values[r.cell(i, j, k)]) == 1.0) {
                    plan[static_cast<std::size_t>(i * r.day_count + j)] = static_cast<std::int32_t>(k);
                    break;
                }
    return plan;
}

bool keeps_every_row(const ChannelModel& cm, const std::vector<double>& values) {
    return values.size() == cm.model.var_count() && cm.model.violation(values) <= 1e-6;
}

double better_than(double objective) { return objective - 1e-6 * std::max(1.0, std::fabs(objective)); }

namespace {

std::vector<double> search_alone(const ChannelModel& cm, std::vector<double> plan, const std::vector<double>* relaxed,
                                 const PartSearchOptions& options) {
    PartSearch search(cm, std::move(plan), relaxed, options);
    search.run();
    return search.take_plan();
}

// Searches side by side in stretches of kStretchSeconds, every search of a
// stretch from the best plan the last one ended with, each with a seed of
// its own; the search in this process keeps the parts' size for the next.
std::vector<double> search_side_by_side(const ChannelModel& cm, std::vector<double> plan,
                                        const std::vector<double>* relaxed, const PartSearchOptions& options) {
    double objective = cm.model.objective_at(plan);
    double part = options.part ? *options.part : 0;
    std::vector<double> kinds = options.kinds ? *options.kinds : std::vector<double>{};
    // Seconds of stretches in a row without a better plan, against those of
    // the rounds in a row that the search alone waits for.
    double idle = 0;
    const double patience = options.patience * options.round_seconds;
    for (std::uint64_t stretch = 0; idle < patience; ++stretch) {
        if (close_enough(options, plan, objective)) break;
        const double left = seconds_until(deadline_for(options, objective));
        if (left < 0.05) break;
        // A last stretch shorter than half of one joins the one before.
        const double seconds = left < 1.5 * kStretchSeconds ? left : kStretchSeconds;
        const Clock::time_point end =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));

        // Cores borrowed for this stretch.
        const milp::BorrowedCores borrowed(options.spare, kMostWays - std::max(1, options.ways));
        const int ways = std::max(1, options.ways) + borrowed.cores();
        PartSearchOptions one = options;
        one.deadline = one.proven_deadline = end;
        one.patience = std::numeric_limits<int>::max();
        one.ways = 1;
        one.spare = nullptr;
        const auto seed_of = [&](int way) {
            return options.seed * 0x9E3779B97F4A7C15ULL + stretch * kMostWays + static_cast<std::uint64_t>(way);
        };
        std::vector<std::unique_ptr<milp::ApartWork>> others;
        for (int way = 1; way < ways; ++way) {
            PartSearchOptions other = one;
            other.seed = seed_of(way);
            other.done = nullptr;
            other.part = &part;  // its own copies, in its own process
            other.kinds = &kinds;
            // Its plan comes back with what it learned of the kinds behind it.
            others.push_back(std::make_unique<milp::ApartWork>([&cm, &plan, &kinds, relaxed, other] {
                std::vector<double> found = search_alone(cm, plan, relaxed, other);
                if (found.size() == cm.model.var_count()) found.insert(found.end(), kinds.begin(), kinds.end());
                return found;
            }));
        }
        one.seed = seed_of(0);
        one.part = &part;
        one.kinds = &kinds;
        const double before = objective;
        std::vector<double> mine = search_alone(cm, plan, relaxed, one);
        // The next stretch starts from what all its searches learned of the
        // kinds, on average.
        std::vector<double> all_kinds = kinds;
        int scored = 1;
        const auto take = [&](std::vector<double>& found) {
            if (!keeps_every_row(cm, found) || cm.model.objective_at(found) >= better_than(objective)) return;
            plan = std::move(found);
            objective = cm.model.objective_at(plan);
        };
        take(mine);
        // When this search ended early, the plan is near enough: the others
        // are stopped.
        const bool early = Clock::now() < end;
        for (auto& work : others) {
            std::vector<double> found = work->join(early ? Clock::now() : end + kLastRound);
            if (found.size() > cm.model.var_count()) {
                const auto tail = found.begin() + static_cast<std::ptrdiff_t>(cm.model.var_count());
                if (found.end() - tail == static_cast<std::ptrdiff_t>(all_kinds.size())) {
                    for (std::size_t k = 0; k < all_kinds.size(); ++k) all_kinds[k] += tail[static_cast<std::ptrdiff_t>(k)];
                    ++scored;
                }
                found.erase(tail, found.end());
            }
            take(found);
        }
        for (std::size_t k = 0; k < kinds.size(); ++k) kinds[k] = all_kinds[k] / scored;
        idle = objective < before ? 0 : idle + seconds;
    }
    if (options.part) *options.part = part;
    if (options.kinds) *options.kinds = kinds;
    return plan;
}

}  // namespace

std::vector<double> improve_by_parts(const ChannelModel& cm, std::vector<double> plan,
                                     const std::vector<double>* relaxed, const PartSearchOptions& options) {
    if (!keeps_every_row(cm, plan)) return plan;
    if (relaxed && relaxed->size() != cm.model.var_count()) relaxed = nullptr;
    if (static_cast<long>(cm.rules.allowed_cell_count()) <= options.whole_model_cells)
        return search_alone(cm, std::move(plan), relaxed, options);
    if (options.ways <= 1) {
        // One core of its own: the search runs alone until cores are spare.
        // (Stretches on one core found less than one search through.)
        if (!options.spare) return search_alone(cm, std::move(plan), relaxed, options);
        PartSearchOptions until_spare = options;
        until_spare.done = [&options](const std::vector<double>& p) {
            return (options.done && options.done(p)) || options.spare->spare() > 0;
        };
        plan = search_alone(cm, std::move(plan), relaxed, until_spare);
        // Ended for its own reasons.
        if (options.spare->spare() <= 0 || (options.done && options.done(plan))) return plan;
    }
    return search_side_by_side(cm, std::move(plan), relaxed, options);
}

}  // namespace sp
