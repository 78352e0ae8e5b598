// The repair of a start plan that breaks some of the channel's bands: an
// elastic build gives every band (the channel's, the spots' caps, the
// weeks', the affinity and the GRP target) a slack that its objective prices
// far above any of its own terms. The broken plan keeps every row of that
// build, and the parts search lowers the slack, the rest of the plan held at
// each round, until the plan keeps the bands themselves.
#include <string>
#include <utility>
#include <vector>

#include "optimizer/optimizer.h"

namespace sp {

namespace {

// The objective's price of one euro (or one GRP) outside a band: above the
// weight of every term of the objective, so that no round trades any of the
// repair for a lower objective.
constexpr double kSlackPrice = 1e4;

bool is_band(const RuleId& id) {
    switch (id.family) {
    case RuleFamily::ChannelBand:
    case RuleFamily::SpotCap:
    case RuleFamily::WeekBand:
    case RuleFamily::Affinity:
    case RuleFamily::GrpTarget: return true;
    case RuleFamily::ThreeDay:
    case RuleFamily::Preselected: return false;
    }
    return false;
}

}  // namespace

std::vector<double> repair_by_parts(const std::string& tv, const ChannelModel& cm, const std::vector<double>& broken,
                                    const PartSearchOptions& options) {
    if (broken.size() != cm.model.var_count()) return {};
    BuildOptions elastic;
    elastic.relax = is_band;
    elastic.slack_price = kSlackPrice;
    const ChannelModel ecm = build_model_of_rules(tv, cm.rules, elastic);
    std::vector<double> plan = start_of_cells(ecm, broken);
    // A plan that breaks a rule without a slack cannot be repaired here.
    if (!keeps_every_row(ecm, plan)) return {};
    const auto keeps_the_bands = [&](const std::vector<double>& v) {
        return keeps_every_row(cm, start_of_cells(cm, v));
    };
    PartSearchOptions search = options;
    search.bound.reset();
    search.whole_model_cells = 0;
    // It ends with a plan that keeps the bands, or when the caller's `done` says so.
    search.done = [&](const std::vector<double>& v) { return keeps_the_bands(v) || (options.done && options.done(v)); };
    if (!keeps_the_bands(plan)) plan = improve_by_parts(ecm, std::move(plan), nullptr, search);
    std::vector<double> repaired = start_of_cells(cm, plan);
    if (!keeps_every_row(cm, repaired)) return {};
    return repaired;
}

}  // namespace sp
