// Builders for brief workbooks (with the matching "brief" configuration
// section) and buying-conditions workbooks. Each workbook is described by a
// plain struct with a working default campaign; a test changes the fields
// that make its case.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fixture.h"

namespace fx {

// Column numbers of the layout.
namespace brief_col {
constexpr int value = 3;  // single cells, column C
constexpr int spot_name = 2, spot_duration = 3, spot_share = 4, spot_start = 5, spot_end = 6;
constexpr int tv_name = 2, tv_npt = 3, tv_pt = 4, tv_budget = 5, tv_share = 6, tv_scoef = 7, tv_pcoef = 8,
              tv_grp = 9, tv_sov = 10, tv_aff = 11, tv_trp = 12, tv_pause_start = 13, tv_pause_end = 14,
              tv_scaling = 15;
constexpr int day_part = 2;  // the prime-time share stands in column 3
constexpr int weekly = 5;    // "ISO week"; week numbers from column 6
constexpr int params = 2;
}  // namespace brief_col

struct SpotRowSpec {
    Cell name = std::string("Spot A");
    Cell duration = 30;
    Cell share = 1.0;
    Cell start = Date{2024, 3, 18};
    Cell end = Date{2024, 4, 7};
};

struct TvRowSpec {
    Cell name = std::string("Channel 1");
    Cell cpp_npt = 100.0;
    Cell cpp_pt = 150.0;
    Cell budget = 10000;
    Cell share = 0.5;
    Cell scoef = 1.0;
    Cell pcoef = 1.0;
    Cell grp;  // empty: no GRP target
    Cell sov = 0.2;
    Cell aff = 0.0;
    Cell trp = 0.0;
    Cell pause_start;
    Cell pause_end;
    Cell tvc_scaling = 1;
};

// A brief sheet. Layout, top to bottom: the single cells in column C rows
// 2-8; the spot block from `spots_row` (columns B-F); `spot_gap` rows; the TV
// header row, the TV rows and the TV end row (columns B-O); one empty row;
// the day-part header row H (marker in B, "ISO week" in E, week numbers
// from F) with the prime-time share in C and the weekly GRP budgets from F in
// row H + 1; the max-airings marker in B and the overspend and underspend
// markers in E on rows H + 3 and H + 4, each value one column right.
struct BriefSpec {
    std::string sheet_name = "Brief";
    Cell advertiser = std::string("Acme");
    Cell brand = std::string("Fizz");
    Cell campaign = std::string("Spring");
    Cell start_date = Date{2024, 3, 18};
    Cell end_date = Date{2024, 4, 7};
    Cell budget = 20000;
    Cell exch_rate = 1.0;

    int spots_row = 11;
    std::vector<SpotRowSpec> spots = {SpotRowSpec{}};
    std::vector<std::string> spot_labels = {"a", "b", "c", "d"};
    // Rows from the row that ends the spot block (its first empty spot-name
    // cell) to the TV header row; 0 puts the header in that very row.
    int spot_gap = 1;
    // Column of the spot names (the TV names stand in column B); another
    // column lets the TV header share a row with the end of the spot block.
    int spot_name_col = brief_col::spot_name;

    std::vector<TvRowSpec> tvs = {TvRowSpec{}};

    // The markers as the configuration names them (a null JSON value is an
    // empty cell) and the texts written in the sheet (an empty Cell writes
    // nothing).
    nlohmann::ordered_json tv_header_marker = "TV";
    Cell tv_header_cell = std::string("TV");
    nlohmann::ordered_json tv_end_marker = "TOTAL";
    Cell tv_end_cell = std::string("TOTAL");
    nlohmann::ordered_json day_part_marker = "Day part";
    Cell day_part_cell = std::string("Day part");
    Cell iso_week_cell = std::string("ISO week");
    nlohmann::ordered_json max_spots_marker = "Max spots in 3 days";
    Cell max_spots_cell = std::string("Max spots in 3 days");
    nlohmann::ordered_json overspend_marker = "Overspend";
    Cell overspend_cell = std::string("Overspend");
    nlohmann::ordered_json underspend_marker = "Underspend";
    Cell underspend_cell = std::string("Underspend");

    // Week number cell and its GRP budget cell, left to right.
    std::vector<std::pair<Cell, Cell>> weeks = {{12, 30}, {13, 50}, {14, 20}};
    Cell pt_share = 0.6;
    Cell max_spots = 2;
    Cell overspend = 0.1;
    Cell underspend = 0.15;

    // Cells written after everything else, 1-based; they overwrite a value
    // (an empty Cell writes nothing, so clear a cell through its field).
    std::vector<std::tuple<int, int, Cell>> extra;
};

// Where the builder put the blocks of a BriefSpec.
struct BriefRows {
    int spots_first;  // first spot row
    int tv_header;
    int tv_first;     // first TV row
    int tv_end;
    int day_part;     // row H
    int max_spots;
    int overspend;
    int underspend;
};
BriefRows brief_rows(const BriefSpec& desc);


// The "brief" section of config.json for this layout.
nlohmann::ordered_json brief_config(const BriefSpec& desc);
// Writes the brief workbook (one sheet, active).
void write_brief(const std::filesystem::path& path, const BriefSpec& desc);

// --- buying conditions -------------------------------------------------------

struct GroupColumnSpec {
    Cell name = std::string("groupa");
    Cell npt = 80.0;
    Cell pt = 120.0;
    std::array<Cell, 12> scoefs = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
};

struct BuyingSpec {
    std::string sheet_name = "Buying";
    // Column A, rows 1 to 15: "TV", "NPT", "PT", "SCOEF1" ... "SCOEF12".
    std::array<Cell, 15> labels = default_labels();
    std::vector<GroupColumnSpec> groups = {GroupColumnSpec{}};
    std::vector<std::tuple<int, int, Cell>> extra;

    static std::array<Cell, 15> default_labels();
};

void write_buying(const std::filesystem::path& path, const BuyingSpec& desc);

// A "tv_groups" member: group key -> TV keys, in the given order.
nlohmann::ordered_json tv_groups_config(const std::vector<std::pair<std::string, std::vector<std::string>>>& groups);

}  // namespace fx
