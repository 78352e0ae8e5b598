// Campaign inputs: the readers of config.json and of the three input
// workbooks, and the input stages of a run. The records are in
// inputs/records.h and the configuration access in inputs/config.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "inputs/config.h"
#include "inputs/records.h"
#include "workbook/workbook.h"

namespace sp {

// --- readers ------------------------------------------------------------------

BriefInfo extract_brief(const wb::Sheet& ws, const BriefLayout& layout);

struct BuyingConditions {
    OrderedMap<std::string, CellValue> npt_prices;
    OrderedMap<std::string, CellValue> pt_prices;
    OrderedMap<std::string, CellValue> scoefs;
};
BuyingConditions extract_buying_conditions(const wb::Sheet& ws, const Config& conf, int month);
// Opens the buying-conditions workbook at `path` and sets the buying fields of
// every channel of the brief.
void apply_buying_conditions(BriefInfo& brief, const Config& conf,
                             const std::string& path = "buying_conditions.xlsx");

// A channel's plan layout and plan sheet; both null when the channel cannot
// be placed (a warning has then been written).
struct PlanPlace {
    const PlanLayout* layout = nullptr;
    wb::Sheet* ws = nullptr;
    explicit operator bool() const { return layout && ws; }
};
PlanPlace get_conf_sheet(const std::string& tv_name, const Config& conf, wb::Workbook& wb);

// The last plan row that the row walk and the header search look at; the
// plan workbook need not keep the rows below it.
constexpr int kPlanLastRow = 2000;

std::optional<int> find_column_with_content(const wb::Sheet& ws, const CellValue& content);

// Calls `action(row)` for every show row of the channel, top to bottom.
void walk_plan_rows(const wb::Sheet& ws, const std::string& tv, const PlanLayout& layout,
                    const std::function<void(int row)>& action);

// The channel's shows in walk order; never empty. When `rows` is given it
// receives the sheet row of each show.
std::vector<ShowInfo> extract_tv_shows_info(const wb::Sheet& ws, const std::string& tv, const PlanLayout& layout,
                                            const BriefInfo& brief, std::vector<int>* rows = nullptr);

// The hours of an air-time text such as "20:45" (a plan layout's
// time_format must be given, but every layout's times are read this way).
std::optional<double> fixed_time_from_string(std::string_view s);

// --- the input stages of a run ------------------------------------------------

Config load_config();                                              // config.json
BriefInfo load_brief(const Config& conf);                          // brief.xlsx
void check_mandatory_fields(const BriefInfo& brief);
void log_brief_block(const BriefInfo& brief);
TvShowsInfo load_shows(const Config& conf, const BriefInfo& brief);  // plan.xlsx

// The week days of an allowed-days text: whole numbers separated by commas,
// white space around each; "None" or a blank text allows no day. Nothing
// when a piece is not a whole number.
std::optional<std::set<std::int64_t>> parse_allowed_days(std::string_view text);

}  // namespace sp
