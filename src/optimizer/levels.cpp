// The largest GRP total of one show, split into levels. The relaxation
// takes a fraction of a strong show's airing and so keeps its largest show
// total far below what any plan that airs that show at all must have. A
// plan's largest total M is a multiple of one show's GRPs (or 0): between
// two neighbouring such multiples L <= M < L', show i airs at most
// floor(L / g_i) times and M is at least L. The least relaxation over all
// those levels is a bound on every plan.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <queue>
#include <vector>

#include "optimizer/optimizer.h"

namespace sp {

namespace {

constexpr double kEps = 1e-9;

// Days with a cell that is not excluded, per show: the most airings it can
// have, one a day. A day of a dark week still counts, in case one of its
// cells is preselected.
std::vector<int> open_days(const ChannelRules& r) {
    std::vector<int> days(static_cast<std::size_t>(r.show_count), 0);
    for (int i = 0; i < r.show_count; ++i)
        for (int j = 0; j < r.day_count; ++j) {
            bool open = false;
            for (int k = 0; k < r.spot_count; ++k) open = open || !r.excluded[r.cell(i, j, k)];
            days[static_cast<std::size_t>(i)] += open ? 1 : 0;
        }
    return days;
}

// The model whose plans air show i at most floor(level / g_i) times, so that
// no show's total passes `level`.
milp::Model up_to(const ChannelModel& cm, double level, const std::vector<int>& days) {
    const ChannelRules& r = cm.rules;
    milp::Model m = cm.model;
    for (int i = 0; i < r.show_count; ++i) {
        const double g = r.grp[static_cast<std::size_t>(i)];
        if (g <= 0) continue;
        const double most = std::floor(level / g + kEps);
        if (most >= days[static_cast<std::size_t>(i)]) continue;
        // Every cell counts: a preselected one airs whatever else holds.
        milp::LinExpr airings;
        for (int j = 0; j < r.day_count; ++j)
            for (int k = 0; k < r.spot_count; ++k) airings.add(cm.x(i, j, k), 1.0);
        m.add_le(airings, most);
    }
    return m;
}

struct Levels {
    const ChannelModel& cm;
    std::vector<double> level;  // level[t]: 0, then every distinct multiple, ascending
    std::vector<int> days;      // per show: the most airings it can have, one a day

    // The model whose plans have their largest show total below level[b]'s
    // successor, and at least level[a].
    milp::Model within(std::size_t a, std::size_t b) const {
        milp::Model m = up_to(cm, level[b], days);
        m.set_bounds(cm.max_grps_per_show, level[a], milp::kInf);
        return m;
    }
};

Levels levels_of(const ChannelModel& cm) {
    const ChannelRules& r = cm.rules;
    Levels lv{cm, {0.0}, open_days(r)};
    for (int i = 0; i < r.show_count; ++i) {
        const double g = r.grp[static_cast<std::size_t>(i)];
        if (g > 0)
            for (int n = 1; n <= lv.days[static_cast<std::size_t>(i)]; ++n) lv.level.push_back(n * g);
    }
    std::sort(lv.level.begin(), lv.level.end());
    lv.level.erase(std::unique(lv.level.begin(), lv.level.end(), [](double a, double b) { return b - a < kEps * std::max(1.0, b); }),
                   lv.level.end());
    return lv;
}

}  // namespace

ShowLevels split_on_show_levels(const ChannelModel& cm, const ShowLevelOptions& options) {
    ShowLevels out;
    const ChannelRules& r = cm.rules;
    for (double g : r.grp)
        if (g < 0) return out;  // the largest total is then no multiple
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(options.seconds));
    const Levels lv = levels_of(cm);

    // Best first over ranges [a, b] of levels: a range's relaxation bounds
    // every level in it, and the first single level taken is the least.
    struct Range {
        double bound;
        std::size_t a, b;
        bool operator>(const Range& o) const { return bound > o.bound; }
    };
    std::priority_queue<Range, std::vector<Range>, std::greater<>> open;
    int solved = 0;
    const auto add = [&](std::size_t a, std::size_t b) {
        const auto bound = lv.within(a, b).relaxation_bound(std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count());
        ++solved;
        if (!bound) return false;
        if (std::isfinite(*bound)) open.push(Range{*bound, a, b});
        return true;
    };
    if (!add(0, lv.level.size() - 1)) return out;
    while (!open.empty()) {
        const Range top = open.top();
        if (top.a == top.b) {
            open.pop();
            if (!out.bound) out.bound = top.bound;
            out.levels.push_back(lv.level[top.a]);
            if (static_cast<int>(out.levels.size()) >= options.levels) break;
            continue;
        }
        if (solved + 2 > options.most_relaxations || std::chrono::steady_clock::now() >= until) break;
        open.pop();
        const std::size_t mid = top.a + (top.b - top.a) / 2;
        // A relaxation that did not end leaves no bound for its range.
        if (!add(top.a, mid) || !add(mid + 1, top.b)) return ShowLevels{};
    }
    if (!out.bound) {
        // Cut short before a single level: the least open range bounds them all.
        if (!open.empty()) out.bound = open.top().bound;
        else out.bound = std::numeric_limits<double>::infinity();  // no level has a plan
    }
    return out;
}

milp::Model plans_up_to_level(const ChannelModel& cm, double level) {
    return up_to(cm, level, open_days(cm.rules));
}

}  // namespace sp
