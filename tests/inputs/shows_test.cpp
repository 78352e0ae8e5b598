// The show reader and the air-time parser, against plan workbooks built in
// code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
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
using sp::CellValue;
using sp::render;
using sp::ShowInfo;
namespace col = fx::plan_col;

// A campaign from Monday 2024-03-18 over `days` days with one spot per label.
sp::BriefInfo brief_of(int days = 3, const std::vector<std::string>& labels = {"a", "b"}) {
    sp::BriefInfo b;
    b.start_date = wb::Date{2024, 3, 18};
    b.end_date = wb::add_days(*b.start_date, days - 1);
    for (const auto& lab : labels) b.spots_info.push_back(sp::SpotInfo{lab, lab, std::int64_t{30}, 0.5, {}, {}});
    return b;
}

ShowRowSpec row_with(const std::function<void(ShowRowSpec&)>& change) {
    ShowRowSpec r;
    change(r);
    return r;
}

// Sets a time zone for one test and restores the previous one.
class TimeZone {
public:
    explicit TimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

class ShowsTest : public ::testing::Test {
protected:
    void SetUp() override { sp::init_log_names(); }

    std::vector<ShowInfo> read(const PlanSheetSpec& desc) { return read(desc, fx::plan_layout(desc)); }
    std::vector<ShowInfo> read(const PlanSheetSpec& desc, const sp::Json& layout,
                               const sp::BriefInfo& brief = brief_of()) {
        fx::write_plan("plan.xlsx", desc);
        auto book = wb::Workbook::open("plan.xlsx", wb::Mode::Values);
        rows_.assign(1, -99);  // the reader replaces what was there
        return sp::extract_tv_shows_info(book->sheet(0), "tv1", sp::parse_plan_layout(layout, "layout"), brief, &rows_);
    }
    // The message of the InputError that reading raises ("" when none).
    std::string error_of(const PlanSheetSpec& desc) { return error_of(desc, fx::plan_layout(desc)); }
    std::string error_of(const PlanSheetSpec& desc, const sp::Json& layout, const sp::BriefInfo& brief = brief_of()) {
        return fx::input_error_of([&] { read(desc, layout, brief); });
    }
    std::vector<std::string> log_lines() const { return fx::run_log_lines(); }

    fx::ScratchDir dir{true};
    std::vector<int> rows_;
};

std::string hours(const CellValue& v) { return render(v); }

// --- whole records -------------------------------------------------------------

TEST_F(ShowsTest, ReadsOneRecordPerShowRowInWalkOrder) {
    PlanSheetSpec desc;
    desc.rows = {row_with([](ShowRowSpec& r) {
                     r.show = std::string("  Evening NEWS \t");
                     r.k2 = 0.9;
                     r.k3 = 2;
                 }),
                 row_with([](ShowRowSpec& r) { r.tv = std::string("TV 2"); }),
                 row_with([](ShowRowSpec& r) {
                     r.show = std::string("ФИЛЬМ");
                     r.pt = std::string("NPT");
                     r.cpp = 3;
                     r.target = 0.25;
                 })};
    const auto shows = read(desc);
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_EQ(rows_, (std::vector<int>{2, 4}));

    const ShowInfo& a = shows[0];
    EXPECT_EQ(a.name, "evening news");
    EXPECT_EQ(hours(a.time_start), "20.75");
    EXPECT_EQ(hours(a.time_end), "21.5");
    EXPECT_EQ(a.allowed_days, (std::set<std::int64_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(a.allowed_dates, std::vector<bool>(3, true));
    EXPECT_EQ(a.pt, std::optional<bool>(true));
    EXPECT_EQ(render(a.cpp_coef), "1.5");
    EXPECT_EQ(render(a.cpp_target_coef), "1.2");
    EXPECT_EQ(render(a.k2_coef), "0.9");
    EXPECT_EQ(render(a.k3_coef), "2");
    EXPECT_EQ(a.preselected_spots, std::vector<int>(3, -1));

    const ShowInfo& b = shows[1];
    EXPECT_EQ(b.name, "фильм");
    EXPECT_EQ(b.pt, std::optional<bool>(false));
    EXPECT_EQ(render(b.cpp_coef), "3");
    EXPECT_EQ(render(b.cpp_target_coef), "0.25");
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(ShowsTest, ShowNamesWithoutShowCellOrShowColumn) {
    PlanSheetSpec desc;
    desc.rows = {row_with([](ShowRowSpec& r) { r.show = Cell{}; }),
                 row_with([](ShowRowSpec& r) { r.show = 12; })};
    auto shows = read(desc);
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_EQ(shows[0].name, "none");  // the text of an empty value
    EXPECT_EQ(shows[1].name, "12");

    sp::Json layout = fx::plan_layout(desc);
    layout.erase("col_show");
    shows = read(desc, layout);
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_EQ(shows[0].name, "");
    EXPECT_EQ(shows[1].name, "");
}

// --- times ---------------------------------------------------------------------------

TEST_F(ShowsTest, IntervalTexts) {
    struct Case {
        std::string text;
        std::string start, end;
    };
    const std::vector<Case> cases = {
        {"20:45 - 21:30 h", "20.75", "21.5"},
        {"23:30-00:15", "23.5", "0.25"},
        {"10:30.5-10:31.5", "10.5", render(10 + 32 / 60.0)},
        {"25:30 - 10:75", "25.5", "11.25"},
        {"8:00-9:00-10:00", "8.0", "9.0"},
        {" 7:05:59 -  7:10:01 extra", render(7 + 5 / 60.0), render(7 + 10 / 60.0)},
        {"None - 9:00", "None", "9.0"},
    };
    PlanSheetSpec desc;
    desc.rows.clear();
    for (const auto& c : cases) desc.rows.push_back(row_with([&](ShowRowSpec& r) { r.time = c.text; }));
    const auto shows = read(desc);
    ASSERT_EQ(shows.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(hours(shows[i].time_start), cases[i].start);
        EXPECT_EQ(hours(shows[i].time_end), cases[i].end);
    }
}

TEST_F(ShowsTest, IntervalCellsThatCannotBeRead) {
    const std::string place = "plan.xlsx, sheet \"TV1\", cell C3 (row 3, column 3): the air time of show \"news\" for TV tv1 ";
    struct Case {
        Cell cell;
        std::string message;
    };
    const std::vector<Case> cases = {
        {std::string("20:45 \u2013 21:30"), "There is a problem with time intervals in the plan file in row 3 and column 3."},
        {std::string("20:45"), "There is a problem with time intervals in the plan file in row 3 and column 3."},
        {Cell{}, place + "must be a text such as \"20:45 - 21:30\", found an empty cell."},
        {20.5, place + "must be a text such as \"20:45 - 21:30\", found 20.5."},
        {fx::Time{20, 45, 0}, place + "must be a text such as \"20:45 - 21:30\", found the time of day 20:45:00."},
        {std::string("20h45 - 21:30"),
         place + "cannot be read: the time \"20h45\" has no colon between the hours and the minutes."},
        {std::string("20:45 - 2x:30"), place + "cannot be read: the hours of the time \"2x:30\" are not a whole number."},
        {std::string("20:45 - 21:3o"), place + "cannot be read: the minutes of the time \"21:3o\" are not a number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        PlanSheetSpec desc;
        desc.rows = {ShowRowSpec{}, row_with([&](ShowRowSpec& r) { r.time = c.cell; })};
        EXPECT_EQ(error_of(desc), c.message);
    }
}

TEST_F(ShowsTest, OnlyStartTime) {
    PlanSheetSpec desc;
    desc.rows = {row_with([](ShowRowSpec& r) { r.time = fx::Time{20, 45, 50}; }),
                 row_with([](ShowRowSpec& r) {
                     r.time = Cell{};
                     r.pt = std::string("pt");
                 }),
                 row_with([](ShowRowSpec& r) { r.time = std::string(" 21:15 h"); })};
    sp::Json layout = fx::plan_layout(desc);
    layout["only_start_time"] = true;
    const auto shows = read(desc, layout);
    ASSERT_EQ(shows.size(), 3u);
    EXPECT_EQ(hours(shows[0].time_start), "20.75");
    EXPECT_EQ(hours(shows[0].time_end), "20.75");
    EXPECT_TRUE(wb::is_absent(shows[1].time_start));
    EXPECT_TRUE(wb::is_absent(shows[1].time_end));
    EXPECT_EQ(hours(shows[2].time_start), "21.25");
    EXPECT_EQ(log_lines(), std::vector<std::string>{
                               "Warning: Unrecognized value for prime time pt for show news and tv tv1 time start None"});

    PlanSheetSpec dated;
    dated.rows = {row_with([](ShowRowSpec& r) { r.time = fx::DateTime{2024, 3, 18, 20, 45, 0}; })};
    EXPECT_EQ(error_of(dated, layout),
              "plan.xlsx, sheet \"TV1\", cell C2 (row 2, column 3): the start time of show \"news\" for TV tv1 must be "
              "a time such as 20:45, found the date-time 2024-03-18 20:45:00.");
}

TEST_F(ShowsTest, NoTimeGivesTheLocalEpochAndReadsNoTimeCell) {
    PlanSheetSpec desc;
    desc.rows = {row_with([](ShowRowSpec& r) {
        r.time = std::string("no interval here");
        r.pt = Cell{};
    })};
    sp::Json layout = fx::plan_layout(desc);
    layout["no_time"] = 1;
    layout["only_start_time"] = true;
    layout.erase("col_time_int");
    layout.erase("time_format");
    {
        TimeZone utc("UTC0");
        const auto shows = read(desc, layout);
        ASSERT_EQ(shows.size(), 1u);
        EXPECT_EQ(render(shows[0].time_start), "1970-01-01 00:00:00");
        EXPECT_EQ(render(shows[0].time_end), "1970-01-01 00:00:00");
    }
    {
        TimeZone east("XST-2");  // two hours ahead of UTC
        read(desc, layout);
    }
    EXPECT_EQ(log_lines(),
              (std::vector<std::string>{
                  "Warning: Unrecognized value for prime time None for show news and tv tv1 time start 1970-01-01 00:00:00",
                  "Warning: Unrecognized value for prime time None for show news and tv tv1 time start 1970-01-01 02:00:00"}));

    // The text true is not set: times are read again, and the cell fails.
    layout["no_time"] = "true";
    layout["col_time_int"] = col::time;
    layout["time_format"] = "%H:%M";
    layout["only_start_time"] = false;
    EXPECT_EQ(error_of(desc, layout), "There is a problem with time intervals in the plan file in row 2 and column 3.");
}

TEST_F(ShowsTest, LayoutThatReadsTimesNeedsTheirColumnAndFormat) {
    PlanSheetSpec desc;
    for (const char* key : {"col_time_int", "time_format"}) {
        sp::Json layout = fx::plan_layout(desc);
        layout.erase(key);
        const std::string msg = error_of(desc, layout);
        EXPECT_NE(msg.find(std::string("has no \"") + key + "\""), std::string::npos) << msg;
        EXPECT_NE(msg.find("TV tv1"), std::string::npos) << msg;
    }
}

TEST(FixedTimeFromString, HoursAndRoundedMinutes) {
    struct Case {
        std::string text;
        std::optional<double> hours;
    };
    const std::vector<Case> cases = {
        {"20:45", 20.75},
        {"None", std::nullopt},
        {"10:30.5", 10.5},          // a tie goes to the even minute
        {"10:31.5", 10 + 32 / 60.0},
        {"10:29.51", 10.5},
        {"25:30", 25.5},             // no range test
        {"10:75", 11.25},
        {"  20:45:59  ", 20.75},     // seconds are ignored
        {"20:45 h", 20.75},          // text after the first space is ignored
        {"-1:30", -0.5},
        {"7:3e1", 7.5},
        {"07:\t05 ", 7 + 5 / 60.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sp::fixed_time_from_string(c.text), c.hours);
    }
    // " +7 : 05" is cut at its first space to "+7", which has no colon.
    for (const char* bad : {" +7 : 05", "2045", "", "none", "ab:30", ":30", "20:", "20:x", "20.5:00", "20:nan", "20:inf",
                            "1e3:00", "20:1e999"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(sp::fixed_time_from_string(bad), sp::InputError);
    }
}

// --- allowed days ------------------------------------------------------------------------

TEST_F(ShowsTest, AllowedDays) {
    struct Case {
        Cell cell;
        std::set<std::int64_t> days;
    };
    const std::vector<Case> cases = {
        {std::string("1, 3,5"), {1, 3, 5}},
        {std::string("2,2,7"), {2, 7}},
        {fx::Date{2024, 5, 6}, {6}},
        {Cell{}, {}},
        {std::string(" \t"), {}},
        {4, {4}},
        {std::string("0, 9"), {0, 9}},
        {std::string(" +3 "), {3}},
    };
    PlanSheetSpec desc;
    desc.rows.clear();
    for (const auto& c : cases) desc.rows.push_back(row_with([&](ShowRowSpec& r) { r.days = c.cell; }));
    const auto shows = read(desc);
    ASSERT_EQ(shows.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shows[i].allowed_days, cases[i].days);
    }

    const std::set<std::int64_t> all = {1, 2, 3, 4, 5, 6, 7};
    sp::Json layout = fx::plan_layout(desc);
    for (const sp::Json& setting : {sp::Json(), sp::Json(0), sp::Json(-1)}) {
        SCOPED_TRACE(setting.dump());
        if (setting.is_null())
            layout.erase("col_allowed_days");
        else
            layout["col_allowed_days"] = setting;
        for (const auto& s : read(desc, layout)) EXPECT_EQ(s.allowed_days, all);
    }
}

TEST_F(ShowsTest, AllowedDaysThatAreNoWeekDayNumbers) {
    const std::string place = "plan.xlsx, sheet \"TV1\", cell D2 (row 2, column 4): the allowed days of show \"news\" for "
                              "TV tv1 must be week-day numbers (1 for Monday to 7 for Sunday) separated by commas, found ";
    const std::vector<std::pair<Cell, std::string>> cases = {
        {std::string("1,"), "\"1,\"."},
        {std::string("1-5"), "\"1-5\"."},
        {std::string("2.5"), "\"2.5\"."},
        {2.5, "2.5."},
        {fx::Time{8, 0, 0}, "the time of day 08:00:00."},
        {true, "the boolean True."},
    };
    for (const auto& [cell, what] : cases) {
        SCOPED_TRACE(what);
        PlanSheetSpec desc;
        desc.rows = {row_with([&](ShowRowSpec& r) { r.days = cell; })};
        EXPECT_EQ(error_of(desc), place + what);
    }
}

// --- prime time ------------------------------------------------------------------------------

TEST_F(ShowsTest, PrimeTimeMarksAreExact) {
    const std::vector<std::pair<Cell, std::optional<bool>>> cases = {
        {std::string("PT"), true}, {std::string("NPT"), false}, {std::string("pt"), std::nullopt},
        {std::string(" PT"), std::nullopt}, {Cell{}, std::nullopt}, {1, std::nullopt},
    };
    PlanSheetSpec desc;
    desc.rows.clear();
    for (const auto& c : cases) desc.rows.push_back(row_with([&](ShowRowSpec& r) { r.pt = c.first; }));
    desc.rows[4].time = std::string("6:00-7:00");
    const auto shows = read(desc);
    ASSERT_EQ(shows.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(shows[i].pt, cases[i].second) << i;
    const std::string tail = " for show news and tv tv1 time start ";
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "Warning: Unrecognized value for prime time pt" + tail + "20.75",
                               "Warning: Unrecognized value for prime time  PT" + tail + "20.75",
                               "Warning: Unrecognized value for prime time None" + tail + "6.0",
                               "Warning: Unrecognized value for prime time 1" + tail + "20.75",
                           }));

    sp::Json layout = fx::plan_layout(desc);
    layout.erase("col_pt");
    EXPECT_EQ(error_of(desc, layout), "There is no way to determine if show news is prime time or non prime time");
}

// --- coefficients --------------------------------------------------------------------------------

TEST_F(ShowsTest, CoefficientColumnsFromTheHeaderSearch) {
    PlanSheetSpec desc;
    desc.cpp_header = std::string("cpp-COEF");  // found loosely
    desc.k2_header = Cell{};                    // configured but not in the sheet
    desc.rows = {row_with([](ShowRowSpec& r) {
        r.target = 0.8;
        r.k3 = 1.25;
    })};
    sp::Json layout = fx::plan_layout(desc);
    layout.erase("col_header_cpp_target_coef");  // the column right of the cpp coef
    auto shows = read(desc, layout);
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(render(shows[0].cpp_target_coef), "0.8");
    EXPECT_EQ(render(shows[0].k2_coef), "1");
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(shows[0].k2_coef));
    EXPECT_EQ(render(shows[0].k3_coef), "1.25");

    layout.erase("col_header_k3_coef");
    shows = read(desc, layout);
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(shows[0].k3_coef));
    EXPECT_EQ(render(shows[0].k3_coef), "1");
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(ShowsTest, CoefficientErrors) {
    const std::string two_line_tail =
        " does not have target cpp coef set, please set it, or otherwise remove this row from the plan.\n"
        "Note that target cpp coef is in the column that is immediatelly after cpp coef column. So if you have other "
        "column in between, please remove it.";
    struct Case {
        const char* what;
        std::function<void(PlanSheetSpec&, sp::Json&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no cpp header key", [](PlanSheetSpec&, sp::Json& l) { l.erase("col_header_cpp_coef"); },
         "There is not cpp coef column for TV tv1"},
        {"cpp header not found", [](PlanSheetSpec&, sp::Json& l) { l["col_header_cpp_coef"] = "Rating"; },
         "There is not cpp coef column for TV tv1, please set in the column named \"Rating\" in the plan file."},
        {"empty cpp cell", [](PlanSheetSpec& s, sp::Json&) { s.rows[1].cpp = Cell{}; },
         "Row 3 column 6 for TV tv1 with show \"late\" does not have cpp coef set, please set it, or otherwise remove "
         "this row from the plan."},
        {"empty target cell", [](PlanSheetSpec& s, sp::Json&) { s.rows[1].target = Cell{}; },
         "Row 3 column 7 for TV tv1 with show \"late\"" + two_line_tail},
        {"empty cell right of cpp",
         [](PlanSheetSpec& s, sp::Json& l) {
             l.erase("col_header_cpp_target_coef");
             l["col_header_cpp_coef"] = "K2";  // the column right of it is k3
             s.rows[1].k3 = Cell{};
         },
         "Row 3 column 9 for TV tv1 with show \"late\"" + two_line_tail},
        {"text cpp", [](PlanSheetSpec& s, sp::Json&) { s.rows[1].cpp = std::string("abc"); },
         "plan.xlsx, sheet \"TV1\", cell F3 (row 3, column 6): the cpp coef of show \"late\" for TV tv1 must be a "
         "number, found \"abc\"."},
        {"text target", [](PlanSheetSpec& s, sp::Json&) { s.rows[1].target = std::string("n/a"); },
         "plan.xlsx, sheet \"TV1\", cell G3 (row 3, column 7): the target cpp coef of show \"late\" for TV tv1 must be "
         "a number, found \"n/a\"."},
        {"empty k2", [](PlanSheetSpec& s, sp::Json&) { s.rows[1].k2 = Cell{}; },
         "plan.xlsx, sheet \"TV1\", cell H3 (row 3, column 8): the k2 coef of show \"late\" for TV tv1 must be a "
         "number, found an empty cell."},
        {"boolean k3", [](PlanSheetSpec& s, sp::Json&) { s.rows[1].k3 = true; },
         "plan.xlsx, sheet \"TV1\", cell I3 (row 3, column 9): the k3 coef of show \"late\" for TV tv1 must be a "
         "number, found the boolean True."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlanSheetSpec desc;
        desc.rows = {ShowRowSpec{}, row_with([](ShowRowSpec& r) { r.show = std::string("Late"); })};
        sp::Json layout = fx::plan_layout(desc);
        c.change(desc, layout);
        EXPECT_EQ(error_of(desc, layout), c.message);
    }

    PlanSheetSpec desc;
    sp::Json layout = fx::plan_layout(desc);
    layout["col_header_cpp_target_coef"] = "TRP coef";
    const std::string msg = error_of(desc, layout);
    EXPECT_NE(msg.find("\"TRP coef\""), std::string::npos) << msg;
    EXPECT_NE(msg.find("col_header_cpp_target_coef"), std::string::npos) << msg;
    EXPECT_NE(msg.find("sheet \"TV1\""), std::string::npos) << msg;
}

// --- day cells -------------------------------------------------------------------------------------

TEST_F(ShowsTest, DayCellsGiveExcludedDaysAndPreselectedSpots) {
    PlanSheetSpec desc;
    desc.rows = {row_with([](ShowRowSpec& r) {
        // Day 0: coloured and labelled; day 1: coloured; day 3: another
        // colour; the fifth cell lies after the campaign and is never read.
        r.day_cells = {std::string("a"), Cell{}, std::string("b"), std::string("c"), std::string("not a label")};
        r.day_fills = {fx::kAvoidRgb, fx::kAvoidRgb, -1, 0x00FF00, fx::kAvoidRgb};
    })};
    const auto brief = brief_of(4, {"c", "a", "b", "a"});  // two spots share the label a
    auto shows = read(desc, fx::plan_layout(desc), brief);
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].allowed_dates, (std::vector<bool>{false, false, true, true}));
    EXPECT_EQ(shows[0].preselected_spots, (std::vector<int>{1, -1, 2, 0}));

    sp::Json layout = fx::plan_layout(desc);
    layout.erase("color_to_avoid");
    shows = read(desc, layout, brief);
    EXPECT_EQ(shows[0].allowed_dates, std::vector<bool>(4, true));
    EXPECT_EQ(shows[0].preselected_spots, (std::vector<int>{1, -1, 2, 0}));

    layout = fx::plan_layout(desc);
    layout.erase("col_plan_start");
    shows = read(desc, layout, brief_of(5, {"c"}));  // the labels would not be valid
    EXPECT_EQ(shows[0].allowed_dates, std::vector<bool>(5, true));
    EXPECT_EQ(shows[0].preselected_spots, std::vector<int>(5, -1));
}

TEST_F(ShowsTest, DayCellThatIsNoSpotLabel) {
    for (const auto& [cell, shown] : std::vector<std::pair<Cell, std::string>>{
             {std::string("a "), "a "}, {std::string("A"), "A"}, {1, "1"}, {fx::Date{2024, 3, 18}, "2024-03-18 00:00:00"}}) {
        SCOPED_TRACE(shown);
        PlanSheetSpec desc;
        desc.rows = {row_with([&](ShowRowSpec& r) { r.day_cells = {Cell{}, Cell{}, cell}; })};
        EXPECT_EQ(error_of(desc), "Preselected spot " + shown + " in plan for tv tv1 is not valid");
    }
}

// --- no shows, order of stops and lines ---------------------------------------------------------------

TEST_F(ShowsTest, NoShowsExtracted) {
    PlanSheetSpec desc;
    desc.rows = {row_with([](ShowRowSpec& r) { r.tv = std::string("tv2"); })};
    EXPECT_EQ(error_of(desc),
              "There are no shows extracted for TV tv1, please check the plan file and configuration. Maybe, TV column "
              "is not correctly set? Currently it is in column 1.");

    PlanSheetSpec block;
    block.mode = WalkMode::HeaderBlock;
    block.block_header = "Programmes";
    sp::Json layout = fx::plan_layout(block);
    layout["row_show_header"] = "Shows";
    EXPECT_EQ(error_of(block, layout),
              "There are no shows extracted for TV tv1, please check the plan file and configuration. Maybe, the show "
              "block header \"Shows\" is not in column 2 of sheet \"TV1\" in plan.xlsx?");
}

TEST_F(ShowsTest, HeaderBlockRowsAndTheRowsOutParameter) {
    PlanSheetSpec desc;
    desc.mode = WalkMode::HeaderBlock;
    desc.rows = {ShowRowSpec{}, row_with([](ShowRowSpec& r) { r.hidden = true; }),
                 row_with([](ShowRowSpec& r) { r.show = std::string("Film"); }), fx::blank_row(), ShowRowSpec{}};
    const auto shows = read(desc);
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_EQ(shows[1].name, "film");
    EXPECT_EQ(rows_, (std::vector<int>{3, 5}));
    EXPECT_EQ(log_lines(), std::vector<std::string>{"Row 4 is hidden for tv tv1 -- skipping"});
}

TEST_F(ShowsTest, RunLogLinesComeInRowOrderAndAStopEndsTheReading) {
    PlanSheetSpec desc;
    desc.rows = {
        row_with([](ShowRowSpec& r) { r.pt = std::string("x"); }),  // 2: warning
        row_with([](ShowRowSpec& r) { r.hidden = true; }),          // 3
        row_with([](ShowRowSpec& r) {                               // 4: warning, then an empty cpp coef
            r.pt = std::string("y");
            r.cpp = Cell{};
        }),
        row_with([](ShowRowSpec& r) { r.pt = std::string("z"); }),  // 5: never read
    };
    desc.hidden_rows = {1};
    const std::string msg = error_of(desc);
    EXPECT_EQ(msg.rfind("Row 4 column 6 for TV tv1", 0), 0u) << msg;
    const std::string tail = " for show news and tv tv1 time start 20.75";
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"Row 1 is hidden for tv tv1 -- skipping",
                                                     "Warning: Unrecognized value for prime time x" + tail,
                                                     "Row 3 is hidden for tv tv1 -- skipping",
                                                     "Warning: Unrecognized value for prime time y" + tail}));

    // Within a row the sub-steps run in order: the days before the flag.
    PlanSheetSpec days_first;
    days_first.rows = {row_with([](ShowRowSpec& r) { r.days = std::string("mon"); })};
    sp::Json layout = fx::plan_layout(days_first);
    layout.erase("col_pt");
    EXPECT_NE(error_of(days_first, layout).find("the allowed days"), std::string::npos);
}

}  // namespace
