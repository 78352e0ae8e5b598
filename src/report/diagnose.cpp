// The diagnosis of a channel that could not be planned: the elastic model
// finds the fewest rules that must give way, and a re-solve with only those
// rules relaxed proves that they suffice.
#include <algorithm>
#include <cmath>
#include <map>

#include "driver/log.h"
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

constexpr double kRuleWeight = 1e4;  // per rule that gives way; slack amounts weigh far less

struct Context {
    const ChannelReport& report;
    const BriefInfo& brief;
    const std::vector<ShowInfo>& shows;
    const TVInfo& tvi;
    const ChannelRules& rules;
};

// The size of one unit of slack, so that amounts of different rules weigh alike.
double scale_of(const Context& c, const RuleSlack& rs) {
    switch (rs.id.family) {
        case RuleFamily::ChannelBand:
        case RuleFamily::SpotCap:
        case RuleFamily::WeekBand: return std::max(1.0, std::abs(c.rules.budget));
        case RuleFamily::GrpTarget: return std::max(1.0, std::abs(rs.bound));
        default: return 1.0;
    }
}

bool gives_way(const Context& c, const milp::Model& m, const RuleSlack& rs) {
    const double s = m.value(rs.slack).value_or(0.0);
    return s > 1e-6 * scale_of(c, rs);
}

// Minimises the slack of a built elastic model, with a 0/1 switch per rule
// when `count_rules` so that the fewest rules give way.
void solve_elastic(const Context& c, ChannelModel& cm, bool count_rules, double time_limit) {
    milp::LinExpr obj;
    // The three-day limit is one figure of the brief: all its windows give
    // way together, as one rule.
    std::vector<std::pair<RuleId, milp::Var>> switches;
    for (const RuleSlack& rs : cm.slacks) {
        obj.add(rs.slack, 1.0 / scale_of(c, rs));
        if (!count_rules) continue;
        RuleId key = rs.id;
        if (key.family == RuleFamily::ThreeDay) key.a = key.b = -1;
        auto it = std::find_if(switches.begin(), switches.end(), [&](const auto& p) { return p.first == key; });
        if (it == switches.end()) {
            switches.emplace_back(key, cm.model.add_binary("gives_way_" + std::to_string(switches.size())));
            obj.add(switches.back().second, kRuleWeight);
            it = switches.end() - 1;
        }
        cm.model.add_le(milp::LinExpr(rs.slack).add(it->second, -rs.most), 0.0);
    }
    cm.model.set_objective(obj, "Slack");
    milp::SolveOptions options;
    options.time_limit_seconds = time_limit;
    // Every rule that gives way weighs kRuleWeight, so a gap of 1e-3 still
    // finds the fewest rules; the amounts are the re-solve's.
    options.relative_gap = count_rules ? 1e-3 : 1e-2;
    cm.model.solve(options);
}

bool solved(const milp::Model& m) {
    return m.has_values() && (m.status_name() == "Optimal" || m.status_name() == "Integer Feasible");
}

std::string eur(double x) { return amount(x) + " EUR"; }

std::string percent(double fraction) { return amount(100.0 * fraction, 0) + " %"; }

std::string check_suffix(RuleFamily f) { return " (check " + std::to_string(check_of(f)) + ")"; }

std::string preselected_line(const Context& c, const ChannelModel& cm, const RuleSlack& rs) {
    const int i = rs.id.a, j = rs.id.b;
    const ShowInfo& show = c.shows[static_cast<std::size_t>(i)];
    const int p = show.preselected_spots[static_cast<std::size_t>(j)];
    const SpotInfo& spot = c.brief.spots_info[static_cast<std::size_t>(p)];
    const wb::Date date = wb::add_days(*c.brief.start_date, j);
    std::string reason;
    if (!show.allowed_dates[static_cast<std::size_t>(j)]) {
        reason = "falls on a day the plan excludes";
    } else if (!show.allowed_days.contains(wb::iso_weekday(date))) {
        reason = "falls on a week day the show does not air (day " + std::to_string(wb::iso_weekday(date)) +
                 " of the week)";
    } else if (date < spot.spot_start_date || date > spot.spot_end_date) {
        reason = "lies outside the spot's dates, " + render(spot.spot_start_date) + " to " + render(spot.spot_end_date);
    } else if (std::holds_alternative<wb::DateTime>(c.tvi.pause_start) &&
               std::holds_alternative<wb::DateTime>(c.tvi.pause_end) &&
               date >= std::get<wb::DateTime>(c.tvi.pause_start).date &&
               date <= std::get<wb::DateTime>(c.tvi.pause_end).date) {
        reason = "falls in the channel's pause, " + render(std::get<wb::DateTime>(c.tvi.pause_start).date) + " to " +
                 render(std::get<wb::DateTime>(c.tvi.pause_end).date);
    } else if (cm.rules.allowed[cm.rules.cell(i, j, p)] == 0) {
        reason = "falls in a week without a budget share";
    } else {
        reason = "cannot be kept together with the other rules";
    }
    return "preselected spot " + spot.lab + " on " + render(date) + " in show '" + show.name + "' " + reason +
           check_suffix(rs.id.family);
}

// One planner's line per rule that gave way; the three-day windows of one
// show give one line, for the window that needed most.
std::vector<std::pair<int, std::string>> lines_of(const Context& c, const ChannelModel& cm) {
    std::vector<std::pair<int, std::string>> lines;
    std::map<int, const RuleSlack*> worst_window;
    std::map<int, double> worst_value;
    for (const RuleSlack& rs : cm.slacks) {
        if (!gives_way(c, cm.model, rs)) continue;
        const double v = cm.model.value(rs.lhs).value_or(0.0);
        const RuleFamily f = rs.id.family;
        std::string line;
        switch (f) {
            case RuleFamily::ChannelBand:
                line = rs.id.side < 0
                           ? "channel budget: with every other rule kept the plan can sell at most " + eur(v) +
                                 ", but the band needs at least " + eur(rs.bound) + " (" +
                                 percent(ChannelRules::kBudgetLow) + " of the client budget " + eur(c.rules.budget) + ")"
                           : "channel budget: the other rules need a selling cost of at least " + eur(v) +
                                 ", but the band allows at most " + eur(rs.bound) + " (" +
                                 percent(ChannelRules::kBudgetHigh) + " of the client budget " + eur(c.rules.budget) +
                                 ")";
                break;
            case RuleFamily::SpotCap: {
                const SpotInfo& spot = c.brief.spots_info[static_cast<std::size_t>(rs.id.a)];
                line = "spot " + spot.lab + ": the other rules need it to sell at least " + eur(v) +
                       ", but its cap is " + eur(rs.bound) + " (" + percent(ChannelRules::kSpotCapShare) +
                       " of its share " + render(spot.share) + " of the client budget)";
                break;
            }
            case RuleFamily::WeekBand:
                if (rs.id.side < 0)
                    line = "week " + std::to_string(rs.id.a) + ": the allowed cells can sell at most " + eur(v) +
                           " but the band needs at least " + eur(rs.bound);
                else if (rs.bound == 0.0)
                    line = "week " + std::to_string(rs.id.a) + " has no budget share, but the other rules need " +
                           eur(v) + " in it";
                else
                    line = "week " + std::to_string(rs.id.a) + ": the other rules need at least " + eur(v) +
                           " in this week but the band allows at most " + eur(rs.bound);
                break;
            case RuleFamily::Affinity: {
                double grp = 0.0, trp = 0.0;
                const ChannelRules& r = cm.rules;
                for (int i = 0; i < r.show_count; ++i) {
                    double n = 0.0;
                    for (int j = 0; j < r.day_count; ++j)
                        for (int k = 0; k < r.spot_count; ++k) n += std::nearbyint(cm.model.value(cm.x(i, j, k)).value_or(0.0));
                    grp += n * r.grp[static_cast<std::size_t>(i)];
                    trp += n * r.trp[static_cast<std::size_t>(i)];
                }
                line = "affinity: with every other rule kept the plan reaches only " +
                       amount(grp > 0 ? trp / grp : 0.0, 3) + " (" + amount(trp) + " TRP over " + amount(grp) +
                       " GRP), but the target affinity is " + render(c.tvi.target_aff);
                break;
            }
            case RuleFamily::GrpTarget:
                line = "GRP target: with every other rule kept the plan reaches at most " + amount(v) +
                       " GRP, but the rule needs at least " + amount(rs.bound) + " GRP (" +
                       percent(ChannelRules::kGrpFloorShare) + " of the target " + render(c.tvi.target_grp) + ")";
                break;
            case RuleFamily::ThreeDay:
                if (!worst_window.contains(rs.id.a) || v > worst_value[rs.id.a]) {
                    worst_window[rs.id.a] = &rs;
                    worst_value[rs.id.a] = v;
                }
                continue;
            case RuleFamily::Preselected:
                lines.emplace_back(check_of(f), preselected_line(c, cm, rs));
                continue;
        }
        lines.emplace_back(check_of(f), line + check_suffix(f));
    }
    for (const auto& [i, rs] : worst_window) {
        const ShowInfo& show = c.shows[static_cast<std::size_t>(i)];
        lines.emplace_back(check_of(RuleFamily::ThreeDay),
                           "show '" + show.name + "': the other rules need " + amount(worst_value[i], 0) +
                               (std::nearbyint(worst_value[i]) == 1.0 ? " airing" : " airings") +
                               " in the three days from " +
                               render(wb::add_days(*c.brief.start_date, rs->id.b)) + ", but the limit is " +
                               amount(rs->bound, 0) + check_suffix(RuleFamily::ThreeDay));
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return lines;
}

}  // namespace

void diagnose(ChannelReport& report, const BriefInfo& brief, const std::vector<ShowInfo>& shows,
              double time_limit_seconds) {
    BuildOptions all;
    all.relax = [](const RuleId&) { return true; };
    ChannelModel elastic = build_channel_model(report.tv, brief, shows, all);
    const Context c{report, brief, shows, *brief.tvs_info.find(report.tv), elastic.rules};
    solve_elastic(c, elastic, true, time_limit_seconds);
    report.fewest_proven = elastic.model.status_name() == "Optimal";
    if (!solved(elastic.model)) {
        report.diagnosis_note = "the elastic model could not be solved (status " + elastic.model.status_name() + ")";
        return;
    }
    std::vector<RuleId> give_way;
    for (const RuleSlack& rs : elastic.slacks)
        if (gives_way(c, elastic.model, rs)) give_way.push_back(rs.id);
    if (give_way.empty()) {
        report.diagnosis_note =
            "every rule can be kept together: a plan exists, so the run ended before the solver found one";
        return;
    }

    // The proof: only the rules found give way, every other rule holds.
    BuildOptions only;
    only.relax = [&give_way](const RuleId& id) { return std::find(give_way.begin(), give_way.end(), id) != give_way.end(); };
    ChannelModel proof = build_channel_model(report.tv, brief, shows, only);
    solve_elastic(c, proof, false, time_limit_seconds);
    const bool proven = solved(proof.model);
    const ChannelModel& shown = proven ? proof : elastic;
    for (auto& [check, line] : lines_of(c, shown)) report.diagnosis.push_back(std::move(line));
    report.proven = proven;
    if (!proven)
        report.diagnosis_note = "the re-solve with only these rules relaxed ended with status " +
                                proof.model.status_name();
}

}  // namespace sp::report
