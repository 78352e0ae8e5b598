// A plan around the relaxation: the relaxation's optimum is a vertex whose
// cells are nearly all 0 or 1, and a plan close to it is close to the bound.
// The cells the relaxation leaves whole are held at their value and the
// solver plans the fractional ones as a small mixed-integer problem. When
// no plan (or none better than the start) lies there, the shows with a
// fractional cell are freed whole, all their days; then, with a start, every
// cell where start and relaxation differ, the start being one plan there.
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "optimizer/optimizer.h"

namespace sp {

namespace {

using Clock = std::chrono::steady_clock;

bool is_fractional(double x) { return x > 1e-6 && x < 1.0 - 1e-6; }

}  // namespace

std::vector<double> plan_around_relaxation(const ChannelModel& cm, const std::vector<double>& relaxed,
                                           const AroundOptions& options) {
    const ChannelRules& r = cm.rules;
    if (relaxed.size() != cm.model.var_count()) return {};
    // The cells are the first columns, show by show.
    const std::size_t cells = r.allowed.size();
    const auto show_of = [&](std::size_t c) {
        return c / (static_cast<std::size_t>(r.day_count) * static_cast<std::size_t>(r.spot_count));
    };
    std::vector<unsigned char> show_fractional(static_cast<std::size_t>(r.show_count), 0);
    bool any = false;
    for (std::size_t c = 0; c < cells; ++c)
        if (r.allowed[c] != 0 && is_fractional(relaxed[c])) show_fractional[show_of(c)] = any = true;

    const auto began = Clock::now();
    const auto left = [&] {
        return options.seconds - std::chrono::duration<double>(Clock::now() - began).count();
    };
    // Tier 0 frees the fractional cells, tier 1 every cell of their shows,
    // tier 2 every cell where start and relaxation differ.
    const bool with_start = options.start && options.start->size() == relaxed.size();
    std::vector<int> tiers = {0};
    if (any) tiers.push_back(1);
    if (with_start) tiers.push_back(2);
    for (const int tier : tiers) {
        if (left() < 0.05) break;
        // Whole shows leave half the time to the last tier, which has the
        // start to search from.
        const double seconds = tier == 1 && with_start ? 0.5 * left() : left();
        std::vector<double> held(cm.model.var_count(), std::numeric_limits<double>::quiet_NaN());
        for (std::size_t c = 0; c < cells; ++c) {
            if (r.allowed[c] == 0 || is_fractional(relaxed[c])) continue;
            if (tier == 1 && show_fractional[show_of(c)] != 0) continue;
            if (tier == 2 && std::fabs((*options.start)[c] - relaxed[c]) > 1e-6) continue;
            held[c] = std::nearbyint(relaxed[c]);
        }
        milp::SolveOptions solve;
        solve.fixed = std::move(held);
        solve.time_limit_seconds = seconds;
        solve.relative_gap = 0.0;
        // Within this much of the relaxation's own bound nothing better is
        // worth the time.
        if (options.bound) solve.absolute_gap = options.target_gap * std::fabs(*options.bound);
        if (options.cutoff) solve.cutoff = *options.cutoff;
        if (tier == 2) solve.start = *options.start;
        // The solver's preprocessing on these parts looks at the clock too
        // seldom to keep the time; but with no start at all, the whole shows
        // have nothing to search from, and there it finds a first plan where
        // the search alone finds none (the solve is stopped soon after its
        // limit all the same).
        solve.preprocess = tier == 1 && !with_start;
        solve.isolated = true;
        const milp::SolveResult result = cm.model.solve_apart(solve);
        // The solver may hand back the start it was given.
        const bool found = keeps_every_row(cm, result.values) &&
                           (!options.cutoff || cm.model.objective_at(result.values) < *options.cutoff);
        if (found) return result.values;
        // A part proven to have no (better) plan is widened, and so is one
        // of whole shows that ran out of its time; a part that ran out of
        // time would not fare better larger.
        if (result.status != milp::Status::Infeasible && tier != 1) break;
    }
    return {};
}

}  // namespace sp
