// The plan writer: one channel's label matrix into its show rows.
#include <algorithm>
#include <string>
#include <vector>

#include "base/base.h"
#include "output/output.h"

namespace sp {

void populate_plan(wb::Sheet& ws, const std::string& tv, const PlanLayout& layout,
                   const std::vector<std::vector<std::string>>& label_mat, const std::vector<int>* reader_rows) {
    // The show reader made sure that the layout has its first day column.
    if (!layout.col_plan_start) throw InputError(config_key("col_plan_start"), "is missing.").with_context("of the plan layout used for TV " + tv);
    const int col_plan_start = *layout.col_plan_start;

    std::vector<int> rows;
    walk_plan_rows(ws, tv, layout, [&](int row) { rows.push_back(row); });

    // The walk tests plain cells in the copy opened with formulas kept; where
    // those cells hold formulas it may pick other rows than the show reader
    // did from the stored results. The labels belong to the rows the reader
    // read, which are the rows the planner sees.
    const std::vector<int>* target = &rows;
    if (reader_rows && *reader_rows != rows) {
        log_warning("The show rows of TV " + tv + " in sheet " + ws.name() +
                    " depend on formulas; the spots were written into the " + std::to_string(reader_rows->size()) +
                    " rows read from plan.xlsx.");
        target = reader_rows;
    }

    const std::size_t n = std::min(target->size(), label_mat.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int row = (*target)[i];
        const auto& labels = label_mat[i];
        for (std::size_t j = 0; j < labels.size(); ++j)
            ws.write(row, col_plan_start + static_cast<int>(j), wb::CellValue(labels[j]));
    }
}

}  // namespace sp
