// Plan sheet lookup, header search and the plan row walk, against plan
// workbooks built in code.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/base.h"
#include "inputs/inputs.h"
#include "support/fixture.h"
#include "support/input_checks.h"
#include "support/plan_fixtures.h"

namespace {

using fx::Cell;
using fx::PlanSheetSpec;
using fx::ShowRowSpec;
using fx::WalkMode;
namespace col = fx::plan_col;

class PlanTest : public ::testing::Test {
protected:
    void SetUp() override { sp::init_log_names(); }

    wb::Workbook& open(const std::vector<PlanSheetSpec>& sheets) {
        fx::write_plan("plan.xlsx", sheets);
        book_ = wb::Workbook::open("plan.xlsx", wb::Mode::Values);
        return *book_;
    }
    wb::Sheet& open_sheet(const PlanSheetSpec& desc) { return open({desc}).sheet(0); }

    std::vector<std::string> log_lines() const { return fx::run_log_lines(); }

    // The rows the walk selects; each action also writes a run-log line.
    std::vector<int> walk(const wb::Sheet& ws, const sp::Json& layout, const std::string& tv = "tv1") {
        std::vector<int> rows;
        sp::walk_plan_rows(ws, tv, sp::parse_plan_layout(layout, "layout"), [&](int row) {
            rows.push_back(row);
            sp::log_file("show row " + std::to_string(row));
        });
        return rows;
    }

    fx::ScratchDir dir{true};
    std::unique_ptr<wb::Workbook> book_;
};

ShowRowSpec tv_row(const std::string& tv, const std::string& show = "News") {
    ShowRowSpec r;
    r.tv = tv;
    r.show = show;
    return r;
}

ShowRowSpec show_row(const Cell& show, bool hidden = false) {
    ShowRowSpec r;
    r.show = show;
    r.hidden = hidden;
    return r;
}

// --- get_conf_sheet -------------------------------------------------------------

TEST_F(PlanTest, LooksUpLayoutAndSheetByLooseSheetNames) {
    PlanSheetSpec other;
    other.name = "Other";
    PlanSheetSpec first;
    first.name = "TV-One";
    PlanSheetSpec second;  // equal to the first under normalization
    second.name = "tv one";
    wb::Workbook& book = open({other, first, second});

    sp::Json conf = fx::plan_config({first});
    conf["tv_sheet_mappings"]["tv1"] = "T V  ONE";  // written freely
    conf["sheet_plan_mappings"] = {{"tvone", "my_layout"}};
    conf["my_layout"] = fx::plan_layout(first);
    const sp::Config config = fx::config_of(conf);
    const sp::PlanPlace place = sp::get_conf_sheet("tv1", config, book);
    ASSERT_TRUE(place);
    EXPECT_EQ(place.ws->name(), "TV-One");  // the earlier of the two equal names
    EXPECT_EQ(place.layout->name, "my_layout");
    EXPECT_EQ(place.layout, config.layouts.find("my_layout"));
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(PlanTest, ChannelsThatCannotBePlacedGetOneWarningEach) {
    PlanSheetSpec desc;
    desc.name = "TV1";
    struct Case {
        const char* what;
        std::string tv;
        std::function<void(sp::Json&)> change;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"mapping member not normalized", "tv1",
         [](sp::Json& c) { c["tv_sheet_mappings"] = {{"TV 1", "TV1"}}; },
         "Warning: Missing sheet mapping for tv tv1, so skipping it."},
        {"sheet mapping member not normalized", "tv1",
         [](sp::Json& c) {
             c["tv_sheet_mappings"] = {{"tv1", "Sheet A"}};
             c["sheet_plan_mappings"] = {{"Sheet A", "layout_tv1"}};
         },
         "Warning: There is no plan configuration for sheet Sheet A."},
        {"no such sheet", "tv1",
         [](sp::Json& c) {
             c["tv_sheet_mappings"] = {{"tv1", "Sheet-B"}};
             c["sheet_plan_mappings"] = {{"sheetb", "layout_tv1"}};
         },
         "Warning: There is no sheet for name Sheet-B."},
    };
    wb::Workbook& book = open({desc});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(sp::run_log_name());
        sp::Json conf = fx::plan_config(desc);
        c.change(conf);
        const sp::PlanPlace place = sp::get_conf_sheet(c.tv, fx::config_of(conf), book);
        EXPECT_FALSE(place);
        EXPECT_EQ(log_lines(), std::vector<std::string>{c.warning});
    }
}

TEST_F(PlanTest, ConfigurationThatNamesNoLayoutIsAnError) {
    PlanSheetSpec desc;
    wb::Workbook& book = open({desc});
    sp::Json conf = fx::plan_config(desc);
    conf["sheet_plan_mappings"]["tv1"] = "missing_layout";
    try {
        sp::get_conf_sheet("tv1", fx::config_of(conf), book);
        FAIL() << "no error";
    } catch (const sp::InputError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("sheet_plan_mappings.tv1"), std::string::npos) << msg;
        EXPECT_NE(msg.find("\"missing_layout\""), std::string::npos) << msg;
    }

    sp::Json no_mappings = fx::plan_config(desc);
    no_mappings.erase("tv_sheet_mappings");
    sp::Config parsed;
    EXPECT_THROW(sp::parse_plan_mappings(no_mappings, parsed), sp::InputError);
}

// --- find_column_with_content -----------------------------------------------------

TEST_F(PlanTest, HeaderSearchMatchesNormalizedTextRowMajorWithinBounds) {
    PlanSheetSpec desc;
    desc.rows.clear();
    desc.cpp_header = std::string("CPP-Coef ");
    desc.extra = {
        {5, 2, std::string("Later")},   // lower row, further left
        {3, 30, std::string("later")},  // upper row wins
        {1999, 7, std::string("Bottom")},
        {2000, 8, std::string("Too low")},
        {10, 199, std::string("Right")},
        {11, 200, std::string("Too right")},
        {12, 40, 42},
        {13, 41, 2.5},
        {14, 42, std::string("ТВ Канал")},
    };
    const wb::Sheet& ws = open_sheet(desc);
    using sp::CellValue;
    const std::vector<std::pair<CellValue, std::optional<int>>> cases = {
        {std::string("cpp coef"), col::cpp},
        {std::string("c p p c o e f"), col::cpp},
        {std::string("LATER"), 30},
        {std::string("bottom"), 7},
        {std::string("Too low"), std::nullopt},
        {std::string("right"), 199},
        {std::string("Too right"), std::nullopt},
        {std::int64_t{42}, 40},
        {std::string("42"), 40},
        {2.5, 41},
        {std::string("тв-канал"), 42},
        {std::string("nothing like it"), std::nullopt},
        {std::string("cppcoe"), std::nullopt},
    };
    for (const auto& [content, expected] : cases) {
        SCOPED_TRACE(sp::render(content));
        EXPECT_EQ(sp::find_column_with_content(ws, content), expected);
    }
}

// --- the plan row walk ----------------------------------------------------------------

TEST_F(PlanTest, TvColumnModeSelectsMatchingRowsThroughRow2000) {
    PlanSheetSpec desc;
    desc.rows = {tv_row("TV 1"), tv_row("tv2"), fx::blank_row(), tv_row("tv-1 "), tv_row("Tv1", "hidden"),
                 tv_row("TV1")};
    desc.rows[4].hidden = true;
    ShowRowSpec empty_tv = tv_row("");
    empty_tv.tv = Cell{};
    desc.rows.push_back(empty_tv);
    desc.extra = {{2000, col::tv, std::string("TV1")}, {2001, col::tv, std::string("TV1")}};
    desc.hidden_rows = {2001};
    const wb::Sheet& ws = open_sheet(desc);
    sp::Json layout = fx::plan_layout(desc);
    layout["row_show_header"] = "TV";  // ignored: col_tv decides the mode
    EXPECT_EQ(walk(ws, layout), (std::vector<int>{2, 5, 7, 2000}));
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"show row 2", "show row 5", "Row 6 is hidden for tv tv1 -- skipping",
                                                     "show row 7", "show row 2000"}));
}

TEST_F(PlanTest, HeaderBlockModeReadsTheFirstVisibleBlock) {
    PlanSheetSpec desc;
    desc.mode = WalkMode::HeaderBlock;
    desc.header_row = 3;
    desc.hide_block_header = true;  // row 4: not recognised
    desc.rows = {show_row(std::string("Above")),        // 5
                 show_row(std::string("  Shows \t")),   // 6: the header, spaces around it
                 show_row(std::string("Morning")),      // 7
                 show_row(Cell{}, true),                // 8: hidden and empty, does not end the block
                 show_row(std::string("Shows")),        // 9: the header text again is a show
                 show_row(std::string("Late"))};        // 10
    desc.rows.push_back(show_row(std::string(" \t ")));  // 11: blank text ends the block
    desc.rows.push_back(show_row(std::string("After")));
    desc.rows.push_back(show_row(std::string("Shows")));
    desc.rows.push_back(show_row(std::string("Second block")));
    const wb::Sheet& ws = open_sheet(desc);
    EXPECT_EQ(walk(ws, fx::plan_layout(desc)), (std::vector<int>{7, 9, 10}));
    EXPECT_EQ(log_lines(),
              (std::vector<std::string>{"Row 4 is hidden for tv tv1 -- skipping", "show row 7",
                                        "Row 8 is hidden for tv tv1 -- skipping", "show row 9", "show row 10"}));
}

TEST_F(PlanTest, HeaderBlockMatchesTheHeaderExactlyAndEndsAtAnEmptyShowCell) {
    PlanSheetSpec desc;
    desc.mode = WalkMode::HeaderBlock;
    desc.block_header = "Prime shows";
    desc.rows = {show_row(std::string("Show A")), fx::blank_row()};
    desc.extra = {{5, col::show, std::string("prime shows")}, {6, col::show, std::string("Prime-shows")},
                  {7, col::show, std::string("Prime shows")}, {8, col::show, 12}, {9, col::show, 0.5}};
    const wb::Sheet& ws = open_sheet(desc);
    // Row 2 is the header; row 4 (blank) ends the block; nothing later counts.
    EXPECT_EQ(walk(ws, fx::plan_layout(desc)), std::vector<int>{3});

    // Other letter case or hyphens never start the block.
    sp::Json lower = fx::plan_layout(desc);
    lower["row_show_header"] = "prime shows";
    EXPECT_EQ(walk(ws, lower), (std::vector<int>{6, 7, 8, 9}));

    // Row 2000 is examined, row 2001 never.
    PlanSheetSpec tall;
    tall.mode = WalkMode::HeaderBlock;
    tall.header_row = 1997;  // the block header stands in row 1998
    tall.rows.clear();
    tall.extra = {{1999, col::show, std::string("A")},
                  {2000, col::show, std::string("B")}, {2001, col::show, std::string("C")}};
    const wb::Sheet& tall_ws = open_sheet(tall);
    EXPECT_EQ(walk(tall_ws, fx::plan_layout(tall)), (std::vector<int>{1999, 2000}));
}

TEST_F(PlanTest, LayoutWithoutAWalkModeStopsAtTheFirstVisibleRow) {
    PlanSheetSpec desc;
    desc.hidden_rows = {1, 2};
    const wb::Sheet& ws = open_sheet(desc);
    sp::Json layout = fx::plan_layout(desc);
    layout.erase("col_tv");
    try {
        walk(ws, layout);
        FAIL() << "no error";
    } catch (const sp::InputError& e) {
        EXPECT_STREQ(e.what(), "Plan configuration for tv tv1 does not support neither col_tv nor row_show_header column");
    }
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"Row 1 is hidden for tv tv1 -- skipping",
                                                     "Row 2 is hidden for tv tv1 -- skipping"}));
}

TEST_F(PlanTest, HeaderBlockLayoutWithoutShowColumnIsAnError) {
    PlanSheetSpec desc;
    desc.mode = WalkMode::HeaderBlock;
    const wb::Sheet& ws = open_sheet(desc);
    sp::Json layout = fx::plan_layout(desc);
    layout.erase("col_show");
    try {
        walk(ws, layout);
        FAIL() << "no error";
    } catch (const sp::InputError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("col_show"), std::string::npos) << msg;
        EXPECT_NE(msg.find("TV tv1"), std::string::npos) << msg;
        EXPECT_NE(msg.find("\"TV1\""), std::string::npos) << msg;
    }

    layout = fx::plan_layout(desc);
    layout["col_show"] = "B";
    try {
        walk(ws, layout);
        FAIL() << "no error";
    } catch (const sp::InputError& e) {
        EXPECT_NE(std::string(e.what()).find("\"col_show\" of the plan layout used for TV tv1"), std::string::npos)
            << e.what();
    }
}

TEST_F(PlanTest, AnErrorInTheActionEndsTheWalk) {
    PlanSheetSpec desc;
    desc.rows = {tv_row("tv1"), tv_row("tv1"), tv_row("tv1")};
    desc.rows[2].hidden = true;
    const wb::Sheet& ws = open_sheet(desc);
    std::vector<int> rows;
    EXPECT_THROW(sp::walk_plan_rows(ws, "tv1", sp::parse_plan_layout(fx::plan_layout(desc), "layout"),
                                    [&](int row) {
                                        rows.push_back(row);
                                        if (row == 3) throw sp::InputError("stop");
                                    }),
                 sp::InputError);
    EXPECT_EQ(rows, (std::vector<int>{2, 3}));
    EXPECT_TRUE(log_lines().empty());  // the hidden row 4 was never reached
}

}  // namespace
