// Record builders for optimizer tests: a small campaign whose fields are set
// in code, with defaults that leave every constraint slack.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/base.h"
#include "inputs/inputs.h"
#include "optimizer/optimizer.h"
#include "support/fixture.h"

namespace ofx {

// Builders. spot(): a 30-second spot with the whole budget share, airing on
// any day. channel(): selling CPPs 100, buying CPPs 50, seasonal
// coefficients 1, target affinity 0, no GRP target, no pause, tvc_scaling 1.
// show(): a non-prime-time show open on every day and week day, nothing
// preselected, one GRP and one TRP per airing, price coefficients 1.
inline wb::Date date(int y, int m, int d) { return wb::Date{y, m, d}; }

inline wb::DateTime at(int y, int m, int d, int hh = 0, int mm = 0) {
    return wb::DateTime{wb::Date{y, m, d}, (static_cast<std::int64_t>(hh) * 60 + mm) * 60 * 1'000'000};
}

inline sp::SpotInfo spot(const std::string& lab, std::int64_t duration = 30, double share = 1.0,
                         wb::Date from = {1900, 1, 1}, wb::Date to = {2999, 12, 31}) {
    return sp::SpotInfo{lab, sp::CellValue{"spot " + lab}, sp::CellValue{duration}, sp::CellValue{share}, from, to};
}

inline sp::TVInfo channel(const std::string& name, double budget) {
    sp::TVInfo t;
    t.name = name;
    t.client_budget_eur = budget;
    t.share = 1.0;
    t.cpp_selling_npt_eur = 100.0;
    t.cpp_selling_pt_eur = 100.0;
    t.cpp_buying_npt_eur = 50.0;
    t.cpp_buying_pt_eur = 50.0;
    t.scoef_selling = 1.0;
    t.scoef_buying = 1.0;
    t.pcoef = 1.0;
    t.target_grp = std::monostate{};
    t.target_sov = 0.0;
    t.target_aff = 0.0;
    t.target_trp = 0.0;
    t.pause_start = std::monostate{};
    t.pause_end = std::monostate{};
    t.tvc_scaling = std::int64_t{1};
    return t;
}

inline sp::ShowInfo show(const std::string& name, int day_count, double cpp_coef = 1.0,
                         std::optional<bool> pt = false) {
    sp::ShowInfo s;
    s.name = name;
    s.time_start = 20.0;
    s.time_end = 21.0;
    s.allowed_days = {1, 2, 3, 4, 5, 6, 7};
    s.allowed_dates.assign(static_cast<std::size_t>(day_count), true);
    s.pt = pt;
    s.cpp_coef = cpp_coef;
    s.cpp_target_coef = 1.0;
    s.k2_coef = std::int64_t{1};
    s.k3_coef = std::int64_t{1};
    s.preselected_spots.assign(static_cast<std::size_t>(day_count), -1);
    return s;
}

// A campaign of one channel. brief() puts the whole budget on the ISO week of
// the start day unless `weeks` is set.
struct Campaign {
    wb::Date start{2024, 3, 4};  // a Monday, ISO week 10
    int days = 7;
    std::vector<sp::SpotInfo> spots{spot("A")};
    sp::TVInfo tv = channel("tv1", 300.0);
    std::vector<std::pair<std::int64_t, double>> weeks;
    sp::CellValue pt_share = 0.0;
    sp::CellValue max_same_show_in_3_days = std::int64_t{3};
    sp::CellValue week_budgets_overspend = 1.0;
    sp::CellValue week_budgets_underspend = 1.0;

    sp::BriefInfo brief() const;
};

// A week of four shows (two of them prime time) and two spots with a
// preselected cell (spot B of s1 on Thursday), a three-day limit of one and
// a prime-time share of 0.4.
struct FourShowWeek {
    Campaign c;
    std::vector<sp::ShowInfo> shows;
    FourShowWeek() {
        c.tv = channel("tv1", 600.0);
        c.pt_share = 0.4;
        c.max_same_show_in_3_days = std::int64_t{1};
        c.spots = {spot("A", 30, 0.7), spot("B", 15, 0.5)};
        shows = {show("s1", 7, 1.0, false), show("s2", 7, 1.5, false), show("p1", 7, 2.0, true),
                 show("p2", 7, 0.5, true)};
        shows[0].preselected_spots[3] = 1;
    }
};

// The rules of one show over two weeks of seven days, for the count
// model's tests: one price per spot (selling, buying), every cell allowed,
// the channel's selling cost held at `budget` and each week's at its
// target, no spot cap, one GRP an airing and no prime time.
inline sp::ChannelRules one_show_two_weeks(std::vector<double> selling, std::vector<double> buying, double budget,
                                           const double (&week_targets)[2], double most_in_3_days) {
    constexpr int D = 14;
    sp::ChannelRules r;
    r.show_count = 1;
    r.day_count = D;
    r.spot_count = static_cast<int>(selling.size());
    const auto cells = static_cast<std::size_t>(D * r.spot_count);
    r.prices = sp::PriceTables{1, r.spot_count, std::move(selling), std::move(buying)};
    r.budget = r.budget_lo = r.budget_hi = budget;
    r.spot_cap.assign(static_cast<std::size_t>(r.spot_count), 1e9);
    for (int w = 0; w < 2; ++w) {
        sp::ChannelRules::Week week;
        week.week = w + 1;
        week.target = week.lo = week.hi = week_targets[w];
        for (int j = 7 * w; j < 7 * w + 7; ++j) week.days.push_back(j);
        r.weeks.push_back(week);
        for (int j = 0; j < 7; ++j) r.week_of_day.push_back(w);
    }
    r.most_in_3_days = most_in_3_days;
    r.grp = r.trp = {1.0};
    r.prime = {0};
    r.pt_coef = r.aff_coef = {0.0};
    r.preselected.assign(D, -1);
    r.excluded.assign(cells, 0);
    r.allowed.assign(cells, 1);
    return r;
}

// The rules of a week of seven days with one spot and no three-day limit:
// show i airs for price[i] (selling and buying alike) and brings grp[i]
// GRPs (as many TRPs), prime[i] marks prime time; the channel's and the
// week's selling cost lie between lo and hi, no spot cap.
inline sp::ChannelRules shows_one_week(const std::vector<double>& grp, const std::vector<double>& price,
                                       const std::vector<unsigned char>& prime, double lo, double hi,
                                       double grp_floor, double pt_share) {
    constexpr int D = 7;
    sp::ChannelRules r;
    r.show_count = static_cast<int>(grp.size());
    r.day_count = D;
    r.spot_count = 1;
    r.prices = sp::PriceTables{r.show_count, 1, price, price};
    r.budget = hi;
    r.budget_lo = lo;
    r.budget_hi = hi;
    r.spot_cap = {1e9};
    sp::ChannelRules::Week week;
    week.week = 1;
    week.target = week.hi = hi;
    week.lo = lo;
    for (int j = 0; j < D; ++j) week.days.push_back(j);
    r.weeks = {week};
    r.week_of_day.assign(D, 0);
    r.grp_floor = grp_floor;
    r.most_in_3_days = 3.0;
    r.pt_share = pt_share;
    r.grp = r.trp = grp;
    r.prime = prime;
    for (std::size_t i = 0; i < grp.size(); ++i) {
        r.pt_coef.push_back((prime[i] != 0 ? grp[i] : 0.0) - pt_share * grp[i]);
        r.aff_coef.push_back(grp[i]);
    }
    const auto cells = static_cast<std::size_t>(r.show_count * D);
    r.preselected.assign(cells, -1);
    r.excluded.assign(cells, 0);
    r.allowed.assign(cells, 1);
    return r;
}

// Spot k of show 0 may not air on day j.
inline void exclude(sp::ChannelRules& r, int j, int k) {
    r.excluded[r.cell(0, j, k)] = 1;
    r.allowed[r.cell(0, j, k)] = 0;
}

// A scratch working directory with fresh run-log and results-log names.
struct LogDir {
    LogDir();
    std::unique_ptr<fx::ScratchDir> dir;
    std::vector<std::string> run_log() const;      // lines; empty when absent
    std::vector<std::string> results_log() const;  // lines; empty when absent
};

inline sp::BriefInfo Campaign::brief() const {
    sp::BriefInfo b;
    b.advertiser = std::string("client");
    b.brand = std::string("brand");
    b.campaign = std::string("campaign");
    b.start_date = start;
    b.end_date = wb::add_days(start, days - 1);
    b.budget_eur = 1000.0;
    b.exch_rate = 1.0;
    b.pt_share = pt_share;
    b.max_same_show_in_3_days = max_same_show_in_3_days;
    b.week_budgets_overspend = week_budgets_overspend;
    b.week_budgets_underspend = week_budgets_underspend;
    b.spots_info = spots;
    b.tvs_info.set(tv.name, tv);
    if (weeks.empty())
        b.week_budgets_share.set(wb::iso_week(start), 1.0);
    else
        for (const auto& [w, s] : weeks) b.week_budgets_share.set(w, s);
    return b;
}

inline LogDir::LogDir() : dir(std::make_unique<fx::ScratchDir>(true)) { sp::init_log_names(); }

namespace detail {
inline std::vector<std::string> lines_if_present(const std::string& name) {
    if (name.empty() || !std::filesystem::exists(name)) return {};
    return fx::read_lines(name);
}
}  // namespace detail

inline std::vector<std::string> LogDir::run_log() const { return detail::lines_if_present(sp::run_log_name()); }
inline std::vector<std::string> LogDir::results_log() const { return detail::lines_if_present(sp::results_log_name()); }

}  // namespace ofx
