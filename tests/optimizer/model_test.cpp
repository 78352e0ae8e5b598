// The channel model: small campaigns whose optimum is known by hand, the
// structure of the model, and the inputs that stop the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/base.h"
#include "optimizer/optimizer.h"
#include "support/opt_fixtures.h"

namespace {

using ofx::Campaign;
using Shows = std::vector<sp::ShowInfo>;

struct Solved {
    sp::ChannelModel cm;
    sp::SolveResult r;
    sp::ResultFigures f;
};

// Builds and solves to proven optimality (gap 0) so the figures are exact.
Solved run(const sp::BriefInfo& brief, const Shows& shows, const std::string& tv = "tv1") {
    sp::ChannelModel cm = sp::build_channel_model(tv, brief, shows);
    milp::SolveOptions options;
    options.relative_gap = 0.0;
    sp::SolveResult r = sp::solve_channel_model(tv, brief, cm, options);
    sp::ResultFigures f = sp::result_figures(cm);
    return Solved{std::move(cm), std::move(r), std::move(f)};
}

bool success(const Solved& s) { return milp::is_success(s.r.status); }

int airings(const sp::LabelMat& m) {
    int n = 0;
    for (const auto& row : m)
        for (const auto& cell : row) n += !cell.empty();
    return n;
}

std::vector<int> days_with_label(const std::vector<std::string>& row) {
    std::vector<int> days;
    for (std::size_t j = 0; j < row.size(); ++j)
        if (!row[j].empty()) days.push_back(static_cast<int>(j));
    return days;
}

class ChannelSolve : public ::testing::Test {
protected:
    ofx::LogDir logs;
};

// --- budget band ------------------------------------------------------------------

struct BandCase {
    double budget;
    bool feasible;
    int count;
    double objective;  // buying 50 per airing + 10 per unit of day change + 10 per GRP of the show
};

class BudgetBand : public ChannelSolve, public ::testing::WithParamInterface<BandCase> {};

TEST_P(BudgetBand, ForcesTheNumberOfAirings) {
    Campaign c;
    c.tv = ofx::channel("tv1", GetParam().budget);
    const Solved s = run(c.brief(), {ofx::show("news", c.days)});
    ASSERT_EQ(success(s), GetParam().feasible) << milp::status_name(s.r.status);
    ASSERT_EQ(s.r.label_mat.size(), 1u);
    ASSERT_EQ(s.r.label_mat[0].size(), 7u);
    if (!GetParam().feasible) return;
    EXPECT_EQ(airings(s.r.label_mat), GetParam().count);
    EXPECT_NEAR(s.f.objective, GetParam().objective, 1e-6);
    EXPECT_NEAR(s.f.sell, 100.0 * GetParam().count, 1e-6);
    EXPECT_NEAR(s.f.buy, 50.0 * GetParam().count, 1e-6);
    EXPECT_NEAR(s.f.daily_diff, 1.0, 1e-6);  // one step from airing days to empty days
    EXPECT_NEAR(s.f.max_grps_per_show, GetParam().count, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Budgets, BudgetBand,
                         ::testing::Values(BandCase{300.0, true, 3, 150.0 + 10.0 + 30.0},
                                           BandCase{510.0, true, 5, 250.0 + 10.0 + 50.0},
                                           BandCase{250.0, false, 0, 0.0}));  // 245..255 holds no multiple of 100

// --- prime time ---------------------------------------------------------------------

struct PtCase {
    double pt_share;
    double buy_pt, buy_npt;
    int expected_show;  // 0: the PT show, 1: the NPT show
    double pt_grps_diff;
};

class PrimeTime : public ChannelSolve, public ::testing::WithParamInterface<PtCase> {};

TEST_P(PrimeTime, PenaltyOutweighsThePrice) {
    Campaign c;
    c.days = 1;
    c.tv = ofx::channel("tv1", 100.0);
    c.tv.cpp_buying_pt_eur = GetParam().buy_pt;
    c.tv.cpp_buying_npt_eur = GetParam().buy_npt;
    c.pt_share = GetParam().pt_share;
    const Solved s = run(c.brief(), {ofx::show("pt", 1, 1.0, true), ofx::show("npt", 1, 1.0, std::nullopt)});
    ASSERT_TRUE(success(s)) << milp::status_name(s.r.status);
    ASSERT_EQ(airings(s.r.label_mat), 1);
    EXPECT_EQ(s.r.label_mat[static_cast<std::size_t>(GetParam().expected_show)][0], "A");
    EXPECT_NEAR(s.f.pt_grps_diff, GetParam().pt_grps_diff, 1e-6);
    EXPECT_NEAR(s.f.objective, s.f.buy + 1000.0 * GetParam().pt_grps_diff + 10.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Shares, PrimeTime,
                         ::testing::Values(PtCase{1.0, 80.0, 50.0, 0, 0.0},   // NPT is cheaper but costs 1000
                                           PtCase{0.0, 50.0, 80.0, 1, 0.0},   // PT is cheaper but costs 1000
                                           PtCase{0.5, 80.0, 50.0, 1, 0.5})); // one airing misses by 0.5 either way

// --- forbidden days and day differences --------------------------------------------

TEST_F(ChannelSolve, ForbiddenDayBreaksTheChainOfDayDifferences) {
    Campaign c;
    c.days = 3;
    c.tv = ofx::channel("tv1", 200.0);
    sp::ShowInfo news = ofx::show("news", 3);
    news.allowed_dates[1] = false;
    const Solved s = run(c.brief(), {news});
    ASSERT_TRUE(success(s)) << milp::status_name(s.r.status);
    EXPECT_EQ(s.r.label_mat[0], (std::vector<std::string>{"A", "", "A"}));
    EXPECT_EQ(s.cm.rules.forbidden_days, std::vector<int>{1});
    EXPECT_TRUE(s.cm.dc_abs_diff_days.empty());
    EXPECT_NEAR(s.f.daily_diff, 0.0, 1e-9);
    EXPECT_NEAR(s.f.objective, 100.0 + 20.0, 1e-6);
    EXPECT_EQ(logs.run_log().back(), "Day 2 is forbidden for tv tv1");
}

struct ForbidCase {
    std::string name;
    std::function<void(Campaign&, Shows&)> setup;
    std::vector<int> forbidden;
    std::vector<int> diff_days;
};

class ForbiddenDays : public ChannelSolve, public ::testing::WithParamInterface<ForbidCase> {};

TEST_P(ForbiddenDays, FollowFromTheExcludedCells) {
    Campaign c;
    c.days = 5;  // Monday 2024-03-04 to Friday 2024-03-08
    Shows shows{ofx::show("news", 5), ofx::show("film", 5)};
    GetParam().setup(c, shows);
    const sp::BriefInfo brief = c.brief();
    const sp::ChannelModel cm = sp::build_channel_model("tv1", brief, shows);
    EXPECT_EQ(cm.rules.forbidden_days, GetParam().forbidden);
    EXPECT_EQ(cm.dc_abs_diff_days, GetParam().diff_days);
    std::vector<std::string> lines;
    for (const std::string& l : logs.run_log())
        if (l.rfind("Day ", 0) == 0) lines.push_back(l);
    ASSERT_EQ(lines.size(), GetParam().forbidden.size());
    for (std::size_t n = 0; n < lines.size(); ++n)
        EXPECT_EQ(lines[n], "Day " + std::to_string(GetParam().forbidden[n] + 1) + " is forbidden for tv tv1");
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ForbiddenDays,
    ::testing::Values(
        ForbidCase{"None", [](Campaign&, Shows&) {}, {}, {0, 1, 2, 3}},
        ForbidCase{"ExcludedDatesOfEveryShow",
                   [](Campaign&, Shows& s) {
                       for (auto& show : s) show.allowed_dates[1] = show.allowed_dates[2] = false;
                   },
                   {1, 2},
                   {3}},
        ForbidCase{"OneShowExcludedOnly", [](Campaign&, Shows& s) { s[0].allowed_dates[2] = false; }, {}, {0, 1, 2, 3}},
        ForbidCase{"WeekDays",
                   [](Campaign&, Shows& s) {
                       s[0].allowed_days = {1, 3};
                       s[1].allowed_days = {3};
                   },
                   {1, 3, 4},
                   {}},
        ForbidCase{"EmptyWeekDaysEverywhere",
                   [](Campaign&, Shows& s) {
                       for (auto& show : s) show.allowed_days.clear();
                   },
                   {0, 1, 2, 3, 4},
                   {}},
        ForbidCase{"SpotWindowInclusive",
                   [](Campaign& c, Shows&) { c.spots = {ofx::spot("A", 30, 1.0, ofx::date(2024, 3, 5), ofx::date(2024, 3, 7))}; },
                   {0, 4},
                   {1, 2}},
        ForbidCase{"AnotherSpotStillAllowed",
                   [](Campaign& c, Shows&) {
                       c.spots = {ofx::spot("A", 30, 0.5, ofx::date(2024, 3, 5), ofx::date(2024, 3, 7)),
                                  ofx::spot("B", 30, 0.5)};
                   },
                   {},
                   {0, 1, 2, 3}},
        ForbidCase{"PauseByDateParts",
                   [](Campaign& c, Shows&) {
                       c.tv.pause_start = ofx::at(2024, 3, 5, 22, 0);
                       c.tv.pause_end = ofx::at(2024, 3, 6, 8, 0);
                   },
                   {1, 2},
                   {3}},
        ForbidCase{"PauseWithOneEnd", [](Campaign& c, Shows&) { c.tv.pause_start = ofx::at(2024, 3, 5); }, {}, {0, 1, 2, 3}},
        ForbidCase{"PauseEndingBeforeItStarts",
                   [](Campaign& c, Shows&) {
                       c.tv.pause_start = ofx::at(2024, 3, 7);
                       c.tv.pause_end = ofx::at(2024, 3, 5);
                   },
                   {},
                   {0, 1, 2, 3}},
        ForbidCase{"ZeroShareWeek",
                   [](Campaign& c, Shows& s) {
                       c.days = 9;  // to Tuesday of week 11
                       c.weeks = {{10, 1.0}, {11, 0.0}};
                       s = {ofx::show("news", 9)};
                   },
                   {7, 8},
                   {0, 1, 2, 3, 4, 5}}),
    [](const auto& info) { return info.param.name; });

TEST_F(ChannelSolve, NamesFollowTheBuildOrder) {
    Campaign c;
    c.days = 13;
    c.tv = ofx::channel("my tv 2", 1000.0);
    c.spots = {ofx::spot("A", 30, 0.5), ofx::spot("B", 30, 0.5)};
    const sp::ChannelModel cm = sp::build_channel_model("my tv 2", c.brief(), {ofx::show("a", 13), ofx::show("b", 13)});
    EXPECT_EQ(cm.model.name(), "my_tv_2-model");
    EXPECT_EQ(cm.model.var_name(cm.x(0, 12, 1)), "x_0_12_1");
    EXPECT_EQ(cm.model.var_name(cm.x(1, 0, 0)), "x_1_0_0");
    const int xs = 2 * 13 * 2;
    ASSERT_EQ(cm.model.var_count(), static_cast<std::size_t>(xs + 1 + 13 + 12 + 1));
    EXPECT_EQ(cm.model.var_name(milp::Var{xs}), "pt_grps_diff");
    EXPECT_EQ(cm.model.var_name(milp::Var{xs + 1}), "dc_0");
    EXPECT_EQ(cm.model.var_name(milp::Var{xs + 13}), "dc_12");
    EXPECT_EQ(cm.model.var_name(milp::Var{xs + 14}), "dc_abs_diff_0");
    EXPECT_EQ(cm.model.var_name(milp::Var{xs + 25}), "dc_abs_diff_11");
    EXPECT_EQ(cm.model.var_name(milp::Var{xs + 26}), "max_grps_per_show");
}

TEST_F(ChannelSolve, OneDayCampaignHasNoDayDifferences) {
    Campaign c;
    c.days = 1;
    c.tv = ofx::channel("tv1", 100.0);
    const sp::BriefInfo brief = c.brief();
    const sp::SolveResult r = sp::solve("tv1", brief, {ofx::show("news", 1)});
    EXPECT_EQ(r.status, milp::Status::Optimal);
    EXPECT_EQ(r.label_mat, (sp::LabelMat{{"A"}}));
    const auto res = logs.results_log();
    ASSERT_EQ(res.size(), 1u);
    EXPECT_NE(res[0].find("  Daily diff: 0.00  "), std::string::npos) << res[0];
}

// --- three-day windows ----------------------------------------------------------------

struct WindowCase {
    std::string name;
    int days;
    sp::CellValue max3;
    double budget;
    bool feasible;
};

class ThreeDayWindows : public ChannelSolve, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ThreeDayWindows, CapAiringsOfOneShow) {
    Campaign c;
    c.days = GetParam().days;
    c.max_same_show_in_3_days = GetParam().max3;
    c.tv = ofx::channel("tv1", GetParam().budget);
    const Solved s = run(c.brief(), {ofx::show("news", c.days)});
    ASSERT_EQ(success(s), GetParam().feasible) << milp::status_name(s.r.status);
    if (!GetParam().feasible) return;
    const std::vector<int> on = days_with_label(s.r.label_mat[0]);
    EXPECT_EQ(static_cast<double>(on.size()) * 100.0, GetParam().budget);
    const double most = wb::as_double(GetParam().max3);
    for (int d = 0; d + 2 < c.days; ++d) {
        const auto n = std::count_if(on.begin(), on.end(), [&](int j) { return j >= d && j <= d + 2; });
        EXPECT_LE(static_cast<double>(n), most) << "window from day " << d;
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, ThreeDayWindows,
                         ::testing::Values(WindowCase{"OneInThreeAllowsTwoOfSix", 6, std::int64_t{1}, 200.0, true},
                                           WindowCase{"OneInThreeForbidsThreeOfSix", 6, std::int64_t{1}, 300.0, false},
                                           WindowCase{"FloatLimit", 6, 2.0, 400.0, true},
                                           WindowCase{"FloatLimitTooTight", 6, 2.0, 500.0, false},
                                           WindowCase{"ZeroForbidsAll", 3, std::int64_t{0}, 100.0, false},
                                           WindowCase{"ZeroIgnoredInTwoDays", 2, std::int64_t{0}, 200.0, true}),
                         [](const auto& info) { return info.param.name; });

// --- weekly band ------------------------------------------------------------------------

struct WeekBandCase {
    std::string name;
    double share10, share11;
    double tolerance;
    bool feasible;
    int week10, week11;  // airings
};

class WeeklyBand : public ChannelSolve, public ::testing::WithParamInterface<WeekBandCase> {};

// Price 12 per airing, budget 96: eight airings, split by the weekly bands.
TEST_P(WeeklyBand, AllowsAtLeastFiveEurosEitherWay) {
    Campaign c;
    c.days = 14;
    c.tv = ofx::channel("tv1", 96.0);
    c.tv.cpp_selling_npt_eur = 12.0;
    c.weeks = {{10, GetParam().share10}, {11, GetParam().share11}};
    c.week_budgets_underspend = GetParam().tolerance;
    c.week_budgets_overspend = GetParam().tolerance;
    const Solved s = run(c.brief(), {ofx::show("news", 14)});
    ASSERT_EQ(success(s), GetParam().feasible) << milp::status_name(s.r.status);
    if (!GetParam().feasible) return;
    const std::vector<int> on = days_with_label(s.r.label_mat[0]);
    const auto first_week = std::count_if(on.begin(), on.end(), [](int j) { return j < 7; });
    if (GetParam().week10 < 0) return;  // several splits fit
    EXPECT_EQ(first_week, GetParam().week10);
    EXPECT_EQ(static_cast<long>(on.size()) - first_week, GetParam().week11);
}

INSTANTIATE_TEST_SUITE_P(
    Bands, WeeklyBand,
    ::testing::Values(WeekBandCase{"FloorOfFiveReaches36And60", 0.4, 0.6, 0.0, true, 3, 5},    // 38.4 +-5, 57.6 +-5
                      WeekBandCase{"FloorOfFiveMissesEveryMultiple", 0.4375, 0.5625, 0.0, false, 0, 0},  // 42 +-5, 54 +-5
                      WeekBandCase{"WiderToleranceReaches", 0.4375, 0.5625, 0.2, true, -1, -1}),
    [](const auto& info) { return info.param.name; });

// --- preselected spots -------------------------------------------------------------------

TEST_F(ChannelSolve, PreselectedSpotIsKept) {
    Campaign c;
    c.tv = ofx::channel("tv1", 100.0);
    c.spots = {ofx::spot("A", 30, 1.0), ofx::spot("B", 30, 1.0)};
    Shows shows{ofx::show("news", 7), ofx::show("film", 7)};
    shows[1].preselected_spots[4] = 1;
    const Solved s = run(c.brief(), shows);
    ASSERT_TRUE(success(s)) << milp::status_name(s.r.status);
    EXPECT_EQ(airings(s.r.label_mat), 1);
    EXPECT_EQ(s.r.label_mat[1][4], "B");
}

struct ClashCase {
    std::string name;
    std::function<void(Campaign&, Shows&)> setup;
    bool feasible;
};

class PreselectedClash : public ChannelSolve, public ::testing::WithParamInterface<ClashCase> {};

TEST_P(PreselectedClash, OnAnExcludedCellFailsTheChannel) {
    Campaign c;
    c.tv = ofx::channel("tv1", 100.0);
    c.days = 9;  // Monday of week 10 to Tuesday of week 11
    c.weeks = {{10, 1.0}, {11, 0.0}};
    Shows shows{ofx::show("news", 9)};
    shows[0].preselected_spots[2] = 0;  // Wednesday 2024-03-06
    GetParam().setup(c, shows);
    const sp::BriefInfo brief = c.brief();
    const sp::SolveResult r = sp::solve("tv1", brief, shows);  // returns normally either way
    const bool ok = milp::is_success(r.status);
    EXPECT_EQ(ok, GetParam().feasible) << milp::status_name(r.status);
    ASSERT_EQ(r.label_mat.size(), 1u);
    EXPECT_EQ(r.label_mat[0].size(), 9u);
    const auto log = logs.run_log();
    EXPECT_NE(std::find(log.begin(), log.end(), "Adding preselected spot for day 2024-03-06 and show news in tv tv1"),
              log.end());
    const auto res = logs.results_log();
    ASSERT_EQ(res.size(), 1u);
    EXPECT_EQ(res[0].rfind("TV:tv1              Status: " + milp::status_name(r.status) + "  Obj: ", 0), 0u) << res[0];
    if (!GetParam().feasible) {
        // No values came back: no labels and every figure "nan".
        for (const auto& cell : r.label_mat[0]) EXPECT_EQ(cell, "");
        EXPECT_EQ(res[0], "TV:tv1              Status: " + milp::status_name(r.status) +
                              "  Obj:       nan  Buy budget:      nan  Sell budget:      nan  Margin:     nan"
                              "  PT grps diff:   nan  Daily diff:  nan  Max grps per show:   nan");
    } else {
        EXPECT_EQ(r.label_mat[0][2], "A");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cells, PreselectedClash,
    ::testing::Values(
        ClashCase{"Allowed", [](Campaign&, Shows&) {}, true},
        ClashCase{"ExcludedDate", [](Campaign&, Shows& s) { s[0].allowed_dates[2] = false; }, false},
        ClashCase{"ExcludedWeekDay", [](Campaign&, Shows& s) { s[0].allowed_days = {1, 2, 4, 5, 6, 7}; }, false},
        ClashCase{"OutsideItsWindow",
                  [](Campaign& c, Shows&) { c.spots = {ofx::spot("A", 30, 1.0, ofx::date(2024, 3, 7), ofx::date(2024, 3, 9))}; },
                  false},
        ClashCase{"OutsideAnotherSpotsWindow",
                  [](Campaign& c, Shows&) {
                      c.spots = {ofx::spot("A"), ofx::spot("B", 30, 1.0, ofx::date(2024, 3, 7), ofx::date(2024, 3, 9))};
                  },
                  true},
        ClashCase{"Paused",
                  [](Campaign& c, Shows&) {
                      c.tv.pause_start = ofx::at(2024, 3, 6, 12, 0);
                      c.tv.pause_end = ofx::at(2024, 3, 6, 13, 0);
                  },
                  false},
        ClashCase{"ExcludedAndPaused",
                  [](Campaign& c, Shows& s) {
                      s[0].allowed_dates[2] = false;
                      c.tv.pause_start = ofx::at(2024, 3, 5);
                      c.tv.pause_end = ofx::at(2024, 3, 7);
                  },
                  false},
        ClashCase{"ZeroShareWeek", [](Campaign& c, Shows&) { c.weeks = {{10, 0.0}, {11, 1.0}}; }, false}),
    [](const auto& info) { return info.param.name; });

// --- run log, console and results line of one solve -------------------------------------

TEST_F(ChannelSolve, SolveWritesItsLinesInBuildOrder) {
    Campaign c;
    c.start = ofx::date(2024, 3, 10);  // a Sunday of ISO week 10
    c.days = 3;
    c.weeks = {{11, 1.0}};
    c.tv = ofx::channel("tv1", 100.0);
    sp::ShowInfo news = ofx::show("news", 3);
    news.preselected_spots[1] = 0;
    news.allowed_dates[2] = false;
    const sp::BriefInfo brief = c.brief();
    ::testing::internal::CaptureStdout();
    const sp::SolveResult r = sp::solve("tv1", brief, {news});
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.status, milp::Status::Optimal);
    EXPECT_EQ(r.label_mat, (sp::LabelMat{{"", "A", ""}}));
    EXPECT_EQ(logs.run_log(),
              (std::vector<std::string>{
                  "Solving TV tv1.",
                  "Adding preselected spot for day 2024-03-11 and show news in tv tv1",
                  "Warning: Day 2024-03-10 (ISO week 10) not listed in brief for TV tv1; absorbed into listed week 11",
                  "Day 3 is forbidden for tv tv1",
              }));
    EXPECT_EQ(console,
              "Warning: Day 2024-03-10 (ISO week 10) not listed in brief for TV tv1; absorbed into listed week 11\n"
              "tv1            \tSuccess\n");
    EXPECT_EQ(logs.results_log(),
              (std::vector<std::string>{
                  "TV:tv1              Status: Optimal  Obj:     70.00  Buy budget:    50.00  Sell budget:   100.00"
                  "  Margin:   50.00  PT grps diff:  0.00  Daily diff: 1.00  Max grps per show:  1.00"}));
}

// --- affinity and GRP target ------------------------------------------------------------------

TEST_F(ChannelSolve, AffinityTargetPicksTheShowWithTheAudience) {
    Campaign c;
    c.days = 1;
    c.tv = ofx::channel("tv1", 100.0);
    sp::ShowInfo low = ofx::show("low", 1);
    low.cpp_target_coef = 0.5;  // affinity 0.5
    // The same prices for two GRPs (k2 halves them), so a larger show GRP
    // total: preferred only when the affinity target needs it.
    sp::ShowInfo high = ofx::show("high", 1, 2.0);
    high.k2_coef = 0.5;
    high.cpp_target_coef = 2.0;  // affinity 1
    for (const double aff : {0.0, 0.8}) {
        c.tv.target_aff = aff;
        const Solved s = run(c.brief(), {low, high});
        ASSERT_TRUE(success(s)) << milp::status_name(s.r.status);
        EXPECT_EQ(s.r.label_mat[aff == 0.0 ? 0 : 1][0], "A") << "target_aff " << aff;
    }
}

TEST_F(ChannelSolve, GrpTargetNeedsNinetyFivePercent) {
    Campaign c;
    c.tv = ofx::channel("tv1", 300.0);  // three airings of one GRP each
    for (const auto& [target, ok] : std::vector<std::pair<double, bool>>{{3.15, true}, {3.2, false}}) {
        c.tv.target_grp = target;
        const Solved s = run(c.brief(), {ofx::show("news", 7)});
        EXPECT_EQ(success(s), ok) << "target_grp " << target << ": " << milp::status_name(s.r.status);
    }
}

// --- inputs that stop the build --------------------------------------------------------------

struct BadInput {
    std::string name;
    std::function<void(Campaign&, Shows&)> spoil;
    std::vector<std::string> parts;
};

class StopsBeforeTheSolver : public ChannelSolve, public ::testing::WithParamInterface<BadInput> {};

TEST_P(StopsBeforeTheSolver, WithAMessageNamingThePlace) {
    Campaign c;
    c.days = 3;
    Shows shows{ofx::show("news", 3), ofx::show("late film", 3)};
    GetParam().spoil(c, shows);
    const sp::BriefInfo brief = c.brief();
    try {
        sp::build_channel_model("tv1", brief, shows);
        FAIL() << "no error";
    } catch (const sp::InputError& e) {
        const std::string msg = e.what();
        for (const std::string& part : GetParam().parts)
            EXPECT_NE(msg.find(part), std::string::npos) << msg << " lacks " << part;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, StopsBeforeTheSolver,
    ::testing::Values(
        BadInput{"EndBeforeStart",
                 [](Campaign& c, Shows& s) {
                     c.days = 0;
                     for (auto& show : s) show.allowed_dates.clear(), show.preselected_spots.clear();
                 },
                 {"TV tv1", "2024-03-03", "precedes", "2024-03-04"}},
        BadInput{"TargetAffText", [](Campaign& c, Shows&) { c.tv.target_aff = std::string("high"); }, {"TV tv1", "target_aff", "high"}},
        BadInput{"TargetAffAbsent", [](Campaign& c, Shows&) { c.tv.target_aff = std::monostate{}; }, {"TV tv1", "target_aff", "None"}},
        BadInput{"MaxSameShowAbsent", [](Campaign& c, Shows&) { c.max_same_show_in_3_days = std::monostate{}; },
                 {"TV tv1", "max_same_show_in_3_days", "None"}},
        BadInput{"MaxSameShowText", [](Campaign& c, Shows&) { c.max_same_show_in_3_days = std::string("two"); },
                 {"max_same_show_in_3_days", "two"}},
        BadInput{"UnderspendText", [](Campaign& c, Shows&) { c.week_budgets_underspend = std::string("10%"); },
                 {"TV tv1", "week_budgets_underspend", "10%"}},
        BadInput{"OverspendAbsent", [](Campaign& c, Shows&) { c.week_budgets_overspend = std::monostate{}; },
                 {"TV tv1", "week_budgets_overspend"}},
        BadInput{"SpotShareText", [](Campaign& c, Shows&) { c.spots[0].share = std::string("all"); },
                 {"TV tv1", "spot A", "share", "all"}},
        BadInput{"TrpAbsent", [](Campaign&, Shows& s) { s[1].cpp_target_coef = std::monostate{}; },
                 {"TV tv1", "show late film", "show index 1", "cpp_target_coef", "None"}},
        BadInput{"TrpText", [](Campaign&, Shows& s) { s[0].cpp_target_coef = std::string("n/a"); },
                 {"show news", "show index 0", "cpp_target_coef"}},
        BadInput{"PauseStartText", [](Campaign& c, Shows&) { c.tv.pause_start = std::string("soon"); }, {"TV tv1", "pause_start", "soon"}},
        BadInput{"PauseEndNumber", [](Campaign& c, Shows&) { c.tv.pause_end = 45000.0; }, {"TV tv1", "pause_end", "45000.0"}},
        BadInput{"ShortSpotNoScaling",
                 [](Campaign& c, Shows&) {
                     c.tv.tvc_scaling = std::monostate{};
                     c.spots = {ofx::spot("A", 20)};
                 },
                 {"TV tv1", "spot A", "tvc_scaling"}},
        BadInput{"CppCoefText", [](Campaign&, Shows& s) { s[1].cpp_coef = std::string("x"); }, {"show late film", "cpp_coef"}},
        BadInput{"SellingCppAbsent", [](Campaign& c, Shows&) { c.tv.cpp_selling_npt_eur = std::monostate{}; },
                 {"TV tv1", "cpp_selling_npt_eur"}},
        BadInput{"DurationText", [](Campaign& c, Shows&) { c.spots[0].duration = std::string("30"); }, {"spot A", "duration"}},
        BadInput{"GrpTargetText", [](Campaign& c, Shows&) { c.tv.target_grp = std::string("lots"); }, {"TV tv1", "target_grp"}},
        BadInput{"PtShareAbsent", [](Campaign& c, Shows&) { c.pt_share = std::monostate{}; }, {"TV tv1", "pt_share"}},
        BadInput{"PreselectedUnknownSpot", [](Campaign&, Shows& s) { s[0].preselected_spots[1] = 3; },
                 {"show news", "preselected", "3"}},
        BadInput{"DayCellsShort", [](Campaign&, Shows& s) { s[1].allowed_dates.pop_back(); }, {"show late film", "3 days"}}),
    [](const auto& info) { return info.param.name; });

// A channel of 150 shows over 42 days with 5 spots: 31,500 binaries.
TEST_F(ChannelSolve, LargeChannelBuildsWithEveryColumnAndRow) {
    Campaign c;
    c.days = 42;
    c.weeks = {{10, 1.0 / 6}, {11, 1.0 / 6}, {12, 1.0 / 6}, {13, 1.0 / 6}, {14, 1.0 / 6}, {15, 1.0 / 6}};
    c.tv = ofx::channel("tv1", 100000.0);
    c.spots = {ofx::spot("A", 30, 0.2), ofx::spot("B", 20, 0.2), ofx::spot("C", 45, 0.2), ofx::spot("D", 15, 0.2),
               ofx::spot("E", 60, 0.2)};
    Shows shows;
    for (int i = 0; i < 150; ++i) shows.push_back(ofx::show("show " + std::to_string(i), 42, 0.5 + i % 7, i % 3 == 0));
    const sp::BriefInfo brief = c.brief();
    const sp::ChannelModel cm = sp::build_channel_model("tv1", brief, shows);
    EXPECT_EQ(cm.model.var_count(), static_cast<std::size_t>(31500 + 1 + 42 + 41 + 1));
    // 6300 one-spot rows, 2 budget rows, 5 spot caps, 12 weekly rows, 2 PT rows,
    // affinity, 42 daily counts, 82 difference rows, 6000 window rows, 150 show rows.
    EXPECT_EQ(cm.model.constraint_count(), static_cast<std::size_t>(6300 + 2 + 5 + 12 + 2 + 1 + 42 + 82 + 6000 + 150));
}

}  // namespace
