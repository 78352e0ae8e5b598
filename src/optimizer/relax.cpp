// Plans carried from one build of a channel to another: a plan found on a
// model with some rules changed becomes a start for the model as given.
#include "optimizer/optimizer.h"
#include "optimizer/start_data.h"

namespace sp {

std::vector<double> start_of_cells(const ChannelModel& cm, const std::vector<double>& cells) {
    const ChannelRules& r = cm.rules;
    const int S = r.show_count, D = r.day_count, K = r.spot_count;
    CellPlan plan(static_cast<std::size_t>(S) * static_cast<std::size_t>(D), -1);
    for (int i = 0; i < S; ++i)
        for (int j = 0; j < D; ++j)
            for (int k = 0; k < K; ++k) {
                const std::size_t c = r.cell(i, j, k);
                if (c < cells.size() && cells[c] >= 0.5) plan[static_cast<std::size_t>(i * D + j)] = static_cast<signed char>(k);
            }
    return plan_values(cm, plan);
}

}  // namespace sp
