// The rules of a channel: the worked figures of the bands and targets, the
// cells and weeks they allow, the model's rows and objective built from them,
// and the step at which an input that cannot be computed with stops the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/base.h"
#include "optimizer/optimizer.h"
#include "support/input_checks.h"
#include "support/opt_fixtures.h"

namespace {

using ofx::Campaign;
using Shows = std::vector<sp::ShowInfo>;

class Rules : public ::testing::Test {
protected:
    ofx::LogDir logs;
};

// --- worked figures -------------------------------------------------------------

struct FigureCase {
    std::string name;
    std::function<void(Campaign&, Shows&)> setup;
    std::function<std::vector<double>(const sp::ChannelRules&)> figures;
    std::vector<double> expected;
};

class WorkedFigures : public Rules, public ::testing::WithParamInterface<FigureCase> {};

TEST_P(WorkedFigures, MatchTheBrief) {
    Campaign c;
    c.days = 14;
    c.weeks = {{10, 0.5}, {11, 0.5}};
    c.tv = ofx::channel("tv1", 10000.0);
    Shows shows{ofx::show("news", 14)};
    GetParam().setup(c, shows);
    const sp::ChannelRules r = sp::channel_rules("tv1", c.brief(), shows);
    const std::vector<double> got = GetParam().figures(r);
    ASSERT_EQ(got.size(), GetParam().expected.size());
    for (std::size_t n = 0; n < got.size(); ++n) EXPECT_NEAR(got[n], GetParam().expected[n], 1e-9) << "figure " << n;
}

INSTANTIATE_TEST_SUITE_P(
    Brief, WorkedFigures,
    ::testing::Values(
        FigureCase{"ChannelBand", [](Campaign&, Shows&) {},
                   [](const sp::ChannelRules& r) { return std::vector<double>{r.budget_lo, r.budget_hi}; },
                   {9800.0, 10200.0}},
        FigureCase{"SpotCaps",
                   [](Campaign& c, Shows&) { c.spots = {ofx::spot("A", 30, 0.6), ofx::spot("B", 30, 0.4)}; },
                   [](const sp::ChannelRules& r) { return r.spot_cap; },
                   {6120.0, 4080.0}},
        // Allowances of 10 % under and 5 % over, but never less than 5 euros.
        FigureCase{"WeekBands",
                   [](Campaign& c, Shows&) {
                       c.weeks = {{10, 0.25}, {11, 0.004}};
                       c.week_budgets_underspend = 0.1;
                       c.week_budgets_overspend = 0.05;
                   },
                   [](const sp::ChannelRules& r) {
                       std::vector<double> v;
                       for (const auto& w : r.weeks) v.insert(v.end(), {w.target, w.lo, w.hi});
                       return v;
                   },
                   {2500.0, 2250.0, 2625.0, 40.0, 35.0, 45.0}},
        FigureCase{"GrpFloor", [](Campaign& c, Shows&) { c.tv.target_grp = 200.0; },
                   [](const sp::ChannelRules& r) { return std::vector<double>{r.grp_floor.value_or(-1.0)}; },
                   {190.0}},
        FigureCase{"AffinityCoefficient",
                   [](Campaign& c, Shows& s) {
                       c.tv.target_aff = 0.8;
                       s = {ofx::show("news", 14, 2.0)};
                       s[0].cpp_target_coef = 1.5;
                   },
                   [](const sp::ChannelRules& r) { return r.aff_coef; },
                   {1.5 - 0.8 * 2.0}},
        FigureCase{"PrimeTimeCoefficients",
                   [](Campaign& c, Shows& s) {
                       c.pt_share = 0.4;
                       s = {ofx::show("pt", 14, 2.0, true), ofx::show("npt", 14, 2.0, std::nullopt)};
                   },
                   [](const sp::ChannelRules& r) { return r.pt_coef; },
                   {2.0 - 0.8, -0.8}}),
    [](const auto& info) { return info.param.name; });

// --- cells, weeks and days ---------------------------------------------------------

// Monday 2024-03-04 to Tuesday 2024-03-12; week 11 has no budget. Spot B
// starts on the Tuesday; the news is off on the Wednesday.
TEST_F(Rules, CellsWeeksAndDaysFollowTheBrief) {
    Campaign c;
    c.days = 9;
    c.weeks = {{10, 1.0}, {11, 0.0}};
    c.spots = {ofx::spot("A", 30, 0.5), ofx::spot("B", 30, 0.5, ofx::date(2024, 3, 5), ofx::date(2024, 3, 12))};
    Shows shows{ofx::show("news", 9)};
    shows[0].allowed_dates[2] = false;
    shows[0].preselected_spots[4] = 1;
    const sp::ChannelRules r = sp::channel_rules("tv1", c.brief(), shows);

    const auto excluded = [&](int j, int k) { return r.excluded[r.cell(0, j, k)] != 0; };
    const auto allowed = [&](int j, int k) { return r.allowed[r.cell(0, j, k)] != 0; };
    EXPECT_TRUE(excluded(2, 0) && excluded(2, 1));   // the excluded date
    EXPECT_TRUE(excluded(0, 1) && !excluded(0, 0));  // before B's dates
    EXPECT_TRUE(allowed(0, 0) && allowed(1, 1));
    // The week without budget leaves the allowed cells but fixes nothing.
    EXPECT_FALSE(excluded(7, 0) || allowed(7, 0) || allowed(8, 1));
    EXPECT_EQ(r.forbidden_days, (std::vector<int>{2, 7, 8}));

    ASSERT_EQ(r.weeks.size(), 2u);
    EXPECT_EQ(r.weeks[0].week, 10);
    EXPECT_FALSE(r.weeks[0].dark);
    EXPECT_EQ(r.weeks[1].days, (std::vector<int>{7, 8}));
    EXPECT_TRUE(r.weeks[1].dark);
    EXPECT_EQ(r.weeks[1].lo, 0.0);
    EXPECT_EQ(r.weeks[1].hi, 0.0);
    EXPECT_EQ(r.week_of_day, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 1, 1}));

    std::vector<int> pre(9, -1);
    pre[4] = 1;
    EXPECT_EQ(r.preselected, pre);
    EXPECT_FALSE(r.grp_floor.has_value());  // no GRP target, no floor
}

// --- the model from the rules ---------------------------------------------------------

// A campaign in which every family of hard rules has rows.
struct EveryRule {
    Campaign c;
    Shows shows;
    EveryRule() {
        c.days = 14;
        c.tv = ofx::channel("tv1", 1000.0);
        c.tv.target_grp = 6.0;
        c.tv.target_aff = 0.7;
        c.weeks = {{10, 0.7}, {11, 0.3}};
        c.week_budgets_underspend = 0.1;
        c.week_budgets_overspend = 0.05;
        c.max_same_show_in_3_days = std::int64_t{2};
        c.spots = {ofx::spot("A", 30, 0.7), ofx::spot("B", 15, 0.3)};
        shows = {ofx::show("news", 14, 1.5, true), ofx::show("film", 14, 0.5)};
        shows[1].preselected_spots[3] = 0;
    }
};

double bound_of(const sp::ChannelRules& r, const sp::RuleId& id) {
    const bool lower = id.side < 0;
    switch (id.family) {
        case sp::RuleFamily::ChannelBand: return lower ? r.budget_lo : r.budget_hi;
        case sp::RuleFamily::SpotCap: return r.spot_cap[static_cast<std::size_t>(id.a)];
        case sp::RuleFamily::WeekBand: {
            const auto w = std::find_if(r.weeks.begin(), r.weeks.end(), [&](const auto& w) { return w.week == id.a; });
            return lower ? w->lo : w->hi;
        }
        case sp::RuleFamily::Affinity: return 0.0;
        case sp::RuleFamily::GrpTarget: return *r.grp_floor;
        case sp::RuleFamily::ThreeDay: return r.most_in_3_days;
        case sp::RuleFamily::Preselected: return 1.0;
    }
    return -1.0;
}

// The elastic build gives every hard row a slack and records its bound: each
// is the rules' number, to the last bit.
TEST_F(Rules, EveryHardRowIsBoundByTheRules) {
    const EveryRule e;
    sp::BuildOptions all;
    all.relax = [](const sp::RuleId&) { return true; };
    const sp::ChannelModel cm = sp::build_channel_model("tv1", e.c.brief(), e.shows, all);
    std::vector<int> per_family(7, 0);
    for (const sp::RuleSlack& rs : cm.slacks) {
        ++per_family[static_cast<std::size_t>(rs.id.family)];
        EXPECT_EQ(rs.bound, bound_of(cm.rules, rs.id))
            << "family " << static_cast<int>(rs.id.family) << ", a " << rs.id.a << ", side " << rs.id.side;
    }
    // Two channel bands, two spot caps, two bands for each of two weeks, the
    // affinity, the GRP floor, 12 windows for each of two shows, one preselected cell.
    EXPECT_EQ(per_family, (std::vector<int>{2, 2, 4, 1, 1, 24, 1}));
}

// The objective weighs each term by the rules' weight: one unit of each term
// alone gives its weight, one airing its buying price.
TEST_F(Rules, ObjectiveWeighsTheTermsByTheRules) {
    const EveryRule e;
    const sp::ChannelModel cm = sp::build_channel_model("tv1", e.c.brief(), e.shows);
    const auto objective_with = [&](milp::Var v) {
        std::vector<double> values(cm.model.var_count(), 0.0);
        values[static_cast<std::size_t>(v.index)] = 1.0;
        return cm.model.objective_at(values);
    };
    EXPECT_EQ(objective_with(cm.x(0, 5, 1)), sp::ChannelRules::kBuyingCostWeight * cm.rules.prices.buy(0, 1));
    EXPECT_EQ(objective_with(cm.pt_grps_diff), sp::ChannelRules::kPtDeviationWeight);
    EXPECT_EQ(objective_with(milp::Var{cm.day_diff_sum.terms().front().first}), sp::ChannelRules::kDayDiffWeight);
    EXPECT_EQ(objective_with(cm.max_grps_per_show), sp::ChannelRules::kMaxShowGrpWeight);
}

// --- the step at which a bad input stops the build ----------------------------------------

struct TwoFaults {
    std::string name;
    std::function<void(Campaign&, Shows&)> spoil;  // inputs that cannot be computed with
    std::string field;                             // the one named: the earlier step's
    std::string last_line;                         // of the run log before the error
};

class FirstFaultWins : public Rules, public ::testing::WithParamInterface<TwoFaults> {};

TEST_P(FirstFaultWins, InBuildOrder) {
    Campaign c;
    c.start = ofx::date(2024, 3, 10);  // a Sunday of ISO week 10, absorbed into week 11
    c.days = 4;
    c.weeks = {{11, 1.0}};
    Shows shows{ofx::show("news", 4), ofx::show("film", 4)};
    for (auto& show : shows) show.allowed_dates[3] = false;  // day 4 is forbidden
    shows[0].preselected_spots[1] = 0;
    GetParam().spoil(c, shows);
    const sp::BriefInfo brief = c.brief();
    const std::string error = fx::input_error_of([&] { sp::build_channel_model("tv1", brief, shows); });
    ASSERT_FALSE(error.empty());
    EXPECT_NE(error.find(GetParam().field), std::string::npos) << error;
    const std::vector<std::string> log = logs.run_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), GetParam().last_line);
}

const std::string kSolving = "Solving TV tv1.";
const std::string kPreselected = "Adding preselected spot for day 2024-03-11 and show news in tv tv1";
const std::string kAbsorbed =
    "Warning: Day 2024-03-10 (ISO week 10) not listed in brief for TV tv1; absorbed into listed week 11";
const std::string kForbidden = "Day 4 is forbidden for tv tv1";

INSTANTIATE_TEST_SUITE_P(
    Steps, FirstFaultWins,
    ::testing::Values(
        TwoFaults{"PricesBeforePause",
                  [](Campaign& c, Shows&) {
                      c.tv.cpp_selling_npt_eur = std::string("x");
                      c.tv.pause_start = std::string("soon");
                  },
                  "cpp_selling_npt_eur", kSolving},
        TwoFaults{"PauseBeforeBudget",
                  [](Campaign& c, Shows&) {
                      c.tv.pause_end = std::string("later");
                      c.tv.client_budget_eur = std::string("much");
                  },
                  "pause_end", kSolving},
        TwoFaults{"BudgetAfterThePreselectedCells",
                  [](Campaign& c, Shows&) {
                      c.tv.client_budget_eur = std::string("much");
                      c.week_budgets_underspend = std::string("some");
                  },
                  "client_budget_eur", kPreselected},
        TwoFaults{"WeeklyFractionsAfterTheAllocation",
                  [](Campaign& c, Shows&) {
                      c.week_budgets_overspend = std::monostate{};
                      c.pt_share = std::monostate{};
                  },
                  "week_budgets_overspend", kAbsorbed},
        TwoFaults{"AudienceBeforeGrpTarget",
                  [](Campaign& c, Shows& s) {
                      s[1].cpp_target_coef = std::string("n/a");
                      c.tv.target_grp = std::string("lots");
                  },
                  "cpp_target_coef", kAbsorbed},
        TwoFaults{"ThreeDayLimitAfterTheForbiddenDays",
                  [](Campaign& c, Shows&) { c.max_same_show_in_3_days = std::string("two"); },
                  "max_same_show_in_3_days", kForbidden}),
    [](const auto& info) { return info.param.name; });

}  // namespace
