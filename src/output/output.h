// The plan writer: writes one channel's chosen spot labels into its plan
// sheet of the output workbook.
#pragma once

#include <string>
#include <vector>

#include "inputs/inputs.h"

namespace sp {

// Writes row i of label_mat into the i-th show row of the channel (the plan
// row walk), from column col_plan_start on. `reader_rows`, when given, are
// the rows the show reader read; labels then go into those rows.
void populate_plan(wb::Sheet& ws, const std::string& tv, const PlanLayout& layout,
                   const std::vector<std::vector<std::string>>& label_mat,
                   const std::vector<int>* reader_rows = nullptr);

}  // namespace sp
