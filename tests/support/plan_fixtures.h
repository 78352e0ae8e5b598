// Builders for plan workbooks and the matching plan layouts of config.json.
// A sheet is a plain struct with one entry per row and working defaults; a
// test changes the fields that make its case.
//
// Columns of every plan sheet (plan_col): A TV, B show, C air time,
// D allowed days, E prime-time flag, F cpp coef, G target coef, H k2, I k3,
// and the day cells from J on. The column headers stand in `header_row`.
// In TV column mode the show rows follow right under it; in header block
// mode the block header (`block_header`, in the show column) comes first.
#pragma once

#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fixture.h"

namespace fx {

namespace plan_col {
constexpr int tv = 1, show = 2, time = 3, days = 4, pt = 5, cpp = 6, target = 7, k2 = 8, k3 = 9, plan_start = 10;
}  // namespace plan_col

// The fill colour that the default layout names in color_to_avoid.
constexpr int kAvoidRgb = 0xFF0000;
constexpr const char* kAvoidArgb = "FFFF0000";

// One row of a plan sheet. An empty Cell writes nothing.
struct ShowRowSpec {
    Cell tv = std::string("TV 1");  // written in TV column mode only
    Cell show = std::string("News");
    Cell time = std::string("20:45 - 21:30");
    Cell days = std::string("1,2,3,4,5,6,7");
    Cell pt = std::string("PT");
    Cell cpp = 1.5;
    Cell target = 1.2;
    Cell k2 = 1.0;
    Cell k3 = 1.0;
    std::vector<Cell> day_cells;  // from plan_col::plan_start, left to right
    std::vector<int> day_fills;   // 0xRRGGBB per day cell (-1: no fill), left to right
    bool hidden = false;
    bool blank = false;  // an empty row: nothing of the above is written
};

// A row with nothing in it (it may still be hidden).
inline ShowRowSpec blank_row(bool hidden = false) {
    ShowRowSpec r;
    r.blank = true;
    r.hidden = hidden;
    return r;
}

enum class WalkMode { TvColumn, HeaderBlock };

struct PlanSheetSpec {
    std::string name = "TV1";
    std::string layout_name;  // empty: "layout_" + the normalized sheet name
    WalkMode mode = WalkMode::TvColumn;
    int header_row = 1;
    std::string block_header = "Shows";  // header block mode: written in the show column under header_row
    bool hide_block_header = false;
    // The column header texts (an empty Cell writes nothing).
    Cell tv_header = std::string("TV");
    Cell show_header = std::string("Show");
    Cell cpp_header = std::string("CPP coef");
    Cell target_header = std::string("Target coef");
    Cell k2_header = std::string("K2");
    Cell k3_header = std::string("K3");
    std::vector<ShowRowSpec> rows = {ShowRowSpec{}};
    // Cells written after everything else, 1-based.
    std::vector<std::tuple<int, int, Cell>> extra;
    std::vector<int> hidden_rows;  // further hidden rows, anywhere
};

// The sheet row of rows[0].
int first_show_row(const PlanSheetSpec& desc);
// The sheet row of rows[i].
inline int show_row(const PlanSheetSpec& desc, int i) { return first_show_row(desc) + i; }
// The layout name the configuration uses for the sheet.
std::string layout_name_of(const PlanSheetSpec& desc);

// The plan layout of the sheet: col_tv (TV column mode) or row_show_header
// (header block mode), col_show, col_time_int, time_format, col_allowed_days,
// col_pt, the four header texts, col_plan_start and color_to_avoid.
nlohmann::ordered_json plan_layout(const PlanSheetSpec& desc);

// The sheets in workbook order; the first is active.
void write_plan(const std::filesystem::path& path, const std::vector<PlanSheetSpec>& sheets);
inline void write_plan(const std::filesystem::path& path, const PlanSheetSpec& sheet) {
    write_plan(path, std::vector<PlanSheetSpec>{sheet});
}

// The plan members of config.json: "tv_sheet_mappings" (TV key -> sheet
// name, as given), "sheet_plan_mappings" (normalized sheet name -> layout
// name) and one layout object per sheet. `tv_sheets` empty maps "tv1" to the
// first sheet.
nlohmann::ordered_json plan_config(const std::vector<PlanSheetSpec>& sheets,
                                   const std::vector<std::pair<std::string, std::string>>& tv_sheets = {});
inline nlohmann::ordered_json plan_config(const PlanSheetSpec& sheet,
                                          const std::vector<std::pair<std::string, std::string>>& tv_sheets = {}) {
    return plan_config(std::vector<PlanSheetSpec>{sheet}, tv_sheets);
}

// ASCII form of the configuration's name matching: lower-cased, spaces and
// hyphens removed (enough for fixture names).
std::string fixture_key(const std::string& name);

}  // namespace fx
