// The channel model: its build sequence, one function per step, called in
// order from build_channel_model.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/log.h"
#include "optimizer/optimizer.h"

namespace sp {

namespace {

using milp::LinExpr;
using milp::Var;

struct Build {
    Build(const std::string& tv_, const BriefInfo& brief_, const std::vector<ShowInfo>& shows_, ChannelModel& cm_,
          const BuildOptions& options_)
        : tv(tv_), brief(brief_), shows(shows_), cm(cm_), options(options_) {}
    const std::string& tv;
    const BriefInfo& brief;
    const std::vector<ShowInfo>& shows;
    ChannelModel& cm;
    const BuildOptions& options;
    const TVInfo* tvi = nullptr;
    std::vector<wb::Date> dates;      // date of each campaign day
    std::vector<double> cpp_coef;     // GRPs of one airing, per show
    WeekToDays week_to_days;

    int S() const { return cm.show_count; }
    int D() const { return cm.day_count; }
    int K() const { return cm.spot_count; }
    Var x(int i, int j, int k) const { return cm.x(i, j, k); }
    // Fixes x[i, j, k] at 0 (once) and takes the cell out of the allowed cells.
    void force_zero(int i, int j, int k) {
        unsigned char& a = cm.allowed_counts[cm.cell(i, j, k)];
        if (a == 0) return;
        a = 0;
        cm.model.set_bounds(x(i, j, k), 0.0, 0.0);
    }
    bool relaxes(const RuleId& id) const { return options.relax && options.relax(id); }
};

// Adds the hard rule lhs >= bound (side -1) or lhs <= bound (side +1); in an
// elastic build that relaxes it, with its own slack.
void add_rule(Build& b, const RuleId& id, const LinExpr& lhs, double bound) {
    if (!b.relaxes(id)) {
        if (id.side < 0)
            b.cm.model.add_ge(lhs, bound);
        else
            b.cm.model.add_le(lhs, bound);
        return;
    }
    // The 0/1 cells bound |lhs| by the sum of its coefficients' sizes.
    double most = std::abs(bound) + std::abs(lhs.constant());
    for (const auto& [index, coef] : lhs.terms()) most += std::abs(coef);
    RuleSlack rs;
    rs.id = id;
    rs.lhs = lhs;
    rs.bound = bound;
    rs.most = most;
    rs.slack = b.cm.model.add_var("slack_" + std::to_string(b.cm.slacks.size()), milp::VarType::Continuous, 0.0, most);
    LinExpr e = lhs;
    e.add(rs.slack, id.side < 0 ? 1.0 : -1.0);
    if (id.side < 0)
        b.cm.model.add_ge(e, bound);
    else
        b.cm.model.add_le(e, bound);
    b.cm.slacks.push_back(std::move(rs));
}

std::string show_where(const Build& b, int i) {
    return "TV " + b.tv + ", show " + b.shows[static_cast<std::size_t>(i)].name + " (show index " +
           std::to_string(i) + ")";
}

// Step 1.
void announce(Build& b) {
    log_file("Solving TV " + b.tv + ".");
    b.tvi = b.brief.tvs_info.find(b.tv);
    if (!b.tvi) throw InputError("TV " + b.tv + " is not a channel of the brief.");
}

// Step 3.
void count(Build& b) {
    if (!b.brief.start_date || !b.brief.end_date)
        throw InputError("TV " + b.tv + ": the campaign start and end dates are needed to build the model.");
    const std::int64_t span = wb::days_between(*b.brief.start_date, *b.brief.end_date);
    if (span < 0)
        throw InputError("TV " + b.tv + ": the campaign end date " + render(*b.brief.end_date) +
                         " precedes its start date " + render(*b.brief.start_date) + ", so there is no campaign day.");
    if (b.brief.spots_info.empty()) throw InputError("TV " + b.tv + ": the brief has no spots.");
    if (b.shows.empty()) throw InputError("TV " + b.tv + ": the channel has no shows.");
    b.cm.spot_count = static_cast<int>(b.brief.spots_info.size());
    b.cm.day_count = static_cast<int>(span + 1);
    b.cm.show_count = static_cast<int>(b.shows.size());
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

// Step 4: x_{i}_{j}_{k}, i outer, j middle, k inner; they are the model's
// first columns, so their index follows from (i, j, k).
void add_x(Build& b) {
    // The cells are nearly all the variables, and each sits in about 15
    // constraints (fewer on small campaigns): room for them all at once.
    const std::size_t cells = static_cast<std::size_t>(b.S()) * static_cast<std::size_t>(b.D()) *
                              static_cast<std::size_t>(b.K());
    b.cm.model.reserve(cells + 4 * static_cast<std::size_t>(b.D()) + 64, cells / 2 + 1024, 20 * cells + 4096);
    char buf[64];
    for (int i = 0; i < b.S(); ++i)
        for (int j = 0; j < b.D(); ++j)
            for (int k = 0; k < b.K(); ++k) {
                // Three ints need at most 3 * 11 characters plus "x___".
                char* const end = buf + sizeof buf;
                char* p = buf;
                *p++ = 'x';
                for (const int n : {i, j, k}) {
                    *p++ = '_';
                    p = std::to_chars(p, end, n).ptr;
                }
                b.cm.model.add_binary(std::string(buf, p));
            }
}

// Step 5.
void price(Build& b) {
    b.cm.prices = compute_prices(b.tv, *b.tvi, b.brief.spots_info, b.shows);
    b.cpp_coef.reserve(b.shows.size());
    for (std::size_t i = 0; i < b.shows.size(); ++i)
        b.cpp_coef.push_back(show_number(b.tv, b.shows[i], i, b.shows[i].cpp_coef, "cpp_coef"));
}

// Step 6.
void one_spot_per_show_and_day(Build& b) {
    for (int i = 0; i < b.S(); ++i)
        for (int j = 0; j < b.D(); ++j) {
            LinExpr e;
            e.reserve(static_cast<std::size_t>(b.K()));
            for (int k = 0; k < b.K(); ++k) e.add(b.x(i, j, k), 1.0);
            b.cm.model.add_le(e, 1.0);
        }
}

// Step 7.
void fill_allowed(Build& b) {
    b.cm.allowed_counts.assign(static_cast<std::size_t>(b.S()) * static_cast<std::size_t>(b.D()) *
                                   static_cast<std::size_t>(b.K()),
                               1);
}

// Step 8.
void excluded_dates_and_week_days(Build& b) {
    for (int i = 0; i < b.S(); ++i) {
        const ShowInfo& show = b.shows[static_cast<std::size_t>(i)];
        for (int j = 0; j < b.D(); ++j) {
            const bool excluded = !show.allowed_dates[static_cast<std::size_t>(j)] ||
                                  !show.allowed_days.contains(wb::iso_weekday(b.dates[static_cast<std::size_t>(j)]));
            if (!excluded) continue;
            for (int k = 0; k < b.K(); ++k) b.force_zero(i, j, k);
        }
    }
}

// Step 9.
void spot_windows(Build& b) {
    for (int k = 0; k < b.K(); ++k) {
        const SpotInfo& spot = b.brief.spots_info[static_cast<std::size_t>(k)];
        for (int j = 0; j < b.D(); ++j) {
            const wb::Date& d = b.dates[static_cast<std::size_t>(j)];
            if (d >= spot.spot_start_date && d <= spot.spot_end_date) continue;
            for (int i = 0; i < b.S(); ++i) b.force_zero(i, j, k);
        }
    }
}

// Step 10.
void pause(Build& b) {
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
            for (int k = 0; k < b.K(); ++k) b.force_zero(i, j, k);
    }
}

// Step 11. A preselected cell that an earlier step fixed at 0 keeps its
// bounds and gets the row x = 1, so that the model stays infeasible.
void preselected(Build& b) {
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
            const RuleId id{RuleFamily::Preselected, i, j, -1};
            if (b.relaxes(id))
                add_rule(b, id, LinExpr(b.x(i, j, p)), 1.0);
            else if (b.cm.allowed_counts[b.cm.cell(i, j, p)] == 0)
                b.cm.model.add_eq(b.x(i, j, p), 1.0);
            else
                b.cm.model.set_bounds(b.x(i, j, p), 1.0, 1.0);
        }
    }
}

// Sum over the shows, the given days and the spots of x times the selling
// price (i outer, k inner).
template <class Days>
LinExpr selling_sum(const Build& b, const Days& days, int only_spot = -1) {
    LinExpr e;
    for (int i = 0; i < b.S(); ++i)
        for (int j : days)
            for (int k = 0; k < b.K(); ++k) {
                if (only_spot >= 0 && k != only_spot) continue;
                const double price = b.cm.prices.sell(i, k);
                if (price != 0.0) e.add(b.x(i, j, k), price);
            }
    return e;
}

std::vector<int> all_days(const Build& b) {
    std::vector<int> days(static_cast<std::size_t>(b.D()));
    for (int j = 0; j < b.D(); ++j) days[static_cast<std::size_t>(j)] = j;
    return days;
}

// Step 12.
void channel_budget_band(Build& b) {
    const double budget = tv_number(b.tv, b.tvi->client_budget_eur, "client_budget_eur");
    b.cm.selling_cost = selling_sum(b, all_days(b));
    add_rule(b, {RuleFamily::ChannelBand, -1, -1, +1}, b.cm.selling_cost, 1.02 * budget);
    add_rule(b, {RuleFamily::ChannelBand, -1, -1, -1}, b.cm.selling_cost, 0.98 * budget);
}

// Step 13.
void spot_budget_caps(Build& b) {
    const double budget = wb::as_double(b.tvi->client_budget_eur);
    const std::vector<int> days = all_days(b);
    for (int k = 0; k < b.K(); ++k) {
        const SpotInfo& spot = b.brief.spots_info[static_cast<std::size_t>(k)];
        const double budget_per_spot = budget * spot_number(b.tv, spot, static_cast<std::size_t>(k), spot.share, "share");
        LinExpr e;
        for (int i = 0; i < b.S(); ++i) {
            const double price = b.cm.prices.sell(i, k);
            if (price == 0.0) continue;
            for (int j : days) e.add(b.x(i, j, k), price);
        }
        add_rule(b, {RuleFamily::SpotCap, k, -1, +1}, e, 1.02 * budget_per_spot);
    }
}

// Step 14.
void weeks(Build& b) {
    b.week_to_days = allocate_weeks(b.brief, b.tv);
    b.cm.week_to_days = b.week_to_days;
}

// Step 15.
void weekly_budgets(Build& b) {
    const double under = brief_number(b.tv, b.brief.week_budgets_underspend, "week_budgets_underspend");
    const double over = brief_number(b.tv, b.brief.week_budgets_overspend, "week_budgets_overspend");
    const double budget = wb::as_double(b.tvi->client_budget_eur);
    for (const auto& [week, days] : b.week_to_days) {
        if (days.empty()) continue;
        const double* share = b.brief.week_budgets_share.find(week);
        const double target = (share ? *share : 0.0) * budget;
        const LinExpr w = selling_sum(b, days);
        if (target == 0.0) {
            for (int j : days)
                for (int i = 0; i < b.S(); ++i)
                    for (int k = 0; k < b.K(); ++k) b.cm.allowed_counts[b.cm.cell(i, j, k)] = 0;
            const RuleId id{RuleFamily::WeekBand, static_cast<int>(week), -1, +1};
            if (b.relaxes(id))
                add_rule(b, id, w, 0.0);  // a selling cost is never below 0
            else
                b.cm.model.add_eq(w, 0.0);
            continue;
        }
        add_rule(b, {RuleFamily::WeekBand, static_cast<int>(week), -1, -1}, w, target - std::max(under * target, 5.0));
        add_rule(b, {RuleFamily::WeekBand, static_cast<int>(week), -1, +1}, w, target + std::max(over * target, 5.0));
    }
}

// Step 16.
void prime_time_share(Build& b) {
    const double pt_share = brief_number(b.tv, b.brief.pt_share, "pt_share");
    b.cm.pt_grps_diff = b.cm.model.add_var("pt_grps_diff", milp::VarType::Continuous, 0.0, milp::kInf);
    // PT-GRP - pt_share * All-GRP, one coefficient per x.
    LinExpr dev;
    dev.reserve(static_cast<std::size_t>(b.S() * b.D() * b.K()));
    for (int i = 0; i < b.S(); ++i) {
        const double g = b.cpp_coef[static_cast<std::size_t>(i)];
        const double pt_part = b.shows[static_cast<std::size_t>(i)].pt.value_or(false) ? g : 0.0;
        const double coef = pt_part - pt_share * g;
        if (coef == 0.0) continue;
        for (int j = 0; j < b.D(); ++j)
            for (int k = 0; k < b.K(); ++k) dev.add(b.x(i, j, k), coef);
    }
    b.cm.model.add_le(dev, b.cm.pt_grps_diff);
    LinExpr neg;
    neg.add(dev, -1.0);
    b.cm.model.add_le(neg, b.cm.pt_grps_diff);
}

// Step 17: TRP >= target_aff * GRP, as one sum of x times (TRP - target_aff * GRP).
void affinity(Build& b) {
    const double aff = tv_number(b.tv, b.tvi->target_aff, "target_aff");
    LinExpr e;
    e.reserve(static_cast<std::size_t>(b.S() * b.D() * b.K()));
    for (int i = 0; i < b.S(); ++i) {
        const ShowInfo& show = b.shows[static_cast<std::size_t>(i)];
        const double trp = show_number(b.tv, show, static_cast<std::size_t>(i), show.cpp_target_coef, "cpp_target_coef");
        const double coef = trp - aff * b.cpp_coef[static_cast<std::size_t>(i)];
        if (coef == 0.0) continue;
        for (int j = 0; j < b.D(); ++j)
            for (int k = 0; k < b.K(); ++k) e.add(b.x(i, j, k), coef);
    }
    add_rule(b, {RuleFamily::Affinity, -1, -1, -1}, e, 0.0);
}

// Step 18.
void grp_target(Build& b) {
    if (wb::is_absent(b.tvi->target_grp)) return;
    const double target = tv_number(b.tv, b.tvi->target_grp, "target_grp");
    LinExpr grp;
    for (int i = 0; i < b.S(); ++i) {
        const double g = b.cpp_coef[static_cast<std::size_t>(i)];
        if (g == 0.0) continue;
        for (int j = 0; j < b.D(); ++j)
            for (int k = 0; k < b.K(); ++k) grp.add(b.x(i, j, k), g);
    }
    add_rule(b, {RuleFamily::GrpTarget, -1, -1, -1}, grp, 0.95 * target);
}

// Step 19.
void daily_counts(Build& b) {
    const double most = static_cast<double>(b.S()) * static_cast<double>(b.K());
    for (int j = 0; j < b.D(); ++j)
        b.cm.dc.push_back(b.cm.model.add_var("dc_" + std::to_string(j), milp::VarType::Integer, 0.0, most));
    for (int j = 0; j < b.D(); ++j) {
        LinExpr e;
        e.reserve(static_cast<std::size_t>(b.S() * b.K()));
        for (int i = 0; i < b.S(); ++i)
            for (int k = 0; k < b.K(); ++k) e.add(b.x(i, j, k), 1.0);
        b.cm.model.add_eq(b.cm.dc[static_cast<std::size_t>(j)], e);
    }
}

// Step 20.
void forbidden_days(Build& b) {
    for (int j = 0; j < b.D(); ++j) {
        bool any = false;
        for (int i = 0; i < b.S() && !any; ++i)
            for (int k = 0; k < b.K() && !any; ++k) any = b.cm.allowed_counts[b.cm.cell(i, j, k)] != 0;
        if (any) continue;
        b.cm.forbidden_days.push_back(j);
        log_file("Day " + std::to_string(j + 1) + " is forbidden for tv " + b.tv);
    }
}

// Step 21.
void day_differences(Build& b) {
    std::vector<bool> forbidden(static_cast<std::size_t>(b.D()), false);
    for (int j : b.cm.forbidden_days) forbidden[static_cast<std::size_t>(j)] = true;
    for (int j = 0; j + 1 < b.D(); ++j) {
        if (forbidden[static_cast<std::size_t>(j)] || forbidden[static_cast<std::size_t>(j + 1)]) continue;
        const Var d = b.cm.model.add_var("dc_abs_diff_" + std::to_string(j), milp::VarType::Integer, 0.0, milp::kInf);
        const Var a = b.cm.dc[static_cast<std::size_t>(j)];
        const Var c = b.cm.dc[static_cast<std::size_t>(j + 1)];
        b.cm.model.add_le(LinExpr(a).add(c, -1.0), d);
        b.cm.model.add_le(LinExpr(c).add(a, -1.0), d);
        b.cm.day_diff_sum.add(d, 1.0);
        b.cm.dc_abs_diff_days.push_back(j);
    }
}

// Step 22.
void three_day_windows(Build& b) {
    const double most = brief_number(b.tv, b.brief.max_same_show_in_3_days, "max_same_show_in_3_days");
    for (int i = 0; i < b.S(); ++i)
        for (int d = 0; d + 2 < b.D(); ++d) {
            LinExpr e;
            e.reserve(static_cast<std::size_t>(3 * b.K()));
            for (int j = d; j < d + 3; ++j)
                for (int k = 0; k < b.K(); ++k) e.add(b.x(i, j, k), 1.0);
            add_rule(b, {RuleFamily::ThreeDay, i, d, +1}, e, most);
        }
}

// Step 23.
void max_grps_per_show(Build& b) {
    b.cm.max_grps_per_show = b.cm.model.add_var("max_grps_per_show", milp::VarType::Continuous, 0.0, milp::kInf);
    for (int i = 0; i < b.S(); ++i) {
        const double g = b.cpp_coef[static_cast<std::size_t>(i)];
        LinExpr e;
        if (g != 0.0) {
            e.reserve(static_cast<std::size_t>(b.D() * b.K()));
            for (int j = 0; j < b.D(); ++j)
                for (int k = 0; k < b.K(); ++k) e.add(b.x(i, j, k), g);
        }
        b.cm.model.add_le(e, b.cm.max_grps_per_show);
    }
}

// Step 24.
void objective(Build& b) {
    LinExpr& buy = b.cm.buying_cost;
    buy.reserve(static_cast<std::size_t>(b.S() * b.D() * b.K()));
    for (int i = 0; i < b.S(); ++i)
        for (int j = 0; j < b.D(); ++j)
            for (int k = 0; k < b.K(); ++k) {
                const double price = b.cm.prices.buy(i, k);
                if (price != 0.0) buy.add(b.x(i, j, k), price);
            }
    LinExpr obj = buy;
    obj.add(b.cm.pt_grps_diff, 1000.0);
    obj.add(b.cm.day_diff_sum, 10.0);
    obj.add(b.cm.max_grps_per_show, 10.0);
    b.cm.model.set_objective(obj, "Objective");
}

std::string model_name(const std::string& tv) {
    std::string name = tv + "-model";
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

}  // namespace

ChannelModel build_channel_model(const std::string& tv, const BriefInfo& brief,
                                 const std::vector<ShowInfo>& shows_info, const BuildOptions& options) {
    ChannelModel cm(model_name(tv));  // step 2 (the name only depends on tv)
    Build b(tv, brief, shows_info, cm, options);
    try {
        announce(b);                      // 1
        count(b);                         // 3
        add_x(b);                         // 4
        price(b);                         // 5
        one_spot_per_show_and_day(b);     // 6
        fill_allowed(b);                  // 7
        excluded_dates_and_week_days(b);  // 8
        spot_windows(b);                  // 9
        pause(b);                         // 10
        preselected(b);                   // 11
        channel_budget_band(b);           // 12
        spot_budget_caps(b);              // 13
        weeks(b);                         // 14
        weekly_budgets(b);                // 15
        prime_time_share(b);              // 16
        affinity(b);                      // 17
        grp_target(b);                    // 18
        daily_counts(b);                  // 19
        forbidden_days(b);                // 20
        day_differences(b);               // 21
        three_day_windows(b);             // 22
        max_grps_per_show(b);             // 23
        objective(b);                     // 24
    } catch (const milp::ModelError& e) {
        // Numbers the solver cannot take (an infinite price or budget).
        throw InputError("TV " + tv + ": the model cannot be built: " + e.what());
    }
    return cm;
}

}  // namespace sp
