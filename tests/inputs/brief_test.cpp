// The brief reader against brief workbooks built in code.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/base.h"
#include "inputs/inputs.h"
#include "support/brief_fixtures.h"
#include "support/input_checks.h"
#include "support/fixture.h"

namespace {

using fx::BriefSpec;
using fx::Cell;
using fx::TvRowSpec;
using sp::BriefInfo;
using sp::render;
namespace col = fx::brief_col;

class BriefReader : public ::testing::Test {
protected:
    void SetUp() override { sp::init_log_names(); }

    BriefInfo read(const BriefSpec& desc) { return read(desc, fx::brief_config(desc)); }
    BriefInfo read(const BriefSpec& desc, const sp::Json& conf) {
        fx::write_brief("brief.xlsx", desc);
        auto book = wb::Workbook::open("brief.xlsx", wb::Mode::Values);
        return sp::extract_brief(book->active_sheet(), sp::parse_brief_layout(conf));
    }
    // The message of the InputError that reading raises ("" when none).
    std::string error_of(const BriefSpec& desc) { return error_of(desc, fx::brief_config(desc)); }
    std::string error_of(const BriefSpec& desc, const sp::Json& conf) {
        return fx::input_error_of([&] { read(desc, conf); });
    }
    std::vector<std::string> log_lines() const { return fx::run_log_lines(); }

    fx::ScratchDir dir{true};
};

std::vector<std::pair<std::int64_t, double>> weeks_of(const BriefInfo& b) {
    std::vector<std::pair<std::int64_t, double>> out;
    for (const auto& [w, s] : b.week_budgets_share) out.emplace_back(w, s);
    return out;
}

TEST_F(BriefReader, ReadsTheDefaultCampaign) {
    BriefSpec desc;
    desc.spots = {{std::string("Teaser"), 20, 0.4, fx::DateTime{2024, 3, 18, 10, 30, 0}, fx::Date{2024, 3, 31}},
                  {std::string("Main"), 30, 0.6, fx::Date{2024, 3, 25}, fx::Date{2024, 4, 7}}};
    TvRowSpec tv;
    tv.pause_start = fx::Date{2024, 3, 28};
    tv.pause_end = fx::Date{2024, 3, 30};
    tv.grp = 120;
    desc.tvs = {tv};
    const BriefInfo b = read(desc);

    EXPECT_EQ(render(b.advertiser), "Acme");
    EXPECT_EQ(render(b.brand), "Fizz");
    EXPECT_EQ(render(b.campaign), "Spring");
    ASSERT_TRUE(b.start_date && b.end_date);
    EXPECT_EQ(render(*b.start_date), "2024-03-18");
    EXPECT_EQ(render(*b.end_date), "2024-04-07");
    EXPECT_EQ(render(b.budget_eur), "20000");
    // A whole-valued number is stored without a fraction in the file.
    EXPECT_EQ(render(b.exch_rate), "1");
    EXPECT_EQ(render(b.pt_share), "0.6");
    EXPECT_EQ(render(b.max_same_show_in_3_days), "2");
    EXPECT_EQ(render(b.week_budgets_overspend), "0.1");
    EXPECT_EQ(render(b.week_budgets_underspend), "0.15");

    ASSERT_EQ(b.spots_info.size(), 2u);
    EXPECT_EQ(b.spots_info[0].lab, "a");
    EXPECT_EQ(b.spots_info[1].lab, "b");
    EXPECT_EQ(render(b.spots_info[0].name), "Teaser");
    EXPECT_EQ(render(b.spots_info[0].duration), "20");
    EXPECT_EQ(render(b.spots_info[0].share), "0.4");
    // Only the date part of a date-time counts.
    EXPECT_EQ(render(b.spots_info[0].spot_start_date), "2024-03-18");
    EXPECT_EQ(render(b.spots_info[0].spot_end_date), "2024-03-31");
    EXPECT_EQ(render(b.spots_info[1].spot_start_date), "2024-03-25");

    ASSERT_EQ(b.tvs_info.size(), 1u);
    const sp::TVInfo* t = b.tvs_info.find("channel1");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, "channel1");
    EXPECT_EQ(render(t->client_budget_eur), "10000");
    EXPECT_EQ(render(t->cpp_selling_npt_eur), "100");
    EXPECT_EQ(render(t->cpp_selling_pt_eur), "150");
    EXPECT_EQ(render(t->share), "0.5");
    EXPECT_EQ(render(t->target_sov), "0.2");
    EXPECT_EQ(render(t->target_grp), "120");
    EXPECT_EQ(render(t->pause_start), "2024-03-28 00:00:00");
    EXPECT_EQ(render(t->pause_end), "2024-03-30 00:00:00");
    EXPECT_EQ(render(t->tvc_scaling), "1");
    // The buying fields hold the whole numbers 0, 0 and 1 until the buying
    // conditions are applied.
    EXPECT_EQ(render(t->cpp_buying_npt_eur), "0");
    EXPECT_EQ(render(t->cpp_buying_pt_eur), "0");
    EXPECT_EQ(render(t->scoef_buying), "1");

    EXPECT_EQ(weeks_of(b), (std::vector<std::pair<std::int64_t, double>>{{12, 0.3}, {13, 0.5}, {14, 0.2}}));
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(BriefReader, EmptyCellsGiveAbsentValues) {
    BriefSpec desc;
    desc.start_date = {};
    desc.end_date = {};
    desc.tvs[0].grp = {};
    const BriefInfo b = read(desc);
    EXPECT_FALSE(b.start_date.has_value());
    EXPECT_FALSE(b.end_date.has_value());
    EXPECT_EQ(render(b.tvs_info.find("channel1")->target_grp), "None");
    EXPECT_EQ(render(b.tvs_info.find("channel1")->pause_start), "None");
}

struct WeekCase {
    const char* what;
    std::vector<std::pair<Cell, Cell>> weeks;
    std::vector<std::pair<std::int64_t, double>> expected;
};

TEST_F(BriefReader, WeeklyShares) {
    std::vector<std::pair<Cell, Cell>> sixteen;
    for (int w = 1; w <= 16; ++w) sixteen.emplace_back(w, 10);
    std::vector<std::pair<std::int64_t, double>> fourteen;
    for (int w = 1; w <= 14; ++w) fourteen.emplace_back(w, 10.0 / 140.0);

    const std::vector<WeekCase> cases = {
        {"the worked example", {{12, 30}, {13, 50}, {14, 20}}, {{12, 0.3}, {13, 0.5}, {14, 0.2}}},
        {"at most 14 weeks are read", sixteen, fourteen},
        {"a fraction is cut toward zero, a text holds a whole number",
         {{12.9, 1}, {std::string("13"), 3}},
         {{12, 0.25}, {13, 0.75}}},
        {"a budget may be a decimal text", {{1, std::string("1.5")}, {2, 0.5}}, {{1, 0.75}, {2, 0.25}}},
        {"a repeated week keeps its first place with the later budget; the total counts both",
         {{12, 30}, {13, 50}, {12, 20}},
         {{12, 0.2}, {13, 0.5}}},
        {"a week with budget 0 has share 0.0", {{5, 0}, {6, 4}}, {{5, 0.0}, {6, 1.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BriefSpec desc;
        desc.weeks = c.weeks;
        EXPECT_EQ(weeks_of(read(desc)), c.expected);
    }
}

TEST_F(BriefReader, AnEmptyWeekCellEndsTheWeeks) {
    BriefSpec desc;
    desc.weeks = {{12, 30}, {13, 50}};
    const int h = fx::brief_rows(desc).day_part;
    // Week 14 and its budget stand right of an empty week column.
    desc.extra = {{h, col::weekly + 4, 14}, {h + 1, col::weekly + 4, 20}};
    const BriefInfo b = read(desc);
    EXPECT_EQ(weeks_of(b), (std::vector<std::pair<std::int64_t, double>>{{12, 0.375}, {13, 0.625}}));
}

struct ErrorCase {
    const char* what;
    std::function<void(BriefSpec&)> change;
    std::string expected;  // the whole message
};

TEST_F(BriefReader, WeeklyBlockErrors) {
    // Default layout: one spot at row 11, header 13, TV row 14, end 15, H = 17.
    const std::string sheet = "brief.xlsx, sheet \"Brief\", ";
    const std::vector<ErrorCase> cases = {
        {"a week that is no whole number", [](BriefSpec& s) { s.weeks[1].first = std::string("abc"); },
         sheet + "cell G17 (row 17, column 7): the ISO week number must be a whole number, found the text \"abc\"."},
        {"a decimal text as week", [](BriefSpec& s) { s.weeks[0].first = std::string("12.5"); },
         sheet + "cell F17 (row 17, column 6): the ISO week number must be a whole number, found the text \"12.5\"."},
        {"a boolean week", [](BriefSpec& s) { s.weeks[0].first = true; },
         sheet + "cell F17 (row 17, column 6): the ISO week number must be a whole number, found the boolean True."},
        {"an empty budget", [](BriefSpec& s) { s.weeks[2].second = {}; },
         sheet + "cell H18 (row 18, column 8): the GRP budget of ISO week 14 must be a number, found an empty cell."},
        {"a text budget", [](BriefSpec& s) { s.weeks[0].second = std::string("lots"); },
         sheet + "cell F18 (row 18, column 6): the GRP budget of ISO week 12 must be a number, found the text "
                 "\"lots\"."},
        {"budgets adding up to 0", [](BriefSpec& s) { s.weeks = {{12, 0}, {13, 0}}; },
         sheet + "cell F18 (row 18, column 6): the weekly GRP budgets in this row add up to 0, so they give no "
                 "weekly shares."},
        {"no week at all", [](BriefSpec& s) { s.weeks.clear(); },
         sheet + "cell F17 (row 17, column 6): no ISO week number follows the text \"ISO week\"; at least one week "
                 "with its GRP budget in the row below is needed."},
        {"no ISO week text (case differs)", [](BriefSpec& s) { s.iso_week_cell = std::string("ISO Week"); },
         sheet + "cell E17 (row 17, column 5): the day-part header row must hold the text \"ISO week\" here (config "
                 "key brief.weekly_grp_budgets_col), found the text \"ISO Week\"."},
        {"no ISO week text at all", [](BriefSpec& s) { s.iso_week_cell = {}; },
         sheet + "cell E17 (row 17, column 5): the day-part header row must hold the text \"ISO week\" here (config "
                 "key brief.weekly_grp_budgets_col), found an empty cell."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BriefSpec desc;
        c.change(desc);
        ASSERT_EQ(fx::brief_rows(desc).day_part, 17);
        EXPECT_EQ(error_of(desc), c.expected);
    }
}

TEST_F(BriefReader, PrimeTimeShareRange) {
    for (const Cell& ok : {Cell{0}, Cell{1}, Cell{0.35}}) {
        BriefSpec desc;
        desc.pt_share = ok;
        EXPECT_EQ(error_of(desc), "");
    }
    for (const Cell& bad : {Cell{1.01}, Cell{-0.1}}) {
        BriefSpec desc;
        desc.pt_share = bad;
        EXPECT_EQ(error_of(desc), "PT should be positive and smaller than 1 (100%)");
    }
    BriefSpec desc;
    desc.pt_share = {};
    EXPECT_EQ(error_of(desc),
              "brief.xlsx, sheet \"Brief\", cell C18 (row 18, column 3): the prime-time share must be a number from 0 "
              "to 1, found an empty cell.");
    desc.pt_share = std::string("60%");
    EXPECT_EQ(error_of(desc),
              "brief.xlsx, sheet \"Brief\", cell C18 (row 18, column 3): the prime-time share must be a number from 0 "
              "to 1, found the text \"60%\".");
}

TEST_F(BriefReader, WeekErrorsComeBeforeThePrimeTimeShareTest) {
    BriefSpec desc;
    desc.pt_share = 2.0;
    desc.weeks[0].second = {};
    EXPECT_NE(error_of(desc).find("GRP budget of ISO week 12"), std::string::npos);
}

TEST_F(BriefReader, TvRowsWarningsDuplicatesAndOrder) {
    auto row = [](Cell name, Cell npt, Cell budget) {
        TvRowSpec t;
        t.name = std::move(name);
        t.cpp_npt = std::move(npt);
        t.budget = std::move(budget);
        return t;
    };
    BriefSpec desc;
    desc.tvs = {
        row(std::string("Channel 1"), 100.0, 1000),        // row 14
        row({}, std::string("package"), 0),                // 15: empty name wins over the other tests
        row(std::string("Pack TV"), std::string("package"), 0),  // 16: package wins over the budget test
        row(std::string("Cap TV"), std::string("Package"), 500),  // 17: not the package mark
        row(std::string("Zero TV"), 100.0, 0),             // 18
        row(std::string("Neg TV"), 100.0, -5),             // 19
        row(std::string("Void TV"), 100.0, {}),            // 20
        row(std::string("   "), 100.0, 700),               // 21: key is the empty text
        row(std::string("channel-1"), 90.0, 2000),         // 22: replaces row 14, keeps its place
        row(std::string("Other"), 80.0, 300.5),            // 23
    };
    const BriefInfo b = read(desc);

    std::vector<std::string> keys;
    for (const auto& [k, t] : b.tvs_info) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"channel1", "captv", "", "other"}));
    EXPECT_EQ(render(b.tvs_info.find("channel1")->client_budget_eur), "2000");
    EXPECT_EQ(render(b.tvs_info.find("channel1")->cpp_selling_npt_eur), "90");
    EXPECT_EQ(render(b.tvs_info.find("captv")->cpp_selling_npt_eur), "Package");
    EXPECT_EQ(b.tvs_info.find("")->name, "");
    EXPECT_EQ(render(b.tvs_info.find("other")->client_budget_eur), "300.5");

    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "Warning: Empty TV name in brief at row 15",
                               "Warning: Skipping packtv because it is package based -- not supported at the moment",
                               "Warning: TV budget for zerotv is not positive so skipping it.",
                               "Warning: TV budget for negtv is not positive so skipping it.",
                               "Warning: TV budget for voidtv is not positive so skipping it.",
                           }));
}

TEST_F(BriefReader, TvBudgetHoldingTextStops) {
    BriefSpec desc;
    desc.tvs[0].budget = std::string("1000 EUR");
    EXPECT_EQ(error_of(desc),
              "brief.xlsx, sheet \"Brief\", cell E14 (row 14, column 5): the budget of TV channel1 must be a number, "
              "found the text \"1000 EUR\".");
}

TEST_F(BriefReader, NullTvEndMarkerEndsAtTheFirstEmptyName) {
    BriefSpec desc;
    desc.tv_end_marker = nullptr;
    desc.tv_end_cell = {};
    TvRowSpec second;
    second.name = std::string("Channel 2");
    desc.tvs = {TvRowSpec{}, second};
    // A channel below the empty row is not part of the block.
    const int end = fx::brief_rows(desc).tv_end;
    desc.extra = {{end + 1, col::tv_name, std::string("Late TV")}, {end + 1, col::tv_budget, 100}};
    const BriefInfo b = read(desc);
    std::vector<std::string> keys;
    for (const auto& [k, t] : b.tvs_info) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"channel1", "channel2"}));
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(BriefReader, TheTvHeaderMayStandInTheRowThatEndsTheSpotBlock) {
    BriefSpec desc;
    desc.spot_name_col = 16;  // spot names apart from the TV names
    desc.spot_gap = 0;
    ASSERT_EQ(fx::brief_rows(desc).tv_header, desc.spots_row + 1);
    BriefInfo b = read(desc);
    EXPECT_EQ(b.spots_info.size(), 1u);
    EXPECT_EQ(b.tvs_info.size(), 1u);

    // An empty first spot name: no spots, and the header scan starts there.
    desc.spots.clear();
    ASSERT_EQ(fx::brief_rows(desc).tv_header, desc.spots_row);
    b = read(desc);
    EXPECT_TRUE(b.spots_info.empty());
    EXPECT_EQ(b.tvs_info.size(), 1u);

    // With the spot names in the TV name column, the header text is a spot.
    desc.spot_name_col = col::tv_name;
    EXPECT_EQ(error_of(desc),
              "brief.xlsx, sheet \"Brief\", cell E11 (row 11, column 5): the spot start date must be a date, found "
              "an empty cell.");
}

TEST_F(BriefReader, MarkersCompareExactlyAndTheToleranceScansStartAtRowOne) {
    BriefSpec desc;
    desc.spot_gap = 4;
    const fx::BriefRows r = fx::brief_rows(desc);
    desc.extra = {
        // Near-misses of the TV header between the spot block and the header.
        {r.tv_header - 3, col::tv_name, std::string("TV ")},
        {r.tv_header - 2, col::tv_name, std::string("tv")},
        // Tolerance markers above everything win over the ones below.
        {1, col::weekly, std::string("Overspend")},
        {1, col::weekly + 1, 0.3},
        {3, col::weekly, std::string("Underspend ")},  // trailing space: no match
        {3, col::weekly + 1, 0.9},
        // A max-airings marker above the day-part header is not seen.
        {1, col::params, std::string("Max spots in 3 days")},
        {1, col::params + 1, 9},
    };
    const BriefInfo b = read(desc);
    EXPECT_EQ(b.tvs_info.size(), 1u);
    EXPECT_EQ(render(b.week_budgets_overspend), "0.3");
    EXPECT_EQ(render(b.week_budgets_underspend), "0.15");
    EXPECT_EQ(render(b.max_same_show_in_3_days), "2");
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(BriefReader, MissingMarkersStopWithTheMarkerAndColumn) {
    // Default layout: last used row is H + 4 = 21.
    const std::string sheet = "brief.xlsx, sheet \"Brief\": the marker ";
    const std::vector<ErrorCase> cases = {
        {"TV header", [](BriefSpec& s) { s.tv_header_cell = std::string("TV "); },
         sheet + "\"TV\" (config key brief.tv_info_name_row_header) was not found in column B (2) from row 12 down "
                 "to the last used row 21."},
        {"day-part header", [](BriefSpec& s) { s.day_part_cell = {}; },
         sheet + "\"Day part\" (config key brief.day_part_row_header) was not found in column B (2) from row 15 "
                 "down to the last used row 21."},
        {"max airings", [](BriefSpec& s) { s.max_spots_cell = std::string("max spots in 3 days"); },
         sheet + "\"Max spots in 3 days\" (config key brief.tv_show_param_max_spots_in_3_days) was not found in "
                 "column B (2) from row 17 down to the last used row 21."},
        {"overspend", [](BriefSpec& s) { s.overspend_marker = "Over"; },
         sheet + "\"Over\" (config key brief.weekly_grp_overspend) was not found in column E (5) from row 1 down "
                 "to the last used row 21."},
        {"underspend", [](BriefSpec& s) { s.underspend_cell = {}; },
         sheet + "\"Underspend\" (config key brief.weekly_grp_underspend) was not found in column E (5) from row 1 "
                 "down to the last used row 21."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BriefSpec desc;
        c.change(desc);
        EXPECT_EQ(error_of(desc), c.expected);
    }
}

TEST_F(BriefReader, MissingTvEndStopsAfterTheLastRow) {
    BriefSpec desc;
    desc.tv_end_cell = {};
    // Every row below the TV row is read as a TV row; clear the texts that
    // would stand in the budget column so that the scan reaches the end.
    desc.iso_week_cell = {};
    desc.overspend_cell = {};
    desc.underspend_cell = {};
    EXPECT_EQ(error_of(desc),
              "brief.xlsx, sheet \"Brief\": the marker \"TOTAL\" (config key brief.tv_info_name_row_end) was not found "
              "in column B (2) from row 14 down to the last used row 21.");
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "Warning: Empty TV name in brief at row 15",
                               "Warning: Empty TV name in brief at row 16",
                               "Warning: TV budget for daypart is not positive so skipping it.",
                               "Warning: Empty TV name in brief at row 18",
                               "Warning: Empty TV name in brief at row 19",
                               "Warning: TV budget for maxspotsin3days is not positive so skipping it.",
                               "Warning: Empty TV name in brief at row 21",
                           }));
}

TEST_F(BriefReader, DateCellsMustHoldDateTimes) {
    const std::vector<ErrorCase> cases = {
        {"campaign start as text", [](BriefSpec& s) { s.start_date = std::string("2024-03-18"); },
         "brief.xlsx, sheet \"Brief\", cell C5 (row 5, column 3): the campaign start date must be a date, found the "
         "text \"2024-03-18\"."},
        {"campaign end as a number", [](BriefSpec& s) { s.end_date = 45000; },
         "brief.xlsx, sheet \"Brief\", cell C6 (row 6, column 3): the campaign end date must be a date, found the "
         "number 45000."},
        {"empty spot start", [](BriefSpec& s) { s.spots[0].start = {}; },
         "brief.xlsx, sheet \"Brief\", cell E11 (row 11, column 5): the spot start date must be a date, found an "
         "empty cell."},
        {"spot end as text", [](BriefSpec& s) { s.spots[0].end = std::string("soon"); },
         "brief.xlsx, sheet \"Brief\", cell F11 (row 11, column 6): the spot end date must be a date, found the "
         "text \"soon\"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BriefSpec desc;
        c.change(desc);
        EXPECT_EQ(error_of(desc), c.expected);
    }
}

TEST_F(BriefReader, SpotLabels) {
    BriefSpec desc;
    desc.spots.assign(3, fx::SpotRowSpec{});
    desc.spot_labels = {"x", "y"};
    EXPECT_EQ(error_of(desc),
              "brief.xlsx, sheet \"Brief\", cell B13 (row 13, column 2): this spot row has no label: the config key "
              "brief.spot_labels has 2 entries, and the spot block needs one per row.");

    desc.spot_labels = {"x", "y", "z"};
    const BriefInfo b = read(desc);
    ASSERT_EQ(b.spots_info.size(), 3u);
    EXPECT_EQ(b.spots_info[2].lab, "z");

    sp::Json conf = fx::brief_config(desc);
    conf["spot_labels"] = "xyz";
    EXPECT_EQ(error_of(desc, conf),
              "config.json: the key \"brief.spot_labels\" must hold an array of spot label texts, found \"xyz\".");
    conf["spot_labels"] = sp::Json::array({"x", 2, "z"});
    EXPECT_EQ(error_of(desc, conf),
              "config.json: the key \"brief.spot_labels\" must hold an array of spot label texts; entry 1 (counting "
              "from 0) is 2.");
    conf.erase("spot_labels");
    EXPECT_NE(error_of(desc, conf).find("brief.spot_labels"), std::string::npos);
}

TEST_F(BriefReader, ConfigProblemsStopBeforeAnyWarning) {
    BriefSpec desc;
    desc.tvs[0].budget = 0;  // would warn
    sp::Json conf = fx::brief_config(desc);
    conf.erase("weekly_grp_underspend");
    EXPECT_NE(error_of(desc, conf).find("weekly_grp_underspend"), std::string::npos);
    conf = fx::brief_config(desc);
    conf["day_part_col"] = "B";
    EXPECT_NE(error_of(desc, conf).find("day_part_col"), std::string::npos);
    EXPECT_TRUE(log_lines().empty());
}

}  // namespace
