#include "e2e/checker.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "base/base.h"
#include "inputs/inputs.h"
#include "workbook/workbook.h"

namespace e2e {

namespace {

double num(const wb::CellValue& v) { return wb::as_double(v); }

std::string fmt(double x) {
    std::ostringstream ss;
    ss.precision(10);
    ss << x;
    return ss.str();
}

// Price of one airing, computed here on its own from the records.
double price(const sp::TVInfo& tv, const sp::SpotInfo& spot, const sp::ShowInfo& show, bool selling) {
    const double dur = num(spot.duration);
    double reduce = 1.0;
    if (num(tv.tvc_scaling) == 1.0)
        reduce = dur / 30.0;
    else if (dur < 30)
        reduce = num(tv.tvc_scaling);
    const bool pt = show.pt.value_or(false);
    const double cpp = selling ? num(pt ? tv.cpp_selling_pt_eur : tv.cpp_selling_npt_eur)
                               : num(pt ? tv.cpp_buying_pt_eur : tv.cpp_buying_npt_eur);
    const double scoef = num(selling ? tv.scoef_selling : tv.scoef_buying);
    return reduce * cpp * scoef * num(show.k2_coef) * num(show.k3_coef) * num(show.cpp_coef);
}

}  // namespace

std::vector<ChannelCheck> check_campaign(const std::filesystem::path& dir) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::vector<ChannelCheck> out;
    try {
        const sp::Config conf = sp::parse_config(sp::read_config("config.json"));
        auto brief_wb = wb::Workbook::open("brief.xlsx", wb::Mode::Values);
        sp::BriefInfo brief = sp::extract_brief(brief_wb->active_sheet(), conf.brief);
        sp::apply_buying_conditions(brief, conf);
        auto plan = wb::Workbook::open("plan.xlsx", wb::Mode::Values);
        auto done = wb::Workbook::open("plan_out.xlsx", wb::Mode::Values);
        const int days = brief.day_count();

        for (const auto& [tv, info] : brief.tvs_info) {
            sp::PlanPlace place = sp::get_conf_sheet(tv, conf, *plan);
            if (!place) continue;
            std::vector<int> rows;
            const auto shows = sp::extract_tv_shows_info(*place.ws, tv, *place.layout, brief, &rows);
            wb::Sheet* out_ws = done->find_sheet(place.ws->name());
            const int col0 = place.layout->col_plan_start.value_or(1);

            ChannelCheck c;
            c.tv = tv;
            auto fail = [&](const std::string& what) { c.violations.push_back(tv + ": " + what); };
            const double budget = num(info.client_budget_eur);
            std::vector<double> spot_sell(brief.spots_info.size(), 0.0);
            std::vector<double> day_sell(static_cast<std::size_t>(days), 0.0);
            for (std::size_t i = 0; i < shows.size(); ++i) {
                const auto& show = shows[i];
                std::vector<int> per_day(static_cast<std::size_t>(days), 0);
                for (int j = 0; j < days; ++j) {
                    const wb::CellValue cell = out_ws->value(rows[i], col0 + j);
                    const std::string label = wb::is_text(cell) ? std::get<std::string>(cell) : "";
                    const int pre = show.preselected_spots[static_cast<std::size_t>(j)];
                    if (label.empty()) {
                        if (pre >= 0) fail("preselected spot dropped in row " + std::to_string(rows[i]));
                        continue;
                    }
                    std::size_t k = 0;
                    while (k < brief.spots_info.size() && brief.spots_info[k].lab != label) ++k;
                    if (k == brief.spots_info.size()) {
                        fail("unknown label " + label);
                        continue;
                    }
                    if (pre >= 0 && static_cast<std::size_t>(pre) != k) fail("preselected spot replaced");
                    const wb::Date date = wb::add_days(*brief.start_date, j);
                    const auto& spot = brief.spots_info[k];
                    if (!show.allowed_dates[static_cast<std::size_t>(j)]) fail("airing on an excluded day cell");
                    if (!show.allowed_days.count(wb::iso_weekday(date))) fail("airing on a week day the show does not allow");
                    if (date < spot.spot_start_date || date > spot.spot_end_date) fail("spot " + label + " outside its window");
                    if (std::holds_alternative<wb::DateTime>(info.pause_start) && std::holds_alternative<wb::DateTime>(info.pause_end) &&
                        date >= std::get<wb::DateTime>(info.pause_start).date && date <= std::get<wb::DateTime>(info.pause_end).date)
                        fail("airing in the pause");
                    const double s = price(info, spot, show, true);
                    c.sell += s;
                    c.buy += price(info, spot, show, false);
                    spot_sell[k] += s;
                    day_sell[static_cast<std::size_t>(j)] += s;
                    c.grp += num(show.cpp_coef);
                    c.trp += num(show.cpp_target_coef);
                    ++c.airings;
                    ++per_day[static_cast<std::size_t>(j)];
                }
                const int limit = static_cast<int>(num(brief.max_same_show_in_3_days));
                for (int d = 0; d + 2 < days; ++d)
                    if (per_day[static_cast<std::size_t>(d)] + per_day[static_cast<std::size_t>(d + 1)] +
                            per_day[static_cast<std::size_t>(d + 2)] > limit)
                        fail("more than " + std::to_string(limit) + " airings of show row " + std::to_string(rows[i]) +
                             " in 3 days from day " + std::to_string(d + 1));
            }
            const double eps = 1e-6 * std::max(1.0, budget);
            if (c.sell > 1.02 * budget + eps || c.sell < 0.98 * budget - eps)
                fail("selling cost " + fmt(c.sell) + " outside 98-102% of " + fmt(budget));
            for (std::size_t k = 0; k < spot_sell.size(); ++k)
                if (spot_sell[k] > 1.02 * budget * num(brief.spots_info[k].share) + eps)
                    fail("spot " + brief.spots_info[k].lab + " over its cap");
            if (c.trp + 1e-6 < c.grp * num(info.target_aff)) fail("affinity below target");
            if (wb::is_number(info.target_grp) && c.grp + 1e-6 < 0.95 * num(info.target_grp)) fail("GRP below 95% of target");
            // Weekly bands, over each listed week's own days (the campaign's
            // boundary days are absorbed into the first or last listed week).
            std::map<int, double> week_sell;
            std::vector<int> listed;
            for (const auto& [w, share] : brief.week_budgets_share) listed.push_back(static_cast<int>(w));
            std::sort(listed.begin(), listed.end());
            auto fold = [](int w) { return w > 52 ? w % 52 : w; };
            std::vector<int> week_of(static_cast<std::size_t>(days), -1);
            int first_matched = days;
            for (int j = 0; j < days; ++j) {
                const int own = fold(wb::iso_week(wb::add_days(*brief.start_date, j)));
                for (int w : listed)
                    if (fold(w) == own) {
                        week_of[static_cast<std::size_t>(j)] = w;
                        first_matched = std::min(first_matched, j);
                        break;
                    }
            }
            for (int j = 0; j < days; ++j) {
                int w = week_of[static_cast<std::size_t>(j)];
                if (w < 0) w = j < first_matched ? listed.front() : listed.back();
                week_sell[w] += day_sell[static_cast<std::size_t>(j)];
            }
            for (const auto& [w, share] : brief.week_budgets_share) {
                const double t = share * budget;
                const double s = week_sell[static_cast<int>(w)];
                if (t == 0) {
                    if (s > eps) fail("week " + std::to_string(w) + " of budget 0 sells " + fmt(s));
                    continue;
                }
                const double under = std::max(num(brief.week_budgets_underspend) * t, 5.0);
                const double over = std::max(num(brief.week_budgets_overspend) * t, 5.0);
                if (s < t - under - eps || s > t + over + eps)
                    fail("week " + std::to_string(w) + " selling cost " + fmt(s) + " outside its band around " + fmt(t));
            }
            out.push_back(std::move(c));
        }
    } catch (...) {
        std::filesystem::current_path(previous);
        throw;
    }
    std::filesystem::current_path(previous);
    return out;
}

}  // namespace e2e
