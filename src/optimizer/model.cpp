// The channel model: its build sequence, one function per step, called in
// order from build_channel_model; every number comes from the channel's
// rules.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/base.h"
#include "optimizer/optimizer.h"

namespace sp {

namespace {

using milp::LinExpr;
using milp::Var;

struct Build {
    Build(ChannelModel& cm_, const BuildOptions& options_) : cm(cm_), options(options_) {}
    ChannelModel& cm;
    const BuildOptions& options;
    const ChannelRules& r = cm.rules;

    int S() const { return r.show_count; }
    int D() const { return r.day_count; }
    int K() const { return r.spot_count; }
    Var x(int i, int j, int k) const { return cm.x(i, j, k); }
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

// Steps 7 to 10: the excluded cells are fixed at 0.
void excluded_cells(Build& b) {
    for (int i = 0; i < b.S(); ++i)
        for (int j = 0; j < b.D(); ++j)
            for (int k = 0; k < b.K(); ++k)
                if (b.r.excluded[b.r.cell(i, j, k)]) b.cm.model.set_bounds(b.x(i, j, k), 0.0, 0.0);
}

// Step 11. A preselected cell that an earlier step fixed at 0 keeps its
// bounds and gets the row x = 1, so that the model stays infeasible.
void preselected(Build& b) {
    for (int i = 0; i < b.S(); ++i)
        for (int j = 0; j < b.D(); ++j) {
            const int p = b.r.preselected[static_cast<std::size_t>(i * b.D() + j)];
            if (p < 0) continue;
            const RuleId id{RuleFamily::Preselected, i, j, -1};
            if (b.relaxes(id))
                add_rule(b, id, LinExpr(b.x(i, j, p)), 1.0);
            else if (b.r.excluded[b.r.cell(i, j, p)])
                b.cm.model.add_eq(b.x(i, j, p), 1.0);
            else
                b.cm.model.set_bounds(b.x(i, j, p), 1.0, 1.0);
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
                const double price = b.r.prices.sell(i, k);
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
    b.cm.selling_cost = selling_sum(b, all_days(b));
    add_rule(b, {RuleFamily::ChannelBand, -1, -1, +1}, b.cm.selling_cost, b.r.budget_hi);
    add_rule(b, {RuleFamily::ChannelBand, -1, -1, -1}, b.cm.selling_cost, b.r.budget_lo);
}

// Step 13.
void spot_budget_caps(Build& b) {
    const std::vector<int> days = all_days(b);
    for (int k = 0; k < b.K(); ++k) {
        LinExpr e;
        for (int i = 0; i < b.S(); ++i) {
            const double price = b.r.prices.sell(i, k);
            if (price == 0.0) continue;
            for (int j : days) e.add(b.x(i, j, k), price);
        }
        add_rule(b, {RuleFamily::SpotCap, k, -1, +1}, e, b.r.spot_cap[static_cast<std::size_t>(k)]);
    }
}

// Steps 14 and 15: a band for every listed week with days.
void weekly_budgets(Build& b) {
    for (const ChannelRules::Week& week : b.r.weeks) {
        const LinExpr w = selling_sum(b, week.days);
        if (week.dark) {
            const RuleId id{RuleFamily::WeekBand, week.week, -1, +1};
            if (b.relaxes(id))
                add_rule(b, id, w, 0.0);  // a selling cost is never below 0
            else
                b.cm.model.add_eq(w, 0.0);
            continue;
        }
        add_rule(b, {RuleFamily::WeekBand, week.week, -1, -1}, w, week.lo);
        add_rule(b, {RuleFamily::WeekBand, week.week, -1, +1}, w, week.hi);
    }
}

// The sum of every cell of show i times coef[i]; shows of coefficient 0
// give no term.
LinExpr per_show_sum(const Build& b, const std::vector<double>& coef) {
    LinExpr e;
    e.reserve(static_cast<std::size_t>(b.S() * b.D() * b.K()));
    for (int i = 0; i < b.S(); ++i) {
        const double c = coef[static_cast<std::size_t>(i)];
        if (c == 0.0) continue;
        for (int j = 0; j < b.D(); ++j)
            for (int k = 0; k < b.K(); ++k) e.add(b.x(i, j, k), c);
    }
    return e;
}

// Step 16.
void prime_time_share(Build& b) {
    b.cm.pt_grps_diff = b.cm.model.add_var("pt_grps_diff", milp::VarType::Continuous, 0.0, milp::kInf);
    // PT-GRP - pt_share * All-GRP, one coefficient per x.
    const LinExpr dev = per_show_sum(b, b.r.pt_coef);
    b.cm.model.add_le(dev, b.cm.pt_grps_diff);
    LinExpr neg;
    neg.add(dev, -1.0);
    b.cm.model.add_le(neg, b.cm.pt_grps_diff);
}

// Step 17: TRP >= target_aff * GRP, as one sum of x times (TRP - target_aff * GRP).
void affinity(Build& b) {
    add_rule(b, {RuleFamily::Affinity, -1, -1, -1}, per_show_sum(b, b.r.aff_coef), 0.0);
}

// Step 18.
void grp_target(Build& b) {
    if (!b.r.grp_floor) return;
    add_rule(b, {RuleFamily::GrpTarget, -1, -1, -1}, per_show_sum(b, b.r.grp), *b.r.grp_floor);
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

// Steps 20 and 21: no difference into or out of a forbidden day.
void day_differences(Build& b) {
    std::vector<bool> forbidden(static_cast<std::size_t>(b.D()), false);
    for (int j : b.r.forbidden_days) forbidden[static_cast<std::size_t>(j)] = true;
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
    const double most = b.r.most_in_3_days;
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
        const double g = b.r.grp[static_cast<std::size_t>(i)];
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
                const double price = b.r.prices.buy(i, k);
                if (price != 0.0) buy.add(b.x(i, j, k), price);
            }
    LinExpr obj;
    obj.add(buy, ChannelRules::kBuyingCostWeight);
    obj.add(b.cm.pt_grps_diff, ChannelRules::kPtDeviationWeight);
    obj.add(b.cm.day_diff_sum, ChannelRules::kDayDiffWeight);
    obj.add(b.cm.max_grps_per_show, ChannelRules::kMaxShowGrpWeight);
    if (b.options.slack_price != 0.0)
        for (const RuleSlack& rs : b.cm.slacks) obj.add(rs.slack, b.options.slack_price);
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
    log_file("Solving TV " + tv + ".");  // step 1
    // The numbers of every step, with their checks, run-log lines and
    // warnings in step order; then the model (step 2) and its rows.
    return build_model_of_rules(tv, channel_rules(tv, brief, shows_info), options);
}

ChannelModel build_model_of_rules(const std::string& tv, ChannelRules rules, const BuildOptions& options) {
    ChannelModel cm(model_name(tv), std::move(rules));
    Build b(cm, options);
    try {
        add_x(b);                         // 4
        one_spot_per_show_and_day(b);     // 6
        excluded_cells(b);                // 7 to 10
        preselected(b);                   // 11
        channel_budget_band(b);           // 12
        spot_budget_caps(b);              // 13
        weekly_budgets(b);                // 14, 15
        prime_time_share(b);              // 16
        affinity(b);                      // 17
        grp_target(b);                    // 18
        daily_counts(b);                  // 19
        day_differences(b);               // 20, 21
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
