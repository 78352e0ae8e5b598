// The figures of a channel's written plan against the brief.
#include <algorithm>
#include <cmath>

#include "driver/log.h"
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
Figure banded(std::string name, double value, std::optional<double> lower, std::optional<double> upper,
              std::string unit, double eps) {
    Figure f;
    f.name = std::move(name);
    f.value = value;
    f.lower = lower;
    f.upper = upper;
    f.unit = std::move(unit);
    if (lower && value < *lower - eps)
        f.mark = Mark::Under;
    else if (upper && value > *upper + eps)
        f.mark = Mark::Over;
    else
        f.mark = Mark::Within;
    return f;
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

SpotMatrix read_labels(const wb::Sheet& out_ws, const Json& m_conf, const std::vector<int>& rows,
                       const BriefInfo& brief, const std::string& tv, int show_count) {
    const int col0 = conf_index(m_conf, "col_plan_start", "the plan layout of TV " + tv);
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

ChannelReport channel_figures(const std::string& tv, const BriefInfo& brief, const std::vector<ShowInfo>& shows,
                              const SpotMatrix& plan) {
    ChannelReport r;
    r.tv = tv;
    r.has_shows = !shows.empty();
    const ChannelModel cm = build_channel_model(tv, brief, shows);
    const TVInfo& tvi = *brief.tvs_info.find(tv);
    const int S = cm.rules.show_count, D = cm.rules.day_count, K = cm.rules.spot_count;
    const double budget = tv_number(tv, tvi.client_budget_eur, "client_budget_eur");
    const double eps = 1e-6 * std::max(1.0, std::abs(budget));

    for (int j = 0; j < D; ++j) r.dates.push_back(wb::add_days(*brief.start_date, j));
    r.spots_per_day.assign(static_cast<std::size_t>(D), 0);
    std::vector<double> spot_sell(static_cast<std::size_t>(K), 0.0), day_sell(static_cast<std::size_t>(D), 0.0);
    int worst_three = 0;
    for (int i = 0; i < S; ++i) {
        const ShowInfo& show = shows[static_cast<std::size_t>(i)];
        const double g = show_number(tv, show, static_cast<std::size_t>(i), show.cpp_coef, "cpp_coef");
        const double t = show_number(tv, show, static_cast<std::size_t>(i), show.cpp_target_coef, "cpp_target_coef");
        std::vector<int> per_day(static_cast<std::size_t>(D), 0);
        for (int j = 0; j < D; ++j) {
            const int k = plan[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
            const int pre = show.preselected_spots[static_cast<std::size_t>(j)];
            const std::string where = " on " + render(r.dates[static_cast<std::size_t>(j)]) + " in show '" + show.name + "'";
            if (pre >= 0 && pre < K && k != pre)
                r.breaks.push_back("preselected spot " + brief.spots_info[static_cast<std::size_t>(pre)].lab + where +
                                   " was not kept");
            if (k < 0) continue;
            if (cm.rules.allowed[cm.cell(i, j, k)] == 0 && pre != k)
                r.breaks.push_back("spot " + brief.spots_info[static_cast<std::size_t>(k)].lab + where +
                                   " airs in a cell the plan excludes");
            const double s = cm.rules.prices.sell(i, k);
            r.sell += s;
            r.buy += cm.rules.prices.buy(i, k);
            spot_sell[static_cast<std::size_t>(k)] += s;
            day_sell[static_cast<std::size_t>(j)] += s;
            r.grp += g;
            r.trp += t;
            if (show.pt.value_or(false)) r.pt_grp += g;
            ++r.airings;
            ++r.spots_per_day[static_cast<std::size_t>(j)];
            ++per_day[static_cast<std::size_t>(j)];
        }
        for (int d = 0; d + 2 < D; ++d)
            worst_three = std::max(worst_three, per_day[static_cast<std::size_t>(d)] +
                                                    per_day[static_cast<std::size_t>(d + 1)] +
                                                    per_day[static_cast<std::size_t>(d + 2)]);
    }

    const double aff = tv_number(tv, tvi.target_aff, "target_aff");
    r.affinity = banded("affinity", r.grp > 0 ? r.trp / r.grp : 0.0, aff, std::nullopt, "", 0.0);
    // The model's rule is TRP >= target_aff * GRP.
    r.affinity.mark = r.trp + 1e-6 < aff * r.grp ? Mark::Under : Mark::Within;
    if (!wb::is_absent(tvi.target_grp)) {
        const double target = tv_number(tv, tvi.target_grp, "target_grp");
        r.grp_target = banded("GRP against the target", r.grp, 0.95 * target, std::nullopt, "GRP", 1e-6);
    } else {
        r.grp_target.name = "GRP against the target";
        r.grp_target.value = r.grp;
        r.grp_target.unit = "GRP";
    }
    const double pt = brief_number(tv, brief.pt_share, "pt_share");
    r.pt_share = banded("prime-time share", r.grp > 0 ? 100.0 * r.pt_grp / r.grp : 0.0,
                        std::max(0.0, 100.0 * pt - kPtShareTolerance), std::min(100.0, 100.0 * pt + kPtShareTolerance),
                        "%", 1e-9);
    r.pt_share.hard = false;
    r.channel_band = banded("selling cost", r.sell, 0.98 * budget, 1.02 * budget, "EUR", eps);
    for (int k = 0; k < K; ++k) {
        const SpotInfo& spot = brief.spots_info[static_cast<std::size_t>(k)];
        const double share = spot_number(tv, spot, static_cast<std::size_t>(k), spot.share, "share");
        r.spot_caps.push_back(banded("spot " + spot.lab + " selling cost", spot_sell[static_cast<std::size_t>(k)],
                                     std::nullopt, 1.02 * budget * share, "EUR", eps));
    }
    const double under = brief_number(tv, brief.week_budgets_underspend, "week_budgets_underspend");
    const double over = brief_number(tv, brief.week_budgets_overspend, "week_budgets_overspend");
    for (const ChannelRules::Week& listed : cm.rules.weeks) {
        const std::vector<int>& days = listed.days;
        WeekFigure w;
        w.week = listed.week;
        const double* share = brief.week_budgets_share.find(listed.week);
        w.target = (share ? *share : 0.0) * budget;
        for (int j : days) w.sell += day_sell[static_cast<std::size_t>(j)];
        if (w.target == 0.0) {
            w.lower = w.upper = 0.0;
        } else {
            w.lower = w.target - std::max(under * w.target, 5.0);
            w.upper = w.target + std::max(over * w.target, 5.0);
        }
        w.mark = w.sell < w.lower - eps ? Mark::Under : w.sell > w.upper + eps ? Mark::Over : Mark::Within;
        r.weeks.push_back(w);
    }
    const double limit = brief_number(tv, brief.max_same_show_in_3_days, "max_same_show_in_3_days");
    r.three_day = banded("most airings of one show in three days", worst_three, std::nullopt, limit, "", 0.0);
    if (D < 3) r.three_day.mark = Mark::None;

    // A channel without a plan breaks every rule at once; its diagnosis says
    // which of them matter.
    if (r.airings == 0) {
        r.breaks.clear();
        return r;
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
    return r;
}

}  // namespace sp::report
