// The improvement phase: a large-neighbourhood search over a plan that keeps
// every row. Each round holds most cells at the plan and lets the solver
// re-plan the rest as a small mixed-integer problem: a stretch of days
// across all shows (which evens out the daily counts), a group of shows
// across all days (which moves GRPs between shows and day parts), or the
// cells where the relaxation disagrees with the plan. A round's plan is
// kept when it lowers the objective; the sizes of the parts follow how fast
// the solver closes them.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>
#include <cstdio>
#include <cstdlib>

#include "optimizer/optimizer.h"

namespace sp {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_until(Clock::time_point t) { return std::chrono::duration<double>(t - Clock::now()).count(); }

struct Rng {
    std::uint64_t s;
    explicit Rng(std::uint64_t seed) : s(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    int below(int n) { return n <= 1 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

enum class Kind { Days, Shows, Block, Disagree, TopShows };

class PartSearch {
public:
    PartSearch(const ChannelModel& cm, std::vector<double> plan, const std::vector<double>* relaxed)
        : cm_(cm), plan_(std::move(plan)), relaxed_(relaxed), rng_(0xC0FFEEULL ^ cm.model.var_count()) {
        if (!plan_.empty()) objective_ = cm_.model.objective_at(plan_);
        show_free_.assign(static_cast<std::size_t>(cm.rules.show_count), 0);
        day_free_.assign(static_cast<std::size_t>(cm.rules.day_count), 0);
        for (int i = 0; i < cm.rules.show_count; ++i)
            for (int j = 0; j < cm.rules.day_count; ++j)
                for (int k = 0; k < cm.rules.spot_count; ++k)
                    if (free_cell(i, j, k)) {
                        ++show_free_[static_cast<std::size_t>(i)];
                        ++day_free_[static_cast<std::size_t>(j)];
                        ++free_cells_;
                    }
    }

    const std::vector<double>& plan() const { return plan_; }
    double objective() const { return objective_; }

    // Keeps `values` when they keep every row and lower the objective.
    bool offer(const std::vector<double>& values) {
        if (values.empty() || cm_.model.violation(values) > 1e-6) return false;
        const double obj = cm_.model.objective_at(values);
        if (!plan_.empty() && obj >= objective_ - 1e-6 * std::max(1.0, std::fabs(objective_))) return false;
        plan_ = values;
        objective_ = obj;
        return true;
    }

    void run(Clock::time_point deadline, std::optional<double> bound, double target_gap) {
        if (free_cells_ == 0 || plan_.empty()) return;
        if (std::getenv("SP_TRACE") && relaxed_) {
            const auto at = [&](const milp::LinExpr& e) { double v = e.constant(); for (auto [c, a] : e.terms()) v += a * (*relaxed_)[static_cast<std::size_t>(c)]; return v; };
            std::fprintf(stderr, "relaxed: buy %.1f pt %.3f diff %.2f max %.2f obj %.2f\n", at(cm_.buying_cost), at(milp::LinExpr(cm_.pt_grps_diff)), at(cm_.day_diff_sum), at(milp::LinExpr(cm_.max_grps_per_show)), cm_.model.objective_at(*relaxed_));
            int frac = 0, ones = 0;
            for (int i = 0; i < cm_.rules.show_count; ++i) for (int j = 0; j < cm_.rules.day_count; ++j) for (int k = 0; k < cm_.rules.spot_count; ++k) {
                double v = (*relaxed_)[cm_.cell(i, j, k)]; if (v > 1e-6 && v < 1 - 1e-6) ++frac; else if (v >= 1 - 1e-6) ++ones; }
            std::fprintf(stderr, "relaxed: %d fractional, %d ones\n", frac, ones);
        }
        const auto close_enough = [&] {
            return bound && objective_ - *bound <= target_gap * std::fabs(objective_);
        };
        int round = 0;
        int failures_in_row = 0;
        while (!close_enough()) {
            const double left = seconds_until(deadline);
            if (left < 0.05) break;
            const Kind kind = pick_kind(round++);
            std::vector<double> held = hold_all_but(kind);
            milp::SolveOptions options;
            options.time_limit_seconds = std::min(left, round_seconds_);
            options.relative_gap = 0.0;
            options.absolute_gap = 1e-4 * std::fabs(objective_);
            options.preprocess = std::getenv("SP_PRE") != nullptr;
            options.isolated = true;
            if (std::getenv("SP_LOUD") && round == std::atoi(std::getenv("SP_LOUD"))) options.quiet = false;
            options.fixed = std::move(held);
            if (std::getenv("SP_NOSTART")) options.cutoff = objective_ - 1e-4 * std::fabs(objective_); else options.start = plan_;
            const milp::SolveResult r = cm_.model.solve_apart(options);
            const bool better = offer(r.values);
            // The part was closed inside its time: the next may be larger;
            // it was not: smaller.
            const bool closed = r.status_name == "Optimal";
            target_ = closed ? std::min(target_ * 1.25, static_cast<double>(free_cells_))
                             : std::max(target_ * 0.7, 50.0);
            failures_in_row = better ? 0 : failures_in_row + 1;
            if (std::getenv("SP_TRACE"))
                std::fprintf(stderr, "round %d kind %d target %.0f status %s %.2fs obj %.2f\n", round, static_cast<int>(kind),
                             target_, r.status_name.c_str(), r.stats.seconds, objective_);
            if (failures_in_row >= 40 && target_ >= static_cast<double>(free_cells_)) break;
        }
    }

private:
    bool free_cell(int i, int j, int k) const {
        const std::size_t c = cm_.cell(i, j, k);
        if (cm_.rules.allowed[c] == 0) return false;
        const milp::Var x = cm_.x(i, j, k);
        (void)x;
        return true;
    }

    Kind pick_kind(int round) {
        // The disagreement with the relaxation first, while it says much.
        if (relaxed_ && round % 4 == 3) return Kind::Disagree;
        if (round % 4 == 1) return Kind::TopShows;
        switch (rng_.below(3)) {
        case 0: return Kind::Days;
        case 1: return Kind::Shows;
        default: return Kind::Block;
        }
    }

    // The held values: every cell at the plan but those of the part, every
    // other variable free.
    std::vector<double> hold_all_but(Kind kind) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        std::vector<double> held(cm_.model.var_count(), nan);
        const int S = cm_.rules.show_count, D = cm_.rules.day_count, K = cm_.rules.spot_count;
        for (int i = 0; i < S; ++i)
            for (int j = 0; j < D; ++j)
                for (int k = 0; k < K; ++k) held[cm_.cell(i, j, k)] = plan_[cm_.cell(i, j, k)];
        const auto release = [&](int i, int j) {
            for (int k = 0; k < K; ++k) held[cm_.cell(i, j, k)] = nan;
        };
        std::vector<unsigned char> show_in(static_cast<std::size_t>(S), 0), day_in(static_cast<std::size_t>(D), 0);
        const auto take_days = [&](double cells_per_day) {
            const int want = std::clamp(static_cast<int>(std::lround(target_ / std::max(1.0, cells_per_day))), 2, D);
            const int first = rng_.below(D - want + 1);
            for (int j = first; j < first + want; ++j) day_in[static_cast<std::size_t>(j)] = 1;
        };
        const auto take_shows = [&](double cells_per_show) {
            const int want = std::clamp(static_cast<int>(std::lround(target_ / std::max(1.0, cells_per_show))), 2, S);
            std::vector<int> order(static_cast<std::size_t>(S));
            std::iota(order.begin(), order.end(), 0);
            for (int n = 0; n < want; ++n) {
                const int pick = n + rng_.below(S - n);
                std::swap(order[static_cast<std::size_t>(n)], order[static_cast<std::size_t>(pick)]);
                show_in[static_cast<std::size_t>(order[static_cast<std::size_t>(n)])] = 1;
            }
        };
        const double per_day = static_cast<double>(free_cells_) / D;
        const double per_show = static_cast<double>(free_cells_) / S;
        switch (kind) {
        case Kind::Days:
            take_days(per_day);
            std::fill(show_in.begin(), show_in.end(), 1);
            break;
        case Kind::Shows:
            take_shows(per_show);
            std::fill(day_in.begin(), day_in.end(), 1);
            break;
        case Kind::TopShows: {
            // The shows with the most GRPs, which set the largest show total,
            // and others to take their airings.
            std::vector<double> grps(static_cast<std::size_t>(S), 0.0);
            for (int i = 0; i < S; ++i)
                for (int j = 0; j < D; ++j)
                    for (int k = 0; k < K; ++k) grps[static_cast<std::size_t>(i)] += plan_[cm_.cell(i, j, k)];
            for (int i = 0; i < S; ++i) grps[static_cast<std::size_t>(i)] *= cm_.rules.grp[static_cast<std::size_t>(i)];
            const double top = *std::max_element(grps.begin(), grps.end());
            if (std::getenv("SP_TRACE")) {
                std::vector<int> o(static_cast<std::size_t>(S)); std::iota(o.begin(), o.end(), 0);
                std::sort(o.begin(), o.end(), [&](int a, int b) { return grps[static_cast<std::size_t>(a)] > grps[static_cast<std::size_t>(b)]; });
                for (int n = 0; n < 6; ++n) std::fprintf(stderr, "  show %d grp %.2f per %.2f\n", o[n], grps[o[n]], cm_.rules.grp[o[n]]);
            }
            int taken = 0;
            const int room = std::max(1, static_cast<int>(0.5 * target_ / std::max(1.0, per_show)));
            std::vector<int> order(static_cast<std::size_t>(S));
            std::iota(order.begin(), order.end(), 0);
            std::sort(order.begin(), order.end(), [&](int a, int b) { return grps[static_cast<std::size_t>(a)] > grps[static_cast<std::size_t>(b)]; });
            for (int i : order) {
                if (taken >= room || grps[static_cast<std::size_t>(i)] < 0.6 * top) break;
                show_in[static_cast<std::size_t>(i)] = 1;
                ++taken;
            }
            take_shows(per_show * 2.0);
            std::fill(day_in.begin(), day_in.end(), 1);
            break;
        }
        case Kind::Block: {
            // About half the days and enough shows to reach the size.
            const int days = std::max(2, D / 2);
            const int first = rng_.below(D - days + 1);
            for (int j = first; j < first + days; ++j) day_in[static_cast<std::size_t>(j)] = 1;
            take_shows(per_show * days / D);
            break;
        }
        case Kind::Disagree: {
            // Cells where plan and relaxation differ, and their show-days.
            std::vector<std::pair<double, std::pair<int, int>>> cand;
            for (int i = 0; i < S; ++i)
                for (int j = 0; j < D; ++j) {
                    double diff = 0;
                    for (int k = 0; k < K; ++k) {
                        const std::size_t c = cm_.cell(i, j, k);
                        if (cm_.rules.allowed[c] == 0) continue;
                        diff += std::fabs((*relaxed_)[c] - plan_[c]);
                    }
                    if (diff > 1e-6) cand.push_back({diff + 0.5 * rng_.unit(), {i, j}});
                }
            std::sort(cand.begin(), cand.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            const std::size_t want = static_cast<std::size_t>(std::max(1.0, target_ / std::max(1, K)));
            for (std::size_t n = 0; n < cand.size() && n < want; ++n) release(cand[n].second.first, cand[n].second.second);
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
    std::vector<double> plan_;
    const std::vector<double>* relaxed_;
    Rng rng_;
    double objective_ = 0;
    std::vector<int> show_free_, day_free_;
    long free_cells_ = 0;
    double target_ = 1500;          // allowed cells released per round
    double round_seconds_ = std::getenv("SP_RS") ? std::atof(std::getenv("SP_RS")) : 0.5;
};

}  // namespace

std::vector<double> improve_by_parts(const ChannelModel& cm, std::vector<double> plan,
                                     const std::vector<double>* relaxed, std::optional<double> bound,
                                     Clock::time_point deadline, double target_gap) {
    if (!plan.empty() && plan.size() != cm.model.var_count()) return plan;
    PartSearch search(cm, std::move(plan), relaxed);
    search.run(deadline, bound, target_gap);
    return search.plan();
}

}  // namespace sp
