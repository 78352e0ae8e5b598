// The diagnosis of a channel that could not be planned. The rules come
// from a few inputs (the client budget, the weekly GRP budgets, a spot's
// share, the GRP target, the target affinity, the max airings in 3 days, a
// preselected spot); the rules of one input give way together, as one
// cause. Each cause has a figure the model may change: relaxing a cause
// makes that figure a variable, every rule it bounds follows it, and the
// objective is how far the figures move. Re-solves find the causes that
// suffice, leave out every cause that is not needed, find the values, and
// check them on the inputs as changed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "base/base.h"
#include "inputs/text.h"
#include "report/report.h"

namespace sp::report {

int check_of(RuleFamily family) {
    switch (family) {
        case RuleFamily::GrpTarget: return 1;
        case RuleFamily::Affinity: return 2;
        case RuleFamily::Preselected: return 3;
        case RuleFamily::ThreeDay: return 4;
        case RuleFamily::ChannelBand:
        case RuleFamily::SpotCap: return 5;
        case RuleFamily::WeekBand: return 6;
    }
    return 0;
}

namespace {

using Clock = std::chrono::steady_clock;
using milp::LinExpr;
using milp::Var;

// The longest one re-solve may take, as a share of the whole time limit,
// and the least time the final check gets.
constexpr double kSolveShare = 0.3;
constexpr double kCheckSeconds = 5.0;

// The order in which causes are tried alone and kept: the money first.
int priority(CauseKind k) { return static_cast<int>(k); }

bool depends(const Cause& c, const RuleId& id) {
    switch (c.kind) {
        case CauseKind::ClientBudget:
            return id.family == RuleFamily::ChannelBand || id.family == RuleFamily::SpotCap ||
                   id.family == RuleFamily::WeekBand;
        case CauseKind::WeekBudgets: return id.family == RuleFamily::WeekBand;
        case CauseKind::SpotShare: return id.family == RuleFamily::SpotCap && id.a == c.a;
        case CauseKind::GrpTarget: return id.family == RuleFamily::GrpTarget;
        case CauseKind::Affinity: return id.family == RuleFamily::Affinity;
        case CauseKind::ThreeDay: return id.family == RuleFamily::ThreeDay;
        case CauseKind::Preselected: return id.family == RuleFamily::Preselected && id.a == c.a && id.b == c.b;
    }
    return false;
}

struct Setup {
    const std::string& tv;
    const BriefInfo& brief;
    const std::vector<ShowInfo>& shows;
    const PlanCells& plan;
    const TVInfo& tvi;
    const ChannelRules& rules;
    Clock::time_point deadline;
    double limit = 0.0;

    double left() const { return std::chrono::duration<double>(deadline - Clock::now()).count(); }
};

std::string brief_place(const BriefInfo& b, int row, int col) {
    if (row <= 0 || col <= 0) return "";
    return "brief.xlsx, sheet " + b.cells.sheet + ", cell " + column_letters(col) + std::to_string(row);
}

std::string with_place(const Cause& c) { return c.place.empty() ? c.input : c.input + " (" + c.place + ")"; }

// The causes a channel's rules come from, in the order of priority.
std::vector<Cause> candidates(const Setup& s) {
    const ChannelRules& r = s.rules;
    const BriefCells& cells = s.brief.cells;
    std::vector<Cause> out;
    const auto add = [&](CauseKind kind, std::string input, std::string place, int a = -1, int b = -1) {
        Cause c;
        c.kind = kind;
        c.a = a;
        c.b = b;
        c.input = std::move(input);
        c.place = std::move(place);
        out.push_back(std::move(c));
    };
    add(CauseKind::ClientBudget, "the client budget of " + s.tv, brief_place(s.brief, s.tvi.row, cells.tv_budget_col));
    if (!r.weeks.empty()) {
        std::string place;
        if (cells.week_budget_row > 0)
            place = "brief.xlsx, sheet " + cells.sheet + ", row " + std::to_string(cells.week_budget_row);
        add(CauseKind::WeekBudgets, "the weekly GRP budgets", place);
    }
    if (r.grp_floor)
        add(CauseKind::GrpTarget, "the GRP target of " + s.tv, brief_place(s.brief, s.tvi.row, cells.tv_grp_col));
    add(CauseKind::Affinity, "the target affinity of " + s.tv, brief_place(s.brief, s.tvi.row, cells.tv_aff_col));
    if (r.day_count >= 3)
        add(CauseKind::ThreeDay, "the max airings in 3 days",
            brief_place(s.brief, cells.max_3_days_row, cells.max_3_days_col));
    for (int k = 0; k < r.spot_count; ++k) {
        const int row = static_cast<std::size_t>(k) < cells.spot_rows.size() ? cells.spot_rows[static_cast<std::size_t>(k)] : 0;
        add(CauseKind::SpotShare, "the share of spot " + s.brief.spots_info[static_cast<std::size_t>(k)].lab,
            brief_place(s.brief, row, cells.spot_share_col), k);
    }
    for (int i = 0; i < r.show_count; ++i)
        for (int j = 0; j < r.day_count; ++j) {
            const int p = r.preselected[static_cast<std::size_t>(i * r.day_count + j)];
            if (p < 0) continue;
            std::string place;
            if (static_cast<std::size_t>(i) < s.plan.rows.size() && s.plan.first_day_col > 0)
                place = s.plan.file + ", sheet " + s.plan.sheet + ", cell " + column_letters(s.plan.first_day_col + j) +
                        std::to_string(s.plan.rows[static_cast<std::size_t>(i)]);
            add(CauseKind::Preselected,
                "the preselected spot " + s.brief.spots_info[static_cast<std::size_t>(p)].lab + " on " +
                    render(wb::add_days(*s.brief.start_date, j)) + " in show '" +
                    s.shows[static_cast<std::size_t>(i)].name + "'",
                place, i, j);
        }
    return out;
}

// A set of causes, as flags over the candidates.
using CauseSet = std::vector<bool>;

// One build of the channel with the causes of a set relaxed: the figures
// each relaxed cause may change, and the objective of how far they move.
struct CauseModel {
    explicit CauseModel(ChannelModel cm_) : cm(std::move(cm_)) {}
    ChannelModel cm;
    LinExpr budget;                      // the client budget (EUR)
    std::vector<LinExpr> week_target;    // per week of the rules (EUR)
    std::vector<LinExpr> spot_part;      // per spot: share times budget (EUR)
    LinExpr grp_target, three_day;
    LinExpr change;                      // how far the figures move, each as a share of its own size
};

// d >= |e|, with d weighing `weight` in `obj`.
void add_abs(milp::Model& m, LinExpr& obj, const LinExpr& e, double weight, const std::string& name) {
    const Var d = m.add_var(name, milp::VarType::Continuous, 0.0, milp::kInf);
    m.add_ge(d, e);
    LinExpr neg;
    neg.add(e, -1.0);
    m.add_ge(d, neg);
    obj.add(d, weight);
}

// The figures a set of causes lets move.
struct Freed {
    bool budget = false, weeks = false, grp_target = false, three_day = false;
    std::vector<bool> spot;  // per spot of the rules
};

Freed freed_by(const std::vector<Cause>& causes, const CauseSet& on, int spot_count) {
    const auto relaxed = [&](CauseKind kind, int a = -1) {
        for (std::size_t n = 0; n < causes.size(); ++n)
            if (on[n] && causes[n].kind == kind && (a < 0 || causes[n].a == a)) return true;
        return false;
    };
    Freed f;
    f.budget = relaxed(CauseKind::ClientBudget);
    f.weeks = relaxed(CauseKind::WeekBudgets);
    f.grp_target = relaxed(CauseKind::GrpTarget);
    f.three_day = relaxed(CauseKind::ThreeDay);
    for (int k = 0; k < spot_count; ++k) f.spot.push_back(relaxed(CauseKind::SpotShare, k));
    return f;
}

// The size against which a change of money is measured.
double money_scale(const ChannelRules& r) { return std::max(1.0, std::abs(r.budget)); }

// A share of the client budget, which may be a figure itself.
LinExpr of_budget(const CauseModel& cm, double share) { return LinExpr().add(cm.budget, share); }

void budget_figure(CauseModel& out, bool freed) {
    milp::Model& m = out.cm.model;
    const double b0 = out.cm.rules.budget;
    out.budget = LinExpr(b0);
    if (freed) {
        // A budget is positive: a plan of no airings does not make it.
        const Var b = m.add_var("diag_budget", milp::VarType::Continuous, 1.0, milp::kInf);
        out.budget = LinExpr(b);
        add_abs(m, out.change, LinExpr(b).add_constant(-b0), 1.0 / money_scale(out.cm.rules), "diag_budget_change");
    }
}

// Freed, the weeks' targets move on their own, and together keep the share
// of the budget of the weeks with days.
void week_figures(CauseModel& out, const Setup& s, bool freed) {
    milp::Model& m = out.cm.model;
    const double scale = money_scale(out.cm.rules);
    double in_campaign = 0.0;  // the shares of the weeks with days
    LinExpr week_sum;
    for (const ChannelRules::Week& w : out.cm.rules.weeks) {
        const double* share = s.brief.week_budgets_share.find(w.week);
        const double s0 = share ? *share : 0.0;
        in_campaign += s0;
        if (!freed) {
            out.week_target.push_back(of_budget(out, s0));
            continue;
        }
        const Var t = m.add_var("diag_week_" + std::to_string(w.week), milp::VarType::Continuous, 0.0, milp::kInf);
        out.week_target.emplace_back(t);
        week_sum.add(t, 1.0);
        add_abs(m, out.change, LinExpr(t).add(of_budget(out, -s0)), 1.0 / scale,
                "diag_week_change_" + std::to_string(w.week));
    }
    if (freed) m.add_eq(week_sum, of_budget(out, in_campaign));
}

void spot_figures(CauseModel& out, const std::vector<bool>& freed) {
    milp::Model& m = out.cm.model;
    const ChannelRules& r = out.cm.rules;
    const double b0 = r.budget, scale = money_scale(r);
    for (int k = 0; k < r.spot_count; ++k) {
        const double s0 = b0 != 0.0 ? r.spot_cap[static_cast<std::size_t>(k)] / (ChannelRules::kSpotCapShare * b0) : 0.0;
        if (!freed[static_cast<std::size_t>(k)]) {
            out.spot_part.push_back(of_budget(out, s0));
            continue;
        }
        const Var p = m.add_var("diag_spot_" + std::to_string(k), milp::VarType::Continuous, 0.0, milp::kInf);
        out.spot_part.emplace_back(p);
        add_abs(m, out.change, LinExpr(p).add(of_budget(out, -s0)), 1.0 / scale, "diag_spot_change_" + std::to_string(k));
    }
}

// The GRP target may only fall and the max airings in 3 days only rise.
void limit_figures(CauseModel& out, bool grp_freed, bool three_day_freed) {
    milp::Model& m = out.cm.model;
    const ChannelRules& r = out.cm.rules;
    LinExpr& obj = out.change;
    if (r.grp_floor) {
        const double t0 = *r.grp_floor / ChannelRules::kGrpFloorShare;
        out.grp_target = LinExpr(t0);
        if (grp_freed) {
            const Var t = m.add_var("diag_grp_target", milp::VarType::Continuous, 0.0, std::max(0.0, t0));
            out.grp_target = LinExpr(t);
            obj.add(t, -1.0 / std::max(1.0, t0)).add_constant(1.0);
        }
    }
    const double n0 = r.most_in_3_days;
    out.three_day = LinExpr(n0);
    if (three_day_freed) {
        // One spot per show and day: a window never holds more than three.
        const Var n = m.add_var("diag_three_day", milp::VarType::Integer, n0, std::max(n0, 3.0));
        out.three_day = LinExpr(n);
        obj.add(n, 1.0 / std::max(1.0, n0)).add_constant(-n0 / std::max(1.0, n0));
    }
}

// Every rule of a relaxed cause follows its figures; the affinity and a
// preselected spot have no figure to move, and keep their slack. `over` is
// the weekly overspend, when a week's band has no target to keep its width.
void follow_figures(CauseModel& out, double over) {
    milp::Model& m = out.cm.model;
    const ChannelRules& r = out.cm.rules;
    LinExpr& obj = out.change;
    double grp_per_airing = 0.0;
    for (double g : r.grp) grp_per_airing = std::max(grp_per_airing, std::abs(g));
    for (const RuleSlack& rs : out.cm.slacks) {
        LinExpr bound;
        switch (rs.id.family) {
            case RuleFamily::ChannelBand:
                bound.add(out.budget, rs.id.side < 0 ? ChannelRules::kBudgetLow : ChannelRules::kBudgetHigh);
                break;
            case RuleFamily::SpotCap:
                bound.add(out.spot_part[static_cast<std::size_t>(rs.id.a)], ChannelRules::kSpotCapShare);
                break;
            case RuleFamily::WeekBand: {
                std::size_t w = 0;
                while (w + 1 < r.weeks.size() && r.weeks[w].week != rs.id.a) ++w;
                const ChannelRules::Week& week = r.weeks[w];
                // The band keeps its width in proportion to the week's target.
                const double factor = week.target != 0.0 ? rs.bound / week.target : 1.0 + over;
                bound.add(out.week_target[w], factor);
                break;
            }
            case RuleFamily::GrpTarget: bound.add(out.grp_target, ChannelRules::kGrpFloorShare); break;
            case RuleFamily::ThreeDay: bound.add(out.three_day, 1.0); break;
            case RuleFamily::Affinity:
                obj.add(rs.slack, 1.0 / std::max(1e-9, std::max(1.0, r.target_aff) * std::max(1.0, grp_per_airing)));
                continue;
            case RuleFamily::Preselected: obj.add(rs.slack, 1.0); continue;
        }
        // The slack, free of cost, leaves the rule's own row without force.
        if (rs.id.side < 0)
            m.add_ge(rs.lhs, bound);
        else
            m.add_le(rs.lhs, bound);
    }
}

CauseModel build(const Setup& s, const std::vector<Cause>& causes, const CauseSet& on) {
    BuildOptions options;
    options.relax = [&](const RuleId& id) {
        for (std::size_t n = 0; n < causes.size(); ++n)
            if (on[n] && depends(causes[n], id)) return true;
        return false;
    };
    CauseModel out(build_channel_model(s.tv, s.brief, s.shows, options));
    const Freed freed = freed_by(causes, on, out.cm.rules.spot_count);
    budget_figure(out, freed.budget);
    week_figures(out, s, freed.weeks);
    spot_figures(out, freed.spot);
    limit_figures(out, freed.grp_target, freed.three_day);
    double over = 0.0;
    if (freed.weeks || freed.budget)
        over = brief_number(s.tv, s.brief.week_budgets_overspend, "week_budgets_overspend");
    follow_figures(out, over);
    return out;
}

enum class Outcome { Plan, NoPlan, Unknown };

Outcome outcome_of(const milp::Model& m) {
    if (m.has_values() && milp::is_success(m.status())) return Outcome::Plan;
    if (m.status() == milp::Status::Infeasible) return Outcome::NoPlan;
    return Outcome::Unknown;
}

milp::SolveOptions solve_options(const Setup& s, double most) {
    milp::SolveOptions o;
    o.time_limit_seconds = std::max(0.5, std::min({s.left(), most, kSolveShare * s.limit}));
    o.relative_gap = 1e-3;
    return o;
}

// Whether the channel has a plan with the causes of `on` relaxed: a re-solve
// that looks for any plan at all. Results are kept per set.
struct Tester {
    const Setup& s;
    const std::vector<Cause>& causes;
    std::map<CauseSet, Outcome> seen;

    Outcome operator()(const CauseSet& on) {
        if (auto it = seen.find(on); it != seen.end()) return it->second;
        if (s.left() <= 0.0) return Outcome::Unknown;
        CauseModel cm = build(s, causes, on);
        cm.cm.model.set_objective(LinExpr(), "Nothing");
        cm.cm.model.solve(solve_options(s, milp::kInf));
        return seen[on] = outcome_of(cm.cm.model);
    }
};

std::string eur(double x) { return amount(x) + " EUR"; }
std::string percent(double fraction) { return amount(100.0 * fraction, 0) + " %"; }
std::string check_suffix(RuleFamily f) { return " (check " + std::to_string(check_of(f)) + ")"; }

std::string preselected_reason(const Setup& s, const ChannelRules& rules, int i, int j) {
    const ShowInfo& show = s.shows[static_cast<std::size_t>(i)];
    const int p = rules.preselected[static_cast<std::size_t>(i * rules.day_count + j)];
    const SpotInfo& spot = s.brief.spots_info[static_cast<std::size_t>(p)];
    const wb::Date date = wb::add_days(*s.brief.start_date, j);
    if (!show.allowed_dates[static_cast<std::size_t>(j)]) return "falls on a day the plan excludes";
    if (!show.allowed_days.contains(wb::iso_weekday(date)))
        return "falls on a week day the show does not air (day " + std::to_string(wb::iso_weekday(date)) + " of the week)";
    if (date < spot.spot_start_date || date > spot.spot_end_date)
        return "lies outside the spot's dates, " + render(spot.spot_start_date) + " to " + render(spot.spot_end_date);
    if (std::holds_alternative<wb::DateTime>(s.tvi.pause_start) && std::holds_alternative<wb::DateTime>(s.tvi.pause_end) &&
        date >= std::get<wb::DateTime>(s.tvi.pause_start).date && date <= std::get<wb::DateTime>(s.tvi.pause_end).date)
        return "falls in the channel's pause, " + render(std::get<wb::DateTime>(s.tvi.pause_start).date) + " to " +
               render(std::get<wb::DateTime>(s.tvi.pause_end).date);
    if (rules.allowed[rules.cell(i, j, p)] == 0) return "falls in a week without a budget share";
    return "cannot be kept together with the other rules";
}

// The planner's line of one rule that the plan of the relaxed model breaks,
// against the rule as the brief gives it; empty when it keeps the rule.
std::string rule_line(const Setup& s, const ChannelModel& cm, const RuleSlack& rs, double v) {
    const ChannelRules& r = cm.rules;
    const double eps = 1e-6 * std::max(1.0, std::abs(rs.bound));
    if (rs.id.side < 0 ? v >= rs.bound - eps : v <= rs.bound + eps) return "";
    const RuleFamily f = rs.id.family;
    switch (f) {
        case RuleFamily::ChannelBand:
            return (rs.id.side < 0 ? "channel budget: with every other rule kept the plan can sell at most " + eur(v) +
                                         ", but the band needs at least " + eur(rs.bound) + " (" +
                                         percent(ChannelRules::kBudgetLow) + " of the client budget " + eur(r.budget) + ")"
                                   : "channel budget: the other rules need a selling cost of at least " + eur(v) +
                                         ", but the band allows at most " + eur(rs.bound) + " (" +
                                         percent(ChannelRules::kBudgetHigh) + " of the client budget " + eur(r.budget) +
                                         ")") +
                   check_suffix(f);
        case RuleFamily::SpotCap: {
            const SpotInfo& spot = s.brief.spots_info[static_cast<std::size_t>(rs.id.a)];
            return "spot " + spot.lab + ": the other rules need it to sell at least " + eur(v) + ", but its cap is " +
                   eur(rs.bound) + " (" + percent(ChannelRules::kSpotCapShare) + " of its share " + render(spot.share) +
                   " of the client budget)" + check_suffix(f);
        }
        case RuleFamily::WeekBand:
            if (rs.id.side < 0)
                return "week " + std::to_string(rs.id.a) + ": the allowed cells can sell at most " + eur(v) +
                       " but the band needs at least " + eur(rs.bound) + check_suffix(f);
            if (rs.bound == 0.0)
                return "week " + std::to_string(rs.id.a) + " has no budget share, but the other rules need " + eur(v) +
                       " in it" + check_suffix(f);
            return "week " + std::to_string(rs.id.a) + ": the other rules need at least " + eur(v) +
                   " in this week but the band allows at most " + eur(rs.bound) + check_suffix(f);
        case RuleFamily::Affinity: {
            double grp = 0.0, trp = 0.0;
            for (int i = 0; i < r.show_count; ++i) {
                double n = 0.0;
                for (int j = 0; j < r.day_count; ++j)
                    for (int k = 0; k < r.spot_count; ++k) n += std::nearbyint(cm.model.value(cm.x(i, j, k)).value_or(0.0));
                grp += n * r.grp[static_cast<std::size_t>(i)];
                trp += n * r.trp[static_cast<std::size_t>(i)];
            }
            return "affinity: with every other rule kept the plan reaches only " + amount(grp > 0 ? trp / grp : 0.0, 3) +
                   " (" + amount(trp) + " TRP over " + amount(grp) + " GRP), but the target affinity is " +
                   render(s.tvi.target_aff) + check_suffix(f);
        }
        case RuleFamily::GrpTarget:
            return "GRP target: with every other rule kept the plan reaches at most " + amount(v) +
                   " GRP, but the rule needs at least " + amount(rs.bound) + " GRP (" +
                   percent(ChannelRules::kGrpFloorShare) + " of the target " + render(s.tvi.target_grp) + ")" +
                   check_suffix(f);
        case RuleFamily::ThreeDay:
            return "show '" + s.shows[static_cast<std::size_t>(rs.id.a)].name + "': the other rules need " +
                   amount(v, 0) + (std::nearbyint(v) == 1.0 ? " airing" : " airings") + " in the three days from " +
                   render(wb::add_days(*s.brief.start_date, rs.id.b)) + ", but the limit is " + amount(rs.bound, 0) +
                   check_suffix(f);
        case RuleFamily::Preselected:
            return "preselected spot " +
                   s.brief.spots_info[static_cast<std::size_t>(r.preselected[static_cast<std::size_t>(
                                          rs.id.a * r.day_count + rs.id.b)])]
                       .lab +
                   " on " + render(wb::add_days(*s.brief.start_date, rs.id.b)) + " in show '" +
                   s.shows[static_cast<std::size_t>(rs.id.a)].name + "' " +
                   preselected_reason(s, r, rs.id.a, rs.id.b) + check_suffix(f);
    }
    return "";
}

double value_of(const milp::Model& m, const LinExpr& e) { return m.value(e).value_or(0.0); }

// The weekly GRP budgets that give the weeks of the rules these targets
// (EUR) for a client budget of `b`, and the change's words; weeks that keep
// their budget are left out.
void week_change(const Setup& s, const ChannelRules& r, const std::vector<double>& targets, double b, Cause& c) {
    const double total = s.brief.cells.week_budgets_total > 0.0 ? s.brief.cells.week_budgets_total : 1.0;
    const int decimals = total >= 100.0 ? 1 : 3;
    const double unit = std::pow(10.0, decimals);
    c.week_budgets.clear();
    std::string parts;
    for (std::size_t w = 0; w < r.weeks.size(); ++w) {
        const double* share = s.brief.week_budgets_share.find(r.weeks[w].week);
        const double now = (share ? *share : 0.0) * total;
        const double next = std::nearbyint(targets[w] / std::max(1e-9, b) * total * unit) / unit;
        if (std::abs(next - now) < 0.5 / unit) continue;
        c.week_budgets.emplace_back(r.weeks[w].week, next);
        std::size_t n = 0;
        for (const auto& entry : s.brief.week_budgets_share) {
            if (entry.first == r.weeks[w].week) break;
            ++n;
        }
        std::string cell;
        if (n < s.brief.cells.week_budget_cols.size())
            cell = "cell " + column_letters(s.brief.cells.week_budget_cols[n]) +
                   std::to_string(s.brief.cells.week_budget_row) + ", ";
        parts += (parts.empty() ? "" : ", ") + std::string("week ") + std::to_string(r.weeks[w].week) + " to " +
                 amount(next, decimals) + " (" + cell + "now " + amount(now, decimals) + ")";
    }
    c.change = "change " + with_place(c) + ": " + (parts.empty() ? "every week as it is" : parts);
}

// The weekly budgets in the proportions of the relaxed plan's weekly
// selling costs, which lie inside their bands with room to spare.
void plan_proportions(const Setup& s, const CauseModel& cm, Cause& c) {
    const ChannelRules& r = cm.cm.rules;
    const milp::Model& m = cm.cm.model;
    std::vector<double> sells(r.weeks.size(), 0.0);
    double sold = 0.0, in_campaign = 0.0;
    for (std::size_t w = 0; w < r.weeks.size(); ++w) {
        const double* share = s.brief.week_budgets_share.find(r.weeks[w].week);
        in_campaign += share ? *share : 0.0;
        for (int j : r.weeks[w].days)
            for (int i = 0; i < r.show_count; ++i)
                for (int k = 0; k < r.spot_count; ++k)
                    sells[w] += std::nearbyint(m.value(cm.cm.x(i, j, k)).value_or(0.0)) * r.prices.sell(i, k);
        sold += sells[w];
    }
    if (sold <= 0.0) return;
    for (double& v : sells) v *= in_campaign / sold;  // as targets of a budget of 1
    week_change(s, r, sells, 1.0, c);
}

// The suggested value of a cause from the relaxed model's optimum, rounded
// toward the side that keeps the plan, and the change's words.
void suggest(const Setup& s, const CauseModel& cm, Cause& c) {
    const milp::Model& m = cm.cm.model;
    const ChannelRules& r = cm.cm.rules;
    const std::string where = with_place(c);
    switch (c.kind) {
        case CauseKind::ClientBudget: {
            const double b = value_of(m, cm.budget);
            if (b < r.budget) {
                c.value = std::floor(b);
                c.change = "lower " + where + " to at most " + amount(*c.value, 0) + " EUR (now " + amount(r.budget, 0) + ")";
            } else {
                c.value = std::ceil(b);
                c.change = "raise " + where + " to at least " + amount(*c.value, 0) + " EUR (now " + amount(r.budget, 0) + ")";
            }
            return;
        }
        case CauseKind::WeekBudgets: {
            std::vector<double> targets;
            for (const LinExpr& t : cm.week_target) targets.push_back(value_of(m, t));
            week_change(s, r, targets, value_of(m, cm.budget), c);
            return;
        }
        case CauseKind::SpotShare: {
            const double b = std::max(1e-9, value_of(m, cm.budget));
            c.value = std::ceil(value_of(m, cm.spot_part[static_cast<std::size_t>(c.a)]) / b * 1000.0) / 1000.0;
            c.change = "change " + where + " to " + amount(*c.value, 3) + " (now " +
                       render(s.brief.spots_info[static_cast<std::size_t>(c.a)].share) + ")";
            return;
        }
        case CauseKind::GrpTarget:
            c.value = std::floor(value_of(m, cm.grp_target) * 10.0) / 10.0;
            c.change = "lower " + where + " to at most " + amount(*c.value, 1) + " GRP (now " + render(s.tvi.target_grp) + ")";
            return;
        case CauseKind::Affinity: {
            double grp = 0.0, trp = 0.0;
            for (int i = 0; i < r.show_count; ++i)
                for (int j = 0; j < r.day_count; ++j)
                    for (int k = 0; k < r.spot_count; ++k) {
                        const double x = std::nearbyint(m.value(cm.cm.x(i, j, k)).value_or(0.0));
                        grp += x * r.grp[static_cast<std::size_t>(i)];
                        trp += x * r.trp[static_cast<std::size_t>(i)];
                    }
            c.value = grp > 0.0 ? std::floor(trp / grp * 1000.0) / 1000.0 : 0.0;
            c.change = "lower " + where + " to at most " + amount(*c.value, 3) + " (now " + render(s.tvi.target_aff) + ")";
            return;
        }
        case CauseKind::ThreeDay:
            c.value = std::nearbyint(value_of(m, cm.three_day));
            c.change = "raise " + where + " to " + amount(*c.value, 0) + " (now " + amount(r.most_in_3_days, 0) + ")";
            return;
        case CauseKind::Preselected:
            c.change = "clear " + where + ": it " + preselected_reason(s, r, c.a, c.b);
            return;
    }
}

std::string list_inputs(const std::vector<const Cause*>& causes) {
    std::string out;
    for (std::size_t n = 0; n < causes.size(); ++n)
        out += (n == 0 ? "" : n + 1 == causes.size() ? " and " : ", ") + causes[n]->input;
    return out;
}

// The causes that the relaxation of the model with every cause relaxed
// moves; every cause when the relaxation gives no answer.
std::vector<bool> moved_by_relaxation(const Setup& s, const std::vector<Cause>& causes) {
    const std::size_t n_causes = causes.size();
    CauseModel all = build(s, causes, CauseSet(n_causes, true));
    all.cm.model.set_objective(all.change, "Change");
    const auto relaxed = all.cm.model.relaxation(std::max(0.5, kSolveShare * s.left()));
    std::vector<bool> moved(n_causes, !relaxed.has_value());
    if (!relaxed) return moved;
    const auto at = [&](const milp::LinExpr& e) {
        double v = e.constant();
        for (const auto& [index, coef] : e.terms()) v += coef * (*relaxed)[static_cast<std::size_t>(index)];
        return v;
    };
    for (const RuleSlack& rs : all.cm.slacks) {
        const double v = at(rs.lhs);
        const double eps = 1e-6 * std::max(1.0, std::abs(rs.bound));
        if (rs.id.side < 0 ? v >= rs.bound - eps : v <= rs.bound + eps) continue;
        for (std::size_t n = 0; n < n_causes; ++n)
            if (depends(causes[n], rs.id)) moved[n] = true;
    }
    return moved;
}

// The order in which causes are tried alone: those the relaxation moves,
// in the order of priority, then the inputs it left as they were, but one
// preselected spot at a time only where it pointed at one.
std::vector<std::size_t> trial_order(const std::vector<Cause>& causes, const std::vector<bool>& moved) {
    std::vector<std::size_t> order;
    for (std::size_t n = 0; n < causes.size(); ++n)
        if (moved[n]) order.push_back(n);
    for (std::size_t n = 0; n < causes.size(); ++n)
        if (!moved[n] && causes[n].kind != CauseKind::Preselected) order.push_back(n);
    return order;
}

// The first cause in `order` whose change alone gives a plan.
std::optional<CauseSet> alone_suffices(Tester& test, const std::vector<std::size_t>& order) {
    for (std::size_t n : order) {
        CauseSet one(test.causes.size(), false);
        one[n] = true;
        if (test(one) == Outcome::Plan) return one;
    }
    return std::nullopt;
}

// The causes the relaxation moved, or else every cause, with every cause
// left out that is not needed, the last in priority first: what stays is a
// set from which none can be left out. None when even every cause relaxed
// gives no plan.
std::optional<CauseSet> irreducible_set(Tester& test, const std::vector<bool>& moved) {
    const std::size_t n_causes = moved.size();
    CauseSet chosen(moved.begin(), moved.end());
    if (test(chosen) != Outcome::Plan) chosen.assign(n_causes, true);
    if (test(chosen) != Outcome::Plan) return std::nullopt;
    for (std::size_t n = n_causes; n-- > 0;) {
        if (!chosen[n]) continue;
        CauseSet fewer = chosen;
        fewer[n] = false;
        if (test(fewer) == Outcome::Plan) chosen = fewer;
    }
    return chosen;
}

// Each cause kept is needed when the set without it has no plan.
void mark_needed(std::vector<Cause>& causes, const CauseSet& chosen, const Tester& test) {
    for (std::size_t n = 0; n < causes.size(); ++n) {
        if (!chosen[n]) continue;
        CauseSet without = chosen;
        without[n] = false;
        const auto it = test.seen.find(without);
        causes[n].needed = it != test.seen.end() && it->second == Outcome::NoPlan;
    }
}

// The values: the relaxed model's optimum, started from its plan.
CauseModel solve_values(const Setup& s, const std::vector<Cause>& causes, const CauseSet& chosen) {
    CauseModel best = build(s, causes, chosen);
    best.cm.model.set_objective(best.change, "Change");
    best.cm.model.solve(solve_options(s, milp::kInf));
    return best;
}

std::vector<std::size_t> members(const CauseSet& set) {
    std::vector<std::size_t> out;
    for (std::size_t n = 0; n < set.size(); ++n)
        if (set[n]) out.push_back(n);
    return out;
}

// The lines of the rules that give way, each to the first kept cause it
// depends on. The three-day windows of one show give one line, for the
// window that needs most.
void attach_rules(const Setup& s, const CauseModel& best, std::vector<Cause>& causes, const std::vector<std::size_t>& kept) {
    std::map<int, std::pair<double, const RuleSlack*>> worst_window;
    std::vector<const RuleSlack*> shown;
    for (const RuleSlack& rs : best.cm.slacks) {
        if (rs.id.family != RuleFamily::ThreeDay) {
            shown.push_back(&rs);
            continue;
        }
        const double v = value_of(best.cm.model, rs.lhs);
        auto [it, fresh] = worst_window.try_emplace(rs.id.a, v, &rs);
        if (!fresh && v > it->second.first) it->second = {v, &rs};
    }
    for (const auto& [show, window] : worst_window) shown.push_back(window.second);
    for (const RuleSlack* rsp : shown) {
        const RuleSlack& rs = *rsp;
        const std::string line = rule_line(s, best.cm, rs, value_of(best.cm.model, rs.lhs));
        if (line.empty()) continue;
        for (std::size_t n : kept)
            if (depends(causes[n], rs.id)) {
                causes[n].rules.push_back(line);
                break;
            }
    }
}

// The check: the inputs with every value applied, solved as spotplan
// solves them, from the relaxed model's plan.
void check_changes(ChannelReport& report, const Setup& s, const std::vector<Cause>& causes,
                   const std::vector<std::size_t>& kept, const CauseModel& best) {
    BriefInfo changed_brief = s.brief;
    std::vector<ShowInfo> changed_shows = s.shows;
    for (std::size_t n : kept) apply_change(causes[n], report.tv, changed_brief, changed_shows);
    try {
        ChannelModel cm = build_channel_model(report.tv, changed_brief, changed_shows);
        std::vector<double> cells(static_cast<std::size_t>(s.rules.show_count) *
                                  static_cast<std::size_t>(s.rules.day_count) *
                                  static_cast<std::size_t>(s.rules.spot_count));
        for (std::size_t c = 0; c < cells.size(); ++c)
            cells[c] = best.cm.model.value(milp::Var{static_cast<int>(c)}).value_or(0.0);
        // Any plan answers the question: the start ends the search when
        // it keeps every rule.
        cm.model.set_objective(LinExpr(), "Nothing");
        milp::SolveOptions options;
        options.start = start_of_cells(cm, cells);
        options.time_limit_seconds = std::max(kCheckSeconds, std::min(s.left(), kSolveShare * s.limit));
        cm.model.solve(options);
        report.checked = outcome_of(cm.model) == Outcome::Plan;
        report.check_status = cm.model.status_name();
    } catch (const InputError& e) {
        report.check_status = e.what();
    }
}

// Weekly budgets at the edge of their bands may fall out by rounding: then
// the plan's own weekly selling costs are the budgets, checked again.
void check_values(ChannelReport& report, const Setup& s, std::vector<Cause>& causes,
                  const std::vector<std::size_t>& kept, const CauseModel& best) {
    check_changes(report, s, causes, kept, best);
    for (std::size_t n : kept)
        if (!report.checked && causes[n].kind == CauseKind::WeekBudgets) {
            plan_proportions(s, best, causes[n]);
            check_changes(report, s, causes, kept, best);
        }
}

// The causes kept, in the order of priority.
void hand_over(ChannelReport& report, std::vector<Cause>& causes, const std::vector<std::size_t>& kept) {
    std::vector<Cause> out;
    for (std::size_t n : kept) out.push_back(std::move(causes[n]));
    std::stable_sort(out.begin(), out.end(),
                     [](const Cause& a, const Cause& b) { return priority(a.kind) < priority(b.kind); });
    report.minimal = std::all_of(out.begin(), out.end(), [](const Cause& c) { return c.needed; });
    report.causes = std::move(out);
}

}  // namespace

void apply_change(const Cause& c, const std::string& tv, BriefInfo& brief, std::vector<ShowInfo>& shows) {
    TVInfo* tvi = brief.tvs_info.find(tv);
    switch (c.kind) {
        case CauseKind::ClientBudget:
            if (tvi && c.value) tvi->client_budget_eur = *c.value;
            return;
        case CauseKind::WeekBudgets: {
            const double total = brief.cells.week_budgets_total > 0.0 ? brief.cells.week_budgets_total : 1.0;
            std::vector<double> budgets;
            double sum = 0.0;
            for (const auto& [week, share] : brief.week_budgets_share) {
                double g = share * total;
                for (const auto& [w, next] : c.week_budgets)
                    if (w == week) g = next;
                budgets.push_back(g);
                sum += g;
            }
            std::size_t n = 0;
            for (auto& entry : brief.week_budgets_share) entry.second = sum > 0.0 ? budgets[n++] / sum : 0.0;
            return;
        }
        case CauseKind::SpotShare:
            if (c.value) brief.spots_info[static_cast<std::size_t>(c.a)].share = *c.value;
            return;
        case CauseKind::GrpTarget:
            if (tvi && c.value) tvi->target_grp = *c.value;
            return;
        case CauseKind::Affinity:
            if (tvi && c.value) tvi->target_aff = *c.value;
            return;
        case CauseKind::ThreeDay:
            if (c.value) brief.max_same_show_in_3_days = static_cast<std::int64_t>(*c.value);
            return;
        case CauseKind::Preselected:
            shows[static_cast<std::size_t>(c.a)].preselected_spots[static_cast<std::size_t>(c.b)] = -1;
            return;
    }
}

void diagnose(ChannelReport& report, const BriefInfo& brief, const std::vector<ShowInfo>& shows,
              const PlanCells& plan, double time_limit_seconds) {
    // The re-solves build the model again and again: their run-log lines
    // and warnings are the figures' own, written once already.
    LogCapture quiet;
    const ChannelRules rules = channel_rules(report.tv, brief, shows);
    const Setup s{report.tv, brief, shows, plan, *brief.tvs_info.find(report.tv), rules,
                  Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(time_limit_seconds)),
                  time_limit_seconds};
    std::vector<Cause> causes = candidates(s);
    Tester test{s, causes, {}};

    // The rules as the brief gives them.
    if (test(CauseSet(causes.size(), false)) == Outcome::Plan) {
        report.diagnosis_note =
            "every rule can be kept together: a plan exists, so the run ended before the solver found one";
        return;
    }
    const std::vector<bool> moved = moved_by_relaxation(s, causes);
    std::optional<CauseSet> chosen = alone_suffices(test, trial_order(causes, moved));
    if (!chosen) chosen = irreducible_set(test, moved);
    if (!chosen) {
        report.diagnosis_note = "no plan was found even with every input changed, within the time limit";
        return;
    }
    mark_needed(causes, *chosen, test);

    const CauseModel best = solve_values(s, causes, *chosen);
    if (outcome_of(best.cm.model) != Outcome::Plan) {
        report.diagnosis_note = "the values of the changes could not be found within the time limit (status " +
                                best.cm.model.status_name() + ")";
        return;
    }
    const std::vector<std::size_t> kept = members(*chosen);
    for (std::size_t n : kept) suggest(s, best, causes[n]);
    attach_rules(s, best, causes, kept);
    check_values(report, s, causes, kept, best);
    hand_over(report, causes, kept);
}

std::vector<std::string> diagnosis_lines(const ChannelReport& r) {
    std::vector<std::string> lines;
    if (r.causes.empty()) {
        if (!r.diagnosis_note.empty()) lines.push_back(r.diagnosis_note);
        return lines;
    }
    const bool one = r.causes.size() == 1;
    for (std::size_t n = 0; n < r.causes.size(); ++n) {
        const Cause& c = r.causes[n];
        lines.push_back((one ? std::string("cause: ") : "cause " + std::to_string(n + 1) + ": ") + c.change);
        for (const std::string& rule : c.rules) lines.push_back("    gives way: " + rule);
    }
    const std::string change = one ? "this change" : "these changes together";
    lines.push_back(r.checked ? "checked: a re-solve of the inputs with " + change + " finds a plan"
                              : "not checked: the re-solve of the inputs with " + change + " ended with " + r.check_status);
    if (r.minimal) {
        lines.push_back(one ? "proven needed: with every rule as the brief gives it a re-solve finds no plan"
                            : "proven minimal: keeping any one of these inputs as it is, with the others changed, a "
                              "re-solve finds no plan");
    } else {
        std::vector<const Cause*> open;
        for (const Cause& c : r.causes)
            if (!c.needed) open.push_back(&c);
        lines.push_back("not proven minimal within the time limit: not yet shown to be needed: " + list_inputs(open));
    }
    return lines;
}

}  // namespace sp::report
