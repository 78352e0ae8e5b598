// Campaign inputs: the campaign records, the configuration and
// normalize_text, and the readers of the three input workbooks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "workbook/value.h"
#include "workbook/workbook.h"

namespace sp {

using wb::CellValue;
using Json = nlohmann::ordered_json;

// A map that keeps its keys in the order of first insertion; assigning to an
// existing key replaces the value and keeps the place.
template <class K, class V>
class OrderedMap {
public:
    using value_type = std::pair<K, V>;
    V& set(const K& key, V value) {
        if (V* v = find(key)) {
            *v = std::move(value);
            return *v;
        }
        items_.emplace_back(key, std::move(value));
        return items_.back().second;
    }
    V* find(const K& key) {
        for (auto& [k, v] : items_)
            if (k == key) return &v;
        return nullptr;
    }
    const V* find(const K& key) const {
        for (const auto& [k, v] : items_)
            if (k == key) return &v;
        return nullptr;
    }
    bool contains(const K& key) const { return find(key) != nullptr; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<value_type> items_;
};

// --- records ----------------------------------------------------------------

struct SpotInfo {
    std::string lab;
    CellValue name;
    CellValue duration;
    CellValue share;
    wb::Date spot_start_date;
    wb::Date spot_end_date;
};

struct TVInfo {
    std::string name;
    CellValue client_budget_eur;
    CellValue share;
    CellValue cpp_selling_npt_eur;
    CellValue cpp_selling_pt_eur;
    CellValue cpp_buying_npt_eur;  // whole number 0 until buying conditions set it
    CellValue cpp_buying_pt_eur;   // whole number 0 until buying conditions set it
    CellValue scoef_selling;
    CellValue scoef_buying;        // whole number 1 until buying conditions set it
    CellValue pcoef;
    CellValue target_grp;
    CellValue target_sov;
    CellValue target_aff;
    CellValue target_trp;
    CellValue pause_start;
    CellValue pause_end;
    CellValue tvc_scaling;
    int row = 0;  // the channel's row in the brief sheet (0: not read from a sheet)
};

// Where the brief reader found the inputs that the channels' rules come
// from, 1-based; a row or column of 0 means not read from a sheet.
struct BriefCells {
    std::string sheet;
    int tv_budget_col = 0, tv_grp_col = 0, tv_aff_col = 0;  // in each channel's row
    int spot_share_col = 0;
    std::vector<int> spot_rows;                  // per spot
    int max_3_days_row = 0, max_3_days_col = 0;
    int week_budget_row = 0;
    std::vector<int> week_budget_cols;           // per listed week, in the order of week_budgets_share
    double week_budgets_total = 0.0;             // the GRP budgets' sum, of which the shares are parts
};

struct BriefInfo {
    CellValue advertiser;
    CellValue brand;
    CellValue campaign;
    std::optional<wb::Date> start_date;
    std::optional<wb::Date> end_date;
    CellValue budget_eur;
    CellValue exch_rate;
    CellValue pt_share;
    CellValue max_same_show_in_3_days;
    CellValue week_budgets_overspend;
    CellValue week_budgets_underspend;
    std::vector<SpotInfo> spots_info;
    OrderedMap<std::string, TVInfo> tvs_info;
    OrderedMap<std::int64_t, double> week_budgets_share;
    BriefCells cells;

    // Campaign days from start_date to end_date inclusive (0 when a date is
    // absent or the end precedes the start).
    int day_count() const;
};

struct ShowInfo {
    std::string name;
    CellValue time_start;  // hours as double, absent, or the epoch date-time placeholder
    CellValue time_end;
    std::set<std::int64_t> allowed_days;
    std::vector<bool> allowed_dates;
    std::optional<bool> pt;
    CellValue cpp_coef;
    CellValue cpp_target_coef;
    CellValue k2_coef;
    CellValue k3_coef;
    std::vector<int> preselected_spots;
};

// Text forms, lines joined by "\n" with none after the last.
std::string to_text(const SpotInfo& s);
std::string to_text(const TVInfo& t);
std::string to_text(const BriefInfo& b);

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

// --- readers ------------------------------------------------------------------

BriefInfo extract_brief(const wb::Sheet& ws, const Json& b_conf);

struct BuyingConditions {
    OrderedMap<std::string, CellValue> npt_prices;
    OrderedMap<std::string, CellValue> pt_prices;
    OrderedMap<std::string, CellValue> scoefs;
};
BuyingConditions extract_buying_conditions(const wb::Sheet& ws, const Json& conf, int month);
// Opens the buying-conditions workbook at `path` and sets the buying fields of
// every channel of the brief.
void apply_buying_conditions(BriefInfo& brief, const Json& conf,
                             const std::string& path = "buying_conditions.xlsx");

// A channel's plan layout and plan sheet; both null when the channel cannot
// be placed (a warning has then been written).
struct PlanPlace {
    const Json* m_conf = nullptr;
    wb::Sheet* ws = nullptr;
    std::string layout_name;
    explicit operator bool() const { return m_conf && ws; }
};
PlanPlace get_conf_sheet(const std::string& tv_name, const Json& conf, wb::Workbook& wb);

// The last plan row that the row walk and the header search look at; the
// plan workbook need not keep the rows below it.
constexpr int kPlanLastRow = 2000;

std::optional<int> find_column_with_content(const wb::Sheet& ws, const CellValue& content);

// Calls `action(row)` for every show row of the channel, top to bottom.
void walk_plan_rows(const wb::Sheet& ws, const std::string& tv, const Json& m_conf,
                    const std::function<void(int row)>& action);

// The channel's shows in walk order; never empty. When `rows` is given it
// receives the sheet row of each show.
std::vector<ShowInfo> extract_tv_shows_info(const wb::Sheet& ws, const std::string& tv, const Json& m_conf,
                                            const BriefInfo& brief, std::vector<int>* rows = nullptr);

std::optional<double> fixed_time_from_string(std::string_view s, const Json& time_format);

// The week days of an allowed-days text: whole numbers separated by commas,
// white space around each; "None" or a blank text allows no day. Nothing
// when a piece is not a whole number.
std::optional<std::set<std::int64_t>> parse_allowed_days(std::string_view text);

}  // namespace sp
