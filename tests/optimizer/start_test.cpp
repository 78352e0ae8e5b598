// The start plan: the local search on small channels whose optimum the
// solver proves, the plans it repairs, the channels that have none, and the
// solver options that follow from the start.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/base.h"
#include "optimizer/optimizer.h"
#include "optimizer/start_data.h"
#include "support/opt_fixtures.h"

namespace {

using ofx::Campaign;
using Shows = std::vector<sp::ShowInfo>;

class StartPlan : public ::testing::Test {
protected:
    ofx::LogDir logs;
};

// A week of four shows and two spots: the prime-time share, the spot caps,
// a three-day limit of one, a show off the air at weekends and a preselected
// cell all shape the optimum.
struct Week : ofx::FourShowWeek {
    Week() {
        c.tv.cpp_buying_pt_eur = 70.0;
        shows[1].allowed_days = {1, 2, 3, 4, 5};
    }
};

// The week's proven optimum (gap 0), solved once for the tests that need it.
double week_optimum() {
    static const double best = [] {
        const Week w;
        const sp::BriefInfo brief = w.c.brief();
        sp::ChannelModel cm = sp::build_channel_model("tv1", brief, w.shows);
        milp::SolveOptions options;
        options.relative_gap = 0.0;
        options.time_limit_seconds = milp::kInf;  // the optimum, however long it takes
        sp::solve_channel_model("tv1", brief, cm, options);
        EXPECT_EQ(cm.model.status_name(), "Optimal");
        return cm.model.objective_value().value_or(-1.0);
    }();
    return best;
}

// One show every day with the budget for an airing a day: the relaxation
// is nearly the integer plan.
struct Daily {
    Campaign c;
    Shows shows;
    Daily() {
        c.tv = ofx::channel("tv1", 700.0);
        shows = {ofx::show("news", c.days)};
    }
};

// With moves to spare, the search alone finds the optimum of the week.
TEST_F(StartPlan, SearchFromNothingReachesTheProvenOptimum) {
    const Week w;
    const sp::BriefInfo brief = w.c.brief();
    const sp::ChannelModel cm = sp::build_channel_model("tv1", brief, w.shows);
    const sp::StartData in = sp::gather_start_data(cm);
    const sp::CellPlan plan = sp::improve_plan(in, cm, {}, 2'000'000, 1.0);
    ASSERT_FALSE(plan.empty());
    const std::vector<double> v = sp::plan_values(cm, plan);
    EXPECT_LE(cm.model.violation(v), 1e-7);
    EXPECT_EQ(plan[static_cast<std::size_t>(0 * 7 + 3)], 1);  // the preselected B of s1 on Thursday
    EXPECT_NEAR(cm.model.objective_at(v), week_optimum(), 1e-6);
}

TEST_F(StartPlan, SearchRepairsAPlanThatBreaksEveryRule) {
    const Week w;
    const sp::BriefInfo brief = w.c.brief();
    const sp::ChannelModel cm = sp::build_channel_model("tv1", brief, w.shows);
    const sp::StartData in = sp::gather_start_data(cm);
    // Spot A everywhere: over the budget, over A's cap, three days in a row.
    const sp::CellPlan everywhere(static_cast<std::size_t>(4 * 7), 0);
    const sp::CellPlan plan = sp::improve_plan(in, cm, everywhere, 200000, 0.002);
    ASSERT_FALSE(plan.empty());
    EXPECT_LE(cm.model.violation(sp::plan_values(cm, plan)), 1e-7);
    EXPECT_EQ(plan[static_cast<std::size_t>(0 * 7 + 3)], 1);
}

// The program's own start, with its own number of moves: within the
// solver's gap of the optimum.
TEST_F(StartPlan, StartSolutionKeepsEveryRowAndLiesWithinTheGap) {
    const Week w;
    const sp::BriefInfo brief = w.c.brief();
    const sp::ChannelModel cm = sp::build_channel_model("tv1", brief, w.shows);
    const sp::StartSolution start = sp::start_solution("tv1", brief, w.shows, cm);
    ASSERT_EQ(start.values.size(), cm.model.var_count());
    ASSERT_TRUE(start.bound.has_value());
    EXPECT_LE(cm.model.violation(start.values), 1e-7);
    const double objective = cm.model.objective_at(start.values);
    EXPECT_LE(*start.bound, week_optimum() + 1e-6);
    EXPECT_GE(objective, week_optimum() - 1e-6);
    EXPECT_LE(objective, week_optimum() * 1.05);
}

// A relaxation that spreads a show thin over its days: rounded by its
// cells, only those of one half or more air; rounded by its totals, each
// show's sum of each spot airs on its cells of most value, as far as the
// three-day limit (one here) lets them in, and the preselected cell stays.
TEST_F(StartPlan, RelaxationRoundedByItsCellsAndByItsTotals) {
    const Week w;
    const sp::BriefInfo brief = w.c.brief();
    const sp::ChannelModel cm = sp::build_channel_model("tv1", brief, w.shows);
    const sp::StartData in = sp::gather_start_data(cm);
    const int A = 0, B = 1, s1 = 0, s2 = 1, p1 = 2;
    std::vector<double> relaxed(cm.model.var_count(), 0.0);
    for (int j = 0; j < 7; ++j) relaxed[cm.cell(p1, j, A)] = j == 1 ? 0.45 : 0.4;  // 2.85 airings in sum
    relaxed[cm.cell(s2, 4, B)] = 0.6;  // Friday: s2 is off the air at weekends
    relaxed[cm.cell(s1, 0, A)] = relaxed[cm.cell(s1, 1, A)] = 0.2;  // 0.4 in sum: none
    const auto airs = [](const sp::CellPlan& plan, int i) {
        std::vector<std::pair<int, int>> days;  // (day, spot)
        for (int j = 0; j < 7; ++j)
            if (plan[static_cast<std::size_t>(i * 7 + j)] >= 0) days.emplace_back(j, plan[static_cast<std::size_t>(i * 7 + j)]);
        return days;
    };
    using Days = std::vector<std::pair<int, int>>;

    const sp::CellPlan cells = sp::rounded_plan(in, cm, relaxed, sp::Rounding::Cells);
    ASSERT_EQ(cells.size(), static_cast<std::size_t>(4 * 7));
    EXPECT_EQ(airs(cells, p1), Days{});
    EXPECT_EQ(airs(cells, s2), (Days{{4, B}}));
    EXPECT_EQ(airs(cells, s1), (Days{{3, B}}));  // the preselected cell alone

    const sp::CellPlan totals = sp::rounded_plan(in, cm, relaxed, sp::Rounding::Totals);
    ASSERT_EQ(totals.size(), static_cast<std::size_t>(4 * 7));
    // Three airings wanted; the most valued day first, then the next one
    // three days on: a third would be within three days of one of them.
    EXPECT_EQ(airs(totals, p1), (Days{{1, A}, {4, A}}));
    EXPECT_EQ(airs(totals, s2), (Days{{4, B}}));
    EXPECT_EQ(airs(totals, s1), (Days{{3, B}}));
}

// Two weeks of one show, a spot every day: the relaxation has 0.3 of an
// airing a day in the first week and 0.2 in the second. By its totals the
// four airings go to the first week's days, whose cells are worth more;
// by week totals two stay in each week (the running sums 2.1 and 3.5
// round to 2 and 4).
TEST_F(StartPlan, RelaxationRoundedByItsWeekTotalsKeepsEachWeeksShare) {
    Campaign c;
    c.days = 14;
    c.weeks = {{10, 0.5}, {11, 0.5}};
    c.tv = ofx::channel("tv1", 400.0);
    const Shows shows = {ofx::show("news", c.days)};
    const sp::BriefInfo brief = c.brief();
    const sp::ChannelModel cm = sp::build_channel_model("tv1", brief, shows);
    const sp::StartData in = sp::gather_start_data(cm);
    std::vector<double> relaxed(cm.model.var_count(), 0.0);
    for (int j = 0; j < 14; ++j) relaxed[cm.cell(0, j, 0)] = j < 7 ? 0.3 : 0.2;
    const auto days = [](const sp::CellPlan& plan) {
        std::vector<int> aired;
        for (int j = 0; j < 14; ++j)
            if (plan[static_cast<std::size_t>(j)] >= 0) aired.push_back(j);
        return aired;
    };
    EXPECT_EQ(days(sp::rounded_plan(in, cm, relaxed, sp::Rounding::Totals)), (std::vector<int>{0, 1, 2, 3}));
    const sp::CellPlan by_weeks = sp::rounded_plan(in, cm, relaxed, sp::Rounding::WeekTotals);
    EXPECT_EQ(days(by_weeks), (std::vector<int>{0, 1, 7, 8}));
    // Each week's 200 euros: the plan keeps every row.
    EXPECT_LE(cm.model.violation(sp::plan_values(cm, by_weeks)), 1e-7);
}

// A listed week of budget 0 has no allowed cell; its band of 0 to 0 holds
// in every plan, and the search finds the five airings of the other week.
TEST_F(StartPlan, SearchFindsAPlanBesideADarkWeek) {
    Campaign c;
    c.days = 14;
    c.weeks = {{10, 1.0}, {11, 0.0}};
    c.tv = ofx::channel("tv1", 500.0);
    const Shows shows = {ofx::show("news", c.days)};
    const sp::BriefInfo brief = c.brief();
    const sp::ChannelModel cm = sp::build_channel_model("tv1", brief, shows);
    const sp::StartData in = sp::gather_start_data(cm);
    const sp::CellPlan plan = sp::improve_plan(in, cm, {}, 50000, 0.2);
    ASSERT_FALSE(plan.empty());
    EXPECT_LE(cm.model.violation(sp::plan_values(cm, plan)), 1e-7);
    int first = 0, second = 0;
    for (int j = 0; j < 14; ++j)
        if (plan[static_cast<std::size_t>(j)] >= 0) {
            ++(j < 7 ? first : second);
        }
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 0);
}

// The count model's relaxation: a bound no higher than the channel's own
// relaxation (it knows less of the days), and cells that spread its counts
// over allowed cells only and keep the budget band and the spot caps.
TEST_F(StartPlan, CountRelaxationBoundsFromBelowAndSpreadsItsCounts) {
    const Week w;
    const sp::BriefInfo brief = w.c.brief();
    const sp::ChannelModel cm = sp::build_channel_model("tv1", brief, w.shows);
    const std::optional<std::vector<double>> relaxed = cm.model.relaxation();
    ASSERT_TRUE(relaxed.has_value());
    const std::optional<sp::CountRelaxation> counted = sp::relax_counts(cm, milp::kInf);
    ASSERT_TRUE(counted.has_value());
    EXPECT_LE(counted->bound, cm.model.objective_at(*relaxed) + 1e-6);
    EXPECT_GT(counted->bound, 0.0);
    ASSERT_EQ(counted->cells.size(), cm.model.var_count());
    const sp::ChannelRules& r = cm.rules;
    double sell = 0;
    std::vector<double> spot(static_cast<std::size_t>(r.spot_count), 0.0);
    for (int i = 0; i < r.show_count; ++i)
        for (int j = 0; j < r.day_count; ++j)
            for (int k = 0; k < r.spot_count; ++k) {
                const double x = counted->cells[cm.cell(i, j, k)];
                EXPECT_GE(x, 0.0);
                EXPECT_LE(x, 1.0 + 1e-9);
                if (r.allowed[r.cell(i, j, k)] == 0) {
                    EXPECT_EQ(x, 0.0) << i << " " << j << " " << k;
                }
                sell += x * r.prices.sell(i, k);
                spot[static_cast<std::size_t>(k)] += x * r.prices.sell(i, k);
            }
    EXPECT_GE(sell, r.budget_lo - 1e-6);
    EXPECT_LE(sell, r.budget_hi + 1e-6);
    for (int k = 0; k < r.spot_count; ++k) EXPECT_LE(spot[static_cast<std::size_t>(k)], r.spot_cap[static_cast<std::size_t>(k)] + 1e-6);
    EXPECT_GT(counted->cells[static_cast<std::size_t>(cm.max_grps_per_show.index)], 0.0);
}

// Out of time before the searches begin: the greedy plan is all there is,
// and it keeps every row all the same; the relaxation is solved whole.
TEST_F(StartPlan, SearchesStopAtTheDeadline) {
    const Week w;
    const sp::BriefInfo brief = w.c.brief();
    const sp::ChannelModel cm = sp::build_channel_model("tv1", brief, w.shows);
    const sp::StartData in = sp::gather_start_data(cm);
    const sp::CellPlan everywhere(static_cast<std::size_t>(4 * 7), 0);
    const auto past = std::chrono::steady_clock::now();
    // Spot A everywhere breaks rows, and no move is made to mend it.
    EXPECT_TRUE(sp::improve_plan(in, cm, everywhere, 200000, 0.002, past).empty());

    // The greedy plan is made all the same; the relaxation, past its
    // deadline, is not solved and gives no bound.
    const sp::StartSolution start = sp::start_solution("tv1", brief, w.shows, cm, 0.0);
    EXPECT_FALSE(start.bound.has_value());
    ASSERT_FALSE(start.values.empty());
    EXPECT_LE(cm.model.violation(start.values), 1e-7);
    EXPECT_GE(cm.model.objective_at(start.values), week_optimum() - 1e-6);
}

// Spot indices beyond a byte: only the last of 130 spots may air.
TEST_F(StartPlan, ManySpotsStillGetAStart) {
    Daily d;
    d.c.spots.clear();
    for (int k = 0; k < 130; ++k) d.c.spots.push_back(ofx::spot("S" + std::to_string(k), 30, k == 129 ? 1.0 : 0.0));
    const sp::BriefInfo brief = d.c.brief();
    const sp::ChannelModel cm = sp::build_channel_model("tv1", brief, d.shows);
    const sp::StartSolution start = sp::start_solution("tv1", brief, d.shows, cm);
    ASSERT_FALSE(start.values.empty());
    EXPECT_LE(cm.model.violation(start.values), 1e-7);
    double last_spot = 0;
    for (int j = 0; j < d.c.days; ++j) last_spot += start.values[cm.rules.cell(0, j, 129)];
    EXPECT_GT(last_spot, 0.5);
}

TEST_F(StartPlan, ChannelWithoutAPlanGetsNoStart) {
    Campaign c;
    c.tv = ofx::channel("tv1", 250.0);  // 245..255 holds no multiple of 100
    const Shows shows = {ofx::show("news", c.days)};
    const sp::BriefInfo brief = c.brief();
    const sp::ChannelModel cm = sp::build_channel_model("tv1", brief, shows);
    const sp::StartSolution start = sp::start_solution("tv1", brief, shows, cm);
    EXPECT_TRUE(start.values.empty());
    // The relaxation does hold 2.5 airings.
    ASSERT_TRUE(start.bound.has_value());
    const sp::StartData in = sp::gather_start_data(cm);
    EXPECT_TRUE(sp::improve_plan(in, cm, {}, 50000, 0.2).empty());
}

TEST_F(StartPlan, StartWithinTheGapLeavesTheSolverOnlyTheProof) {
    const Daily d;
    const sp::BriefInfo brief = d.c.brief();
    const sp::ChannelModel cm = sp::build_channel_model("tv1", brief, d.shows);
    sp::ChannelSolveSettings settings;
    const milp::SolveOptions with = sp::channel_solve_options("tv1", brief, d.shows, cm, settings);
    ASSERT_FALSE(with.start.empty());
    EXPECT_FALSE(with.cuts);
    EXPECT_FALSE(with.heuristics);
    // The start's time comes off the limit (how much depends on the machine).
    EXPECT_LT(with.time_limit_seconds, 30.0);
    EXPECT_GT(with.time_limit_seconds, 0.0);
    EXPECT_EQ(with.relative_gap, 0.05);
    // The relaxation's bound goes with it, to prove the plan should the solver be cut short.
    ASSERT_TRUE(with.known_bound.has_value());
    EXPECT_LE(*with.known_bound, with.start.empty() ? 0.0 : cm.model.objective_at(with.start) + 1e-6);

    settings.start = false;
    const milp::SolveOptions without = sp::channel_solve_options("tv1", brief, d.shows, cm, settings);
    EXPECT_TRUE(without.start.empty());
    EXPECT_TRUE(without.cuts);
    EXPECT_TRUE(without.heuristics);
    EXPECT_EQ(without.time_limit_seconds, 30.0);
    EXPECT_FALSE(without.known_bound.has_value());
}

// The week's relaxation lies far below its optimum: the solver keeps its
// cuts and heuristics, and searches on past the channel's gap towards one
// percent, the channel's gap still proving the plan.
TEST_F(StartPlan, StartOutsideTheGapKeepsTheSolversMeans) {
    const Week w;
    const sp::BriefInfo brief = w.c.brief();
    const sp::ChannelModel cm = sp::build_channel_model("tv1", brief, w.shows);
    const milp::SolveOptions with = sp::channel_solve_options("tv1", brief, w.shows, cm, {});
    ASSERT_FALSE(with.start.empty());
    EXPECT_TRUE(with.cuts);
    EXPECT_TRUE(with.heuristics);
    EXPECT_EQ(with.relative_gap, 0.01);
    ASSERT_TRUE(with.proven_gap.has_value());
    EXPECT_EQ(*with.proven_gap, 0.05);
}

TEST_F(StartPlan, SolveFromTheStartEndsAsFromNothing) {
    const Week w;
    const sp::BriefInfo brief = w.c.brief();
    sp::ChannelSolveSettings with, without;
    without.start = false;
    const sp::SolveResult a = sp::solve("tv1", brief, w.shows, with);
    const sp::SolveResult b = sp::solve("tv1", brief, w.shows, without);
    // The week's relaxation is weak: whether the solver proves the gap
    // inside the limit depends on the machine and its load, so either
    // status may come; the plans may not.
    EXPECT_TRUE(milp::is_success(a.status));
    EXPECT_TRUE(milp::is_success(b.status));
    const std::vector<std::string> results = logs.results_log();
    ASSERT_EQ(results.size(), 2u);
    // Both within the gap of the one optimum (the start lies within it
    // already, and the solve keeps a plan only when it is better).
    const auto objective = [](const std::string& line) {
        return std::stod(line.substr(line.find("Obj:") + 4));
    };
    for (const std::string& line : results) {
        EXPECT_GE(objective(line), week_optimum() - 0.005);
        EXPECT_LE(objective(line), week_optimum() * (1.0 + sp::kChannelGap) + 0.005);
    }
}

// With three threads the week's solver shares them with a search from
// nothing and a plan by counts, each in a process of its own: the plan that
// comes back keeps every rule and lies within the gap of the optimum, and
// the results line reports that plan.
TEST_F(StartPlan, SearchesBesideTheSolverLendTheirPlans) {
    const Week w;
    const sp::BriefInfo brief = w.c.brief();
    sp::ChannelModel cm = sp::build_channel_model("tv1", brief, w.shows);
    sp::ChannelSolveSettings settings;
    settings.threads = 3;
    const milp::SolveOptions options = sp::channel_solve_options("tv1", brief, w.shows, cm, settings);
    EXPECT_TRUE(static_cast<bool>(options.rival));
    const sp::SolveResult result = sp::solve_channel_model("tv1", brief, cm, options);
    ASSERT_TRUE(milp::is_success(result.status));
    ASSERT_TRUE(cm.model.has_values());
    EXPECT_TRUE(sp::keeps_every_row(cm, [&] {
        std::vector<double> v;
        for (std::size_t n = 0; n < cm.model.var_count(); ++n) v.push_back(*cm.model.value(milp::Var{static_cast<int>(n)}));
        return v;
    }()));
    EXPECT_NEAR(result.figures.objective, *cm.model.objective_value(), 1e-9);
    EXPECT_GE(result.figures.objective, week_optimum() - 1e-6);
    EXPECT_LE(result.figures.objective, week_optimum() * (1.0 + sp::kChannelGap) + 1e-6);
}

// Two prime-time shows of 10 and 13 GRPs for 1,000 and 1,400, and 150 cheap
// shows of 1 GRP for 40 and a little more, every day of a week; 39.5 GRPs
// at the least, 2,400 to 2,500 sold, and 60 % of the GRPs wanted in prime
// time, each GRP short of that share weighing 1,000. The relaxation buys its
// prime-time GRPs from the first show, the cheaper per GRP: 1.53 airings.
// The best plan airs the second once, with 27 cheap airings (13,612); with
// an airing of the first, the band's floor leaves room only for cheap GRPs,
// each further from the share (19,000 and more), and the searches from the
// relaxation's roundings end further still (33,112, without a prime-time
// airing). Made whole, the prime-time totals are the best plan's, and the
// start finds it.
TEST_F(StartPlan, PrimeTimeTotalsMadeWholeLeadToTheBestTotals) {
    constexpr int kCheap = 150;
    std::vector<double> grp = {10, 13}, price = {1000, 1400};
    std::vector<unsigned char> prime = {1, 1};
    for (int i = 0; i < kCheap; ++i) {
        grp.push_back(1);
        price.push_back(40 + 0.05 * i);
        prime.push_back(0);
    }
    const sp::ChannelRules r = ofx::shows_one_week(grp, price, prime, 2400, 2500, 39.5, 0.6);
    ASSERT_GT(r.allowed_cell_count(), static_cast<std::size_t>(sp::kWholeModelCells));
    const sp::ChannelModel cm = sp::build_model_of_rules("tv1", r);
    const std::optional<std::vector<double>> relaxed = cm.model.relaxation();
    ASSERT_TRUE(relaxed.has_value());
    const auto airings = [&](const std::vector<double>& v, int i) {
        double n = 0;
        for (int j = 0; j < r.day_count; ++j) n += v[r.cell(i, j, 0)];
        return n;
    };
    ASSERT_GT(std::fabs(airings(*relaxed, 0) - std::nearbyint(airings(*relaxed, 0))), 0.1);

    const std::optional<std::vector<double>> whole = sp::prime_whole_relaxation(cm, *relaxed, milp::kInf);
    ASSERT_TRUE(whole.has_value());
    ASSERT_EQ(whole->size(), cm.model.var_count());
    EXPECT_NEAR(airings(*whole, 0), 0, 1e-6);
    EXPECT_NEAR(airings(*whole, 1), 1, 1e-6);
    EXPECT_GT(cm.model.objective_at(*whole), cm.model.objective_at(*relaxed) + 500);

    const sp::StartSolution start = sp::start_solution("tv1", sp::BriefInfo{}, Shows(r.show_count), cm);
    ASSERT_EQ(start.values.size(), cm.model.var_count());
    EXPECT_NEAR(airings(start.values, 0), 0, 1e-6);
    EXPECT_NEAR(airings(start.values, 1), 1, 1e-6);
    EXPECT_LT(cm.model.objective_at(start.values), 14000);

    // Where the share is met, no deviation binds: nothing to make whole.
    const sp::ChannelRules met = ofx::shows_one_week(grp, price, prime, 2400, 2500, 39.5, 0.0);
    const sp::ChannelModel met_cm = sp::build_model_of_rules("tv1", met);
    const std::optional<std::vector<double>> met_relaxed = met_cm.model.relaxation();
    ASSERT_TRUE(met_relaxed.has_value());
    EXPECT_FALSE(sp::prime_whole_relaxation(met_cm, *met_relaxed, milp::kInf).has_value());
}

}  // namespace

// One show over two weeks, one airing in any three days: spots A and B may
// air only on the first four days of each week (twice a week, on its first
// and fourth day), spot C on every day but it costs a thousand times more to
// buy. The first week's budget takes three airings, the second's none. Each
// of A and B alone may air twice in a week, and the two together four times
// in the campaign, so only a row over the two in one week tells the count
// model that one of the first week's airings must be C's.
TEST_F(StartPlan, CountRelaxationKnowsWhatAGroupOfSpotsCanAirInAWeek) {
    sp::ChannelRules r = ofx::one_show_two_weeks({100.0, 100.0, 100.0}, {1.0, 1.0, 1000.0}, 300.0, {300.0, 0.0}, 1.0);
    for (int j = 0; j < r.day_count; ++j)
        for (int k = 0; k < 2; ++k)
            if (j % 7 >= 4) ofx::exclude(r, j, k);
    const sp::ChannelModel cm = sp::build_model_of_rules("tv1", r);
    const std::optional<std::vector<double>> relaxed = cm.model.relaxation();
    ASSERT_TRUE(relaxed.has_value());
    const std::optional<sp::CountRelaxation> counted = sp::relax_counts(cm, milp::kInf);
    ASSERT_TRUE(counted.has_value());
    // Buying: two airings of A or B and one of C at the least.
    EXPECT_GE(counted->bound, 1002.0 - 1e-6);
    EXPECT_LE(counted->bound, cm.model.objective_at(*relaxed) + 1e-6);
}
