// config.json: reading it, typed access to its members with planner-facing
// messages, and the loose matching key of names.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/base.h"
#include "inputs/records.h"

namespace sp {

using Json = nlohmann::ordered_json;

// --- configuration ------------------------------------------------------------

// Reads and parses config.json (UTF-8). The top level must be an object.
Json read_config(const std::string& path);

// The loose matching key of a value: its text form, lower-cased by the
// Unicode rules, every U+0020 and U+002D removed, trimmed of white space.
std::string normalize_text(const CellValue& v);
std::string normalize_text(std::string_view text);

// Typed access to configuration members. `where` names the object for the
// message ("brief", the layout name, ...). A missing key or a value of the
// wrong type throws InputError naming the key.
int conf_index(const Json& obj, std::string_view key, std::string_view where);
std::optional<int> conf_opt_index(const Json& obj, std::string_view key, std::string_view where);
std::string conf_text(const Json& obj, std::string_view key, std::string_view where);
std::optional<std::string> conf_opt_text(const Json& obj, std::string_view key, std::string_view where);
// True when present and true or the number 1.
bool conf_flag(const Json& obj, std::string_view key);
// A scan marker: JSON null is an empty cell, a string is text, numbers and
// booleans are themselves.
CellValue conf_marker(const Json& obj, std::string_view key, std::string_view where);
const Json& conf_object(const Json& obj, std::string_view key, std::string_view where);
// A JSON scalar as a cell value (header texts may be given as numbers).
CellValue json_to_value(const Json& j);

// --- the typed configuration ----------------------------------------------------
// config.json is read once into these records; the readers, the writer and
// the report take them and never see JSON.

// Where the brief's fields stand on its sheet.
struct BriefLayout {
    int advertiser_row = 0, advertiser_col = 0;
    int brand_row = 0, brand_col = 0;
    int campaign_row = 0, campaign_col = 0;
    int start_row = 0, start_col = 0;
    int end_row = 0, end_col = 0;
    int budget_row = 0, budget_col = 0;
    int exch_row = 0, exch_col = 0;
    int spots_row_start = 0, spots_name_col = 0;
    std::vector<std::string> spot_labels;
    int spots_duration_col = 0, spots_share_col = 0, spots_start_col = 0, spots_end_col = 0;
    int tv_name_col = 0;
    CellValue tv_header, tv_end;
    int tv_npt_col = 0, tv_pt_col = 0, tv_budget_col = 0, tv_share_col = 0, tv_scoef_col = 0, tv_pcoef_col = 0;
    int tv_grp_col = 0, tv_sov_col = 0, tv_aff_col = 0, tv_trp_col = 0;
    int tv_pause_start_col = 0, tv_pause_end_col = 0, tv_scaling_col = 0;
    int day_part_col = 0;
    CellValue day_part_header;
    int weekly_col = 0;
    int params_col = 0;
    CellValue max_spots_marker;
    CellValue overspend_marker, underspend_marker;
};

// A plan layout: where a channel's show rows, their columns and the day
// cells stand on its plan sheet.
struct PlanLayout {
    std::string name;
    std::optional<int> col_tv;                   // TV column mode
    std::optional<std::string> row_show_header;  // header block mode (without col_tv)
    std::optional<int> col_show;
    bool no_time = false;
    bool only_start_time = false;
    std::optional<int> col_time_int;
    bool has_time_format = false;
    std::optional<int> col_allowed_days;  // absent also when the key holds 0 or less
    std::optional<int> col_pt;
    std::optional<int> col_plan_start;
    bool has_col_plan_start = false;  // the key is there, whatever its value
    std::optional<std::string> color_to_avoid;
    std::optional<CellValue> header_cpp, header_target, header_k2, header_k3;
    // The layout's first key problem, if any: said of the channel that first
    // uses the layout (see check_layout), so that a layout no channel uses
    // costs nothing.
    std::optional<InputError> error;
};

struct Config {
    BriefLayout brief;
    OrderedMap<std::string, std::vector<std::string>> tv_groups;  // group -> TV keys, in file order
    OrderedMap<std::string, std::string> tv_sheet_mappings;       // TV key -> plan sheet name
    OrderedMap<std::string, std::string> sheet_plan_mappings;     // normalized sheet name -> layout name
    OrderedMap<std::string, PlanLayout> layouts;  // the top-level objects that sheet_plan_mappings names
    std::set<std::string> members;                // every top-level key
};

// The records of a parsed config.json. Every key is checked with its path;
// a plan layout's problems wait in its record until a channel uses it.
Config parse_config(const Json& conf);
// Its parts: the brief object, the tv_groups member, and the two mappings
// with the plan layouts they name.
BriefLayout parse_brief_layout(const Json& brief);
OrderedMap<std::string, std::vector<std::string>> parse_tv_groups(const Json& conf);
void parse_plan_mappings(const Json& conf, Config& c);
PlanLayout parse_plan_layout(const Json& layout, std::string name);

// Raises the layout's key problem, if it has one, said of TV `tv`.
void check_layout(const PlanLayout& layout, const std::string& tv);

// The last column of a worksheet.
constexpr int kLastColumn = 16384;

}  // namespace sp
