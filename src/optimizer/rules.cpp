// The rules of one channel: every number that the model's rows, the start
// plan and the report use, computed once, in the order of the build steps
// that need them, so that an input that cannot be computed with stops the
// run at the same step as the rows would.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/base.h"
#include "optimizer/optimizer.h"

namespace sp {

namespace {

struct Reader {
    Reader(const std::string& tv_, const BriefInfo& brief_, const std::vector<ShowInfo>& shows_, ChannelRules& r_)
        : tv(tv_), brief(brief_), shows(shows_), r(r_) {}
    const std::string& tv;
    const BriefInfo& brief;
    const std::vector<ShowInfo>& shows;
    ChannelRules& r;
    const TVInfo* tvi = nullptr;
    std::vector<wb::Date> dates;  // date of each campaign day

    int S() const { return r.show_count; }
    int D() const { return r.day_count; }
    int K() const { return r.spot_count; }
    std::size_t sd(int i, int j) const { return static_cast<std::size_t>(i * D() + j); }
    void exclude(int i, int j, int k) { r.excluded[r.cell(i, j, k)] = 1; }
};

std::string show_where(const Reader& b, int i) {
    return "TV " + b.tv + ", show " + b.shows[static_cast<std::size_t>(i)].name + " (show index " +
           std::to_string(i) + ")";
}

// Step 1.
void channel(Reader& b) {
    b.tvi = b.brief.tvs_info.find(b.tv);
    if (!b.tvi) throw InputError("TV " + b.tv + " is not a channel of the brief.");
}

// Step 3.
void count(Reader& b) {
    if (!b.brief.start_date || !b.brief.end_date)
        throw InputError("TV " + b.tv + ": the campaign start and end dates are needed to build the model.");
    const std::int64_t span = wb::days_between(*b.brief.start_date, *b.brief.end_date);
    if (span < 0)
        throw InputError("TV " + b.tv + ": the campaign end date " + render(*b.brief.end_date) +
                         " precedes its start date " + render(*b.brief.start_date) + ", so there is no campaign day.");
    if (b.brief.spots_info.empty()) throw InputError("TV " + b.tv + ": the brief has no spots.");
    if (b.shows.empty()) throw InputError("TV " + b.tv + ": the channel has no shows.");
    b.r.spot_count = static_cast<int>(b.brief.spots_info.size());
    b.r.day_count = static_cast<int>(span + 1);
    b.r.show_count = static_cast<int>(b.shows.size());
    for (int i = 0; i < b.S(); ++i) {
        const ShowInfo& show = b.shows[static_cast<std::size_t>(i)];
        const auto days = static_cast<std::size_t>(b.D());
        if (show.allowed_dates.size() != days || show.preselected_spots.size() != days)
            throw InputError(show_where(b, i) + ": the show has " + std::to_string(show.allowed_dates.size()) +
                             " day cells and " + std::to_string(show.preselected_spots.size()) +
                             " preselection entries for a campaign of " + std::to_string(days) + " days.");
    }
    b.dates.reserve(static_cast<std::size_t>(b.D()));
    for (int j = 0; j < b.D(); ++j) b.dates.push_back(wb::add_days(*b.brief.start_date, j));
}

// Step 5.
void price(Reader& b) {
    b.r.prices = compute_prices(b.tv, *b.tvi, b.brief.spots_info, b.shows);
    b.r.grp.reserve(b.shows.size());
    for (std::size_t i = 0; i < b.shows.size(); ++i)
        b.r.grp.push_back(show_number(b.tv, b.shows[i], i, b.shows[i].cpp_coef, "cpp_coef"));
}

// Steps 7 to 10: excluded dates and week days, spot date windows, the pause.
void excluded_cells(Reader& b) {
    b.r.excluded.assign(static_cast<std::size_t>(b.S()) * static_cast<std::size_t>(b.D()) *
                            static_cast<std::size_t>(b.K()),
                        0);
    for (int i = 0; i < b.S(); ++i) {
        const ShowInfo& show = b.shows[static_cast<std::size_t>(i)];
        for (int j = 0; j < b.D(); ++j) {
            const bool excluded = !show.allowed_dates[static_cast<std::size_t>(j)] ||
                                  !show.allowed_days.contains(wb::iso_weekday(b.dates[static_cast<std::size_t>(j)]));
            if (!excluded) continue;
            for (int k = 0; k < b.K(); ++k) b.exclude(i, j, k);
        }
    }
    for (int k = 0; k < b.K(); ++k) {
        const SpotInfo& spot = b.brief.spots_info[static_cast<std::size_t>(k)];
        for (int j = 0; j < b.D(); ++j) {
            const wb::Date& d = b.dates[static_cast<std::size_t>(j)];
            if (d >= spot.spot_start_date && d <= spot.spot_end_date) continue;
            for (int i = 0; i < b.S(); ++i) b.exclude(i, j, k);
        }
    }
    const auto check = [&](const CellValue& v, const char* field) {
        if (!wb::is_absent(v) && !std::holds_alternative<wb::DateTime>(v))
            throw InputError("TV " + b.tv + ": " + field + " must be a date, found " + render(v) + ".");
    };
    check(b.tvi->pause_start, "pause_start");
    check(b.tvi->pause_end, "pause_end");
    if (wb::is_absent(b.tvi->pause_start) || wb::is_absent(b.tvi->pause_end)) return;
    const wb::Date from = std::get<wb::DateTime>(b.tvi->pause_start).date;
    const wb::Date to = std::get<wb::DateTime>(b.tvi->pause_end).date;
    for (int j = 0; j < b.D(); ++j) {
        const wb::Date& d = b.dates[static_cast<std::size_t>(j)];
        if (d < from || d > to) continue;
        for (int i = 0; i < b.S(); ++i)
            for (int k = 0; k < b.K(); ++k) b.exclude(i, j, k);
    }
}

// Step 11.
void preselected(Reader& b) {
    b.r.preselected.assign(static_cast<std::size_t>(b.S()) * static_cast<std::size_t>(b.D()), -1);
    for (int i = 0; i < b.S(); ++i) {
        const ShowInfo& show = b.shows[static_cast<std::size_t>(i)];
        for (int j = 0; j < b.D(); ++j) {
            const int p = show.preselected_spots[static_cast<std::size_t>(j)];
            if (p == -1) continue;
            log_file("Adding preselected spot for day " + render(b.dates[static_cast<std::size_t>(j)]) +
                     " and show " + show.name + " in tv " + b.tv);
            if (p < 0 || p >= b.K())
                throw InputError(show_where(b, i) + ": the preselected spot index " + std::to_string(p) +
                                 " on day " + render(b.dates[static_cast<std::size_t>(j)]) + " is not a spot of the brief.");
            b.r.preselected[b.sd(i, j)] = p;
        }
    }
}

// Step 12.
void channel_budget_band(Reader& b) {
    b.r.budget = tv_number(b.tv, b.tvi->client_budget_eur, "client_budget_eur");
    b.r.budget_hi = ChannelRules::kBudgetHigh * b.r.budget;
    b.r.budget_lo = ChannelRules::kBudgetLow * b.r.budget;
}

// Step 13.
void spot_budget_caps(Reader& b) {
    for (int k = 0; k < b.K(); ++k) {
        const SpotInfo& spot = b.brief.spots_info[static_cast<std::size_t>(k)];
        const double share = spot_number(b.tv, spot, static_cast<std::size_t>(k), spot.share, "share");
        b.r.spot_cap.push_back(ChannelRules::kSpotCapShare * b.r.budget * share);
    }
}

// Steps 14 and 15: the week allocation and the weekly bands. The cells of a
// week without budget leave the allowed cells.
void weekly_budgets(Reader& b) {
    const WeekToDays week_to_days = allocate_weeks(b.brief, b.tv);
    const double under = brief_number(b.tv, b.brief.week_budgets_underspend, "week_budgets_underspend");
    const double over = brief_number(b.tv, b.brief.week_budgets_overspend, "week_budgets_overspend");
    b.r.allowed.resize(b.r.excluded.size());
    std::transform(b.r.excluded.begin(), b.r.excluded.end(), b.r.allowed.begin(),
                   [](unsigned char e) -> unsigned char { return e ? 0 : 1; });
    b.r.week_of_day.assign(static_cast<std::size_t>(b.D()), -1);
    for (const auto& [week, days] : week_to_days) {
        if (days.empty()) continue;
        const double* share = b.brief.week_budgets_share.find(week);
        ChannelRules::Week w;
        w.week = week;
        w.target = (share ? *share : 0.0) * b.r.budget;
        w.days = days;
        w.dark = w.target == 0.0;
        if (w.dark) {
            for (int j : days)
                for (int i = 0; i < b.S(); ++i)
                    for (int k = 0; k < b.K(); ++k) b.r.allowed[b.r.cell(i, j, k)] = 0;
        } else {
            w.lo = w.target - std::max(under * w.target, ChannelRules::kWeekAllowanceMin);
            w.hi = w.target + std::max(over * w.target, ChannelRules::kWeekAllowanceMin);
        }
        for (int j : days) b.r.week_of_day[static_cast<std::size_t>(j)] = static_cast<int>(b.r.weeks.size());
        b.r.weeks.push_back(std::move(w));
    }
}

// Step 16.
void prime_time_share(Reader& b) {
    b.r.pt_share = brief_number(b.tv, b.brief.pt_share, "pt_share");
    for (int i = 0; i < b.S(); ++i) {
        const double g = b.r.grp[static_cast<std::size_t>(i)];
        const bool prime = b.shows[static_cast<std::size_t>(i)].pt.value_or(false);
        b.r.prime.push_back(prime ? 1 : 0);
        b.r.pt_coef.push_back((prime ? g : 0.0) - b.r.pt_share * g);
    }
}

// Step 17.
void affinity(Reader& b) {
    b.r.target_aff = tv_number(b.tv, b.tvi->target_aff, "target_aff");
    for (int i = 0; i < b.S(); ++i) {
        const ShowInfo& show = b.shows[static_cast<std::size_t>(i)];
        const double trp = show_number(b.tv, show, static_cast<std::size_t>(i), show.cpp_target_coef, "cpp_target_coef");
        b.r.trp.push_back(trp);
        b.r.aff_coef.push_back(trp - b.r.target_aff * b.r.grp[static_cast<std::size_t>(i)]);
    }
}

// Step 18.
void grp_target(Reader& b) {
    if (wb::is_absent(b.tvi->target_grp)) return;
    b.r.grp_floor = ChannelRules::kGrpFloorShare * tv_number(b.tv, b.tvi->target_grp, "target_grp");
}

// Step 20.
void forbidden_days(Reader& b) {
    for (int j = 0; j < b.D(); ++j) {
        bool any = false;
        for (int i = 0; i < b.S() && !any; ++i)
            for (int k = 0; k < b.K() && !any; ++k) any = b.r.allowed[b.r.cell(i, j, k)] != 0;
        if (any) continue;
        b.r.forbidden_days.push_back(j);
        log_file("Day " + std::to_string(j + 1) + " is forbidden for tv " + b.tv);
    }
}

// Step 22.
void three_day_limit(Reader& b) {
    b.r.most_in_3_days = brief_number(b.tv, b.brief.max_same_show_in_3_days, "max_same_show_in_3_days");
}

}  // namespace

ChannelRules channel_rules(const std::string& tv, const BriefInfo& brief, const std::vector<ShowInfo>& shows_info) {
    ChannelRules rules;
    Reader b(tv, brief, shows_info, rules);
    // In step order (each function names its steps): the numbers of steps
    // 1 to 18, 20 and 22; the model's own steps build the rows from them.
    using Step = void (*)(Reader&);
    for (const Step step : {channel, count, price, excluded_cells, preselected, channel_budget_band, spot_budget_caps,
                            weekly_budgets, prime_time_share, affinity, grp_target, forbidden_days, three_day_limit})
        step(b);
    return rules;
}

}  // namespace sp
