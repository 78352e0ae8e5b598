// The figures of a channel's written plan against the brief.
#include <algorithm>
#include <cmath>

#include "base/base.h"
#include "report/report.h"

namespace sp::report {

const char* mark_text(Mark m) {
    switch (m) {
        case Mark::Within: return "within";
        case Mark::Under: return "under";
        case Mark::Over: return "over";
        case Mark::None: break;
    }
    return "";
}

namespace {

// A figure against a band; `eps` absorbs rounding of sums of prices.
Figure with_mark(std::string name, double value, std::optional<double> lower, std::optional<double> upper,
                 std::string unit, Mark mark) {
    Figure f;
    f.name = std::move(name);
    f.value = value;
    f.lower = lower;
    f.upper = upper;
    f.unit = std::move(unit);
    f.mark = mark;
    return f;
}

Figure banded(std::string name, double value, std::optional<double> lower, std::optional<double> upper,
              std::string unit, double eps) {
    Mark mark = Mark::Within;
    if (lower && value < *lower - eps)
        mark = Mark::Under;
    else if (upper && value > *upper + eps)
        mark = Mark::Over;
    return with_mark(std::move(name), value, lower, upper, std::move(unit), mark);
}

std::string band_text(const Figure& f) {
    const auto end = [&](double v) { return amount(v) + (f.unit.empty() ? "" : " " + f.unit); };
    if (f.lower && f.upper) return "from " + end(*f.lower) + " to " + end(*f.upper);
    if (f.lower) return "at least " + end(*f.lower);
    if (f.upper) return "at most " + end(*f.upper);
    return "";
}

void note_break(ChannelReport& r, const Figure& f) {
    if (!f.hard || f.mark == Mark::Within || f.mark == Mark::None) return;
    r.breaks.push_back(f.name + " " + amount(f.value) + (f.unit.empty() ? "" : " " + f.unit) + " is " +
                       mark_text(f.mark) + " its rule (" + band_text(f) + ")");
}

}  // namespace

SpotMatrix read_labels(const wb::Sheet& out_ws, const PlanLayout& layout, const std::vector<int>& rows,
                       const BriefInfo& brief, int show_count) {
    const int col0 = layout.col_plan_start.value_or(1);
    const int days = brief.day_count();
    SpotMatrix plan(static_cast<std::size_t>(show_count), std::vector<int>(static_cast<std::size_t>(days), -1));
    for (int i = 0; i < show_count && i < static_cast<int>(rows.size()); ++i)
        for (int j = 0; j < days; ++j) {
            const CellValue v = out_ws.value(rows[static_cast<std::size_t>(i)], col0 + j);
            if (wb::is_absent(v)) continue;
            const std::string label = render(v);
            if (label.empty()) continue;
            int k = 0;
            const int spots = static_cast<int>(brief.spots_info.size());
            while (k < spots && brief.spots_info[static_cast<std::size_t>(k)].lab != label) ++k;
            if (k == spots)
                throw InputError("plan_out.xlsx, sheet " + out_ws.name() + ", row " +
                                 std::to_string(rows[static_cast<std::size_t>(i)]) + ", column " +
                                 std::to_string(col0 + j) + ": " + label + " is not a spot label of the brief.");
            plan[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = k;
        }
    return plan;
}

namespace {

// What the plan's airings add up to beyond the report's own totals.
struct Tally {
    std::vector<double> spot_sell, day_sell;  // selling cost per spot, per campaign day
    int worst_three = 0;                      // most airings of one show in three days
};

// The airings of one show: the report's totals and the day counts grow,
// and a preselected spot not kept or a spot in an excluded cell is a break.
void tally_show(ChannelReport& r, Tally& t, const BriefInfo& brief, const ChannelRules& rules, const ShowInfo& show,
                const SpotMatrix& plan, int i) {
    const int D = rules.day_count;
    const double g = rules.grp[static_cast<std::size_t>(i)];
    const double tr = rules.trp[static_cast<std::size_t>(i)];
    std::vector<int> per_day(static_cast<std::size_t>(D), 0);
    for (int j = 0; j < D; ++j) {
        const int k = plan[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
        const int pre = rules.preselected[static_cast<std::size_t>(i * D + j)];
        const std::string where = " on " + render(r.dates[static_cast<std::size_t>(j)]) + " in show '" + show.name + "'";
        if (pre >= 0 && k != pre)
            r.breaks.push_back("preselected spot " + brief.spots_info[static_cast<std::size_t>(pre)].lab + where +
                               " was not kept");
        if (k < 0) continue;
        if (rules.allowed[rules.cell(i, j, k)] == 0 && pre != k)
            r.breaks.push_back("spot " + brief.spots_info[static_cast<std::size_t>(k)].lab + where +
                               " airs in a cell the plan excludes");
        const double s = rules.prices.sell(i, k);
        r.sell += s;
        r.buy += rules.prices.buy(i, k);
        t.spot_sell[static_cast<std::size_t>(k)] += s;
        t.day_sell[static_cast<std::size_t>(j)] += s;
        r.grp += g;
        r.trp += tr;
        if (rules.prime[static_cast<std::size_t>(i)]) r.pt_grp += g;
        ++r.airings;
        ++r.spots_per_day[static_cast<std::size_t>(j)];
        ++per_day[static_cast<std::size_t>(j)];
    }
    for (int d = 0; d + 2 < D; ++d)
        t.worst_three = std::max(t.worst_three, per_day[static_cast<std::size_t>(d)] +
                                                    per_day[static_cast<std::size_t>(d + 1)] +
                                                    per_day[static_cast<std::size_t>(d + 2)]);
}

// The campaign days and the airings of every show of the plan.
Tally tally_plan(ChannelReport& r, const BriefInfo& brief, const std::vector<ShowInfo>& shows,
                 const ChannelRules& rules, const SpotMatrix& plan) {
    const int D = rules.day_count;
    for (int j = 0; j < D; ++j) r.dates.push_back(wb::add_days(*brief.start_date, j));
    r.spots_per_day.assign(static_cast<std::size_t>(D), 0);
    Tally t;
    t.spot_sell.assign(static_cast<std::size_t>(rules.spot_count), 0.0);
    t.day_sell.assign(static_cast<std::size_t>(D), 0.0);
    for (int i = 0; i < rules.show_count; ++i)
        tally_show(r, t, brief, rules, shows[static_cast<std::size_t>(i)], plan, i);
    return t;
}

// The channel-wide figures against their rules.
void channel_marks(ChannelReport& r, const ChannelRules& rules, double eps) {
    const double aff = rules.target_aff;
    // Shown as TRP / GRP against the target; marked by the model's rule,
    // TRP >= target_aff * GRP, which also holds for a plan without GRPs.
    r.affinity = with_mark("affinity", r.grp > 0 ? r.trp / r.grp : 0.0, aff, std::nullopt, "",
                           r.trp + 1e-6 < aff * r.grp ? Mark::Under : Mark::Within);
    if (rules.grp_floor) {
        r.grp_target = banded("GRP against the target", r.grp, *rules.grp_floor, std::nullopt, "GRP", 1e-6);
    } else {
        r.grp_target.name = "GRP against the target";
        r.grp_target.value = r.grp;
        r.grp_target.unit = "GRP";
    }
    const double pt = rules.pt_share;
    r.pt_share = banded("prime-time share", r.grp > 0 ? 100.0 * r.pt_grp / r.grp : 0.0,
                        std::max(0.0, 100.0 * pt - kPtShareTolerance), std::min(100.0, 100.0 * pt + kPtShareTolerance),
                        "%", 1e-9);
    r.pt_share.hard = false;
    r.channel_band = banded("selling cost", r.sell, rules.budget_lo, rules.budget_hi, "EUR", eps);
}

// The figures of the spots, the weeks and the three-day windows.
void part_marks(ChannelReport& r, const BriefInfo& brief, const ChannelRules& rules, const Tally& t, double eps) {
    for (int k = 0; k < rules.spot_count; ++k) {
        const SpotInfo& spot = brief.spots_info[static_cast<std::size_t>(k)];
        r.spot_caps.push_back(banded("spot " + spot.lab + " selling cost", t.spot_sell[static_cast<std::size_t>(k)],
                                     std::nullopt, rules.spot_cap[static_cast<std::size_t>(k)], "EUR", eps));
    }
    for (const ChannelRules::Week& week : rules.weeks) {
        WeekFigure w;
        w.week = week.week;
        w.target = week.target;
        for (int j : week.days) w.sell += t.day_sell[static_cast<std::size_t>(j)];
        w.lower = week.lo;
        w.upper = week.hi;
        w.mark = w.sell < w.lower - eps ? Mark::Under : w.sell > w.upper + eps ? Mark::Over : Mark::Within;
        r.weeks.push_back(w);
    }
    r.three_day = banded("most airings of one show in three days", t.worst_three, std::nullopt, rules.most_in_3_days,
                         "", 0.0);
    if (rules.day_count < 3) r.three_day.mark = Mark::None;
}

// The rules the plan breaks, after those of its cells. A channel without a
// plan breaks every rule at once; its diagnosis says which of them matter.
void note_breaks(ChannelReport& r) {
    if (r.airings == 0) {
        r.breaks.clear();
        return;
    }
    note_break(r, r.channel_band);
    for (const Figure& f : r.spot_caps) note_break(r, f);
    for (const WeekFigure& w : r.weeks)
        if (w.mark != Mark::Within)
            r.breaks.push_back("week " + std::to_string(w.week) + " selling cost " + amount(w.sell) + " EUR is " +
                               mark_text(w.mark) + " its band (from " + amount(w.lower) + " to " + amount(w.upper) +
                               " EUR)");
    note_break(r, r.affinity);
    if (r.grp_target.lower) note_break(r, r.grp_target);
    if (r.three_day.mark != Mark::None) note_break(r, r.three_day);
}

}  // namespace

ChannelReport channel_figures(const std::string& tv, const BriefInfo& brief, const std::vector<ShowInfo>& shows,
                              const SpotMatrix& plan) {
    ChannelReport r;
    r.tv = tv;
    r.has_shows = !shows.empty();
    const ChannelRules rules = channel_rules(tv, brief, shows);
    const double eps = 1e-6 * std::max(1.0, std::abs(rules.budget));
    const Tally t = tally_plan(r, brief, shows, rules, plan);
    channel_marks(r, rules, eps);
    part_marks(r, brief, rules, t, eps);
    note_breaks(r);
    return r;
}

}  // namespace sp::report
