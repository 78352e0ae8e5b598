// The improvement phase: re-solving parts of a channel with the rest held
// at the plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "optimizer/optimizer.h"
#include "optimizer/start_data.h"
#include "support/opt_fixtures.h"

namespace {

using Shows = std::vector<sp::ShowInfo>;

// Two weeks of twenty shows and three spots, 1,680 allowed cells: too many
// for one part, so the search works on parts of it. Prices and GRPs differ
// by show, a third of the shows are prime time.
struct Fortnight {
    ofx::Campaign c;
    Shows shows;
    Fortnight() {
        c.days = 14;
        c.weeks = {{10, 0.5}, {11, 0.5}};
        c.tv = ofx::channel("tv1", 6000.0);
        c.tv.cpp_buying_pt_eur = 65.0;
        c.pt_share = 0.35;
        c.max_same_show_in_3_days = std::int64_t{2};
        c.week_budgets_overspend = 0.1;
        c.week_budgets_underspend = 0.1;
        c.spots = {ofx::spot("A", 30, 0.5), ofx::spot("B", 20, 0.4), ofx::spot("C", 15, 0.3)};
        for (int i = 0; i < 20; ++i) {
            shows.push_back(ofx::show("show " + std::to_string(i), c.days, 0.4 + 0.15 * (i % 7), i % 3 == 0));
            shows.back().cpp_target_coef = 0.3 + 0.1 * (i % 5);
        }
    }
};

// The fortnight's model and its greedy plan alone: the searches get no time.
struct GreedyFortnight {
    Fortnight f;
    sp::BriefInfo brief = f.c.brief();
    sp::ChannelModel cm = sp::build_channel_model("tv1", brief, f.shows);
    sp::StartSolution start = sp::start_solution("tv1", brief, f.shows, cm, 0.0);
};

TEST(ImproveByParts, LowersTheObjectiveAndKeepsEveryRow) {
    ofx::LogDir logs;
    const GreedyFortnight g;
    const auto& [f, brief, cm, start] = g;
    ASSERT_FALSE(start.values.empty());
    const double before = cm.model.objective_at(start.values);

    sp::PartSearchOptions options;
    // A round finds a better plan long before it could prove one best; how
    // many rounds run depends on the machine, what they keep does not.
    options.round_seconds = 2;
    options.patience = 3;
    options.whole_model_cells = 0;
    const std::vector<double> after = sp::improve_by_parts(cm, start.values, nullptr, options);
    ASSERT_EQ(after.size(), start.values.size());
    EXPECT_LE(cm.model.violation(after), 1e-6);
    EXPECT_LT(cm.model.objective_at(after), before - 1.0);

    // A search told the size to begin with (here below the smallest, which
    // it takes instead) hands back the size its next round would have had,
    // for a search that goes on from its plan.
    double part = 5;
    options.part = &part;
    const std::vector<double> again = sp::improve_by_parts(cm, after, nullptr, options);
    EXPECT_LE(cm.model.objective_at(again), cm.model.objective_at(after));
    EXPECT_GE(part, 50.0);
    EXPECT_LE(part, static_cast<double>(cm.rules.allowed_cell_count()));
    options.part = nullptr;

    // A model that fits in one part, or a plan that breaks a row, comes back as it was.
    options.whole_model_cells = 100000;
    EXPECT_EQ(sp::improve_by_parts(cm, start.values, nullptr, options), start.values);
    std::vector<double> broken = start.values;
    broken[0] = 0.5;
    options.whole_model_cells = 0;
    EXPECT_EQ(sp::improve_by_parts(cm, broken, nullptr, options), broken);
}

// Searches side by side, on cores of the caller's and cores lent: the plan
// keeps every row and costs no more, and every core lent is given back.
TEST(ImproveByParts, SearchesSideBySideAndGivesBackWhatItBorrowed) {
    ofx::LogDir logs;
    const GreedyFortnight g;
    const sp::ChannelModel& cm = g.cm;
    const sp::StartSolution& start = g.start;
    ASSERT_FALSE(start.values.empty());
    const double before = cm.model.objective_at(start.values);

    milp::SpareCores pool;
    pool.give(3);
    sp::PartSearchOptions options;
    options.round_seconds = 2;
    options.whole_model_cells = 0;
    // No deadline: the searches end once the stretches in a row without a
    // better plan add up to the patience's rounds.
    options.patience = 1;
    options.ways = 2;
    options.spare = &pool;
    double part = 0;
    options.part = &part;
    // The searches in processes of their own send back what their kinds
    // saved along with their plans: the plan taken is a plan, not more.
    std::vector<double> kinds;
    options.kinds = &kinds;
    const std::vector<double> after = sp::improve_by_parts(cm, start.values, nullptr, options);
    ASSERT_EQ(after.size(), start.values.size());
    EXPECT_TRUE(sp::keeps_every_row(cm, after));
    EXPECT_EQ(kinds.size(), 5U);
    // A stretch lasts seconds of the clock: how much it finds depends on the
    // machine, that it keeps the better plan does not.
    EXPECT_LE(cm.model.objective_at(after), before);
    EXPECT_EQ(pool.spare(), 3);
    EXPECT_GE(part, 50.0);

    // One core of its own and cores spare: the search goes side by side at
    // once, and gives them back too.
    options.ways = 1;
    const std::vector<double> again = sp::improve_by_parts(cm, after, nullptr, options);
    EXPECT_TRUE(sp::keeps_every_row(cm, again));
    EXPECT_LE(cm.model.objective_at(again), cm.model.objective_at(after));
    EXPECT_EQ(pool.spare(), 3);
}

// The fortnight's model and its relaxation.
struct RelaxedFortnight {
    Fortnight f;
    sp::BriefInfo brief = f.c.brief();
    sp::ChannelModel cm = sp::build_channel_model("tv1", brief, f.shows);
    std::optional<std::vector<double>> relaxed = cm.model.relaxation();
};

TEST(PlanAroundRelaxation, KeepsEveryRowBetweenTheBoundAndTheCutoff) {
    ofx::LogDir logs;
    const RelaxedFortnight rf;
    const auto& [f, brief, cm, relaxed] = rf;
    ASSERT_TRUE(relaxed.has_value());
    const double bound = cm.model.objective_at(*relaxed);
    const sp::StartSolution start = sp::start_solution("tv1", brief, f.shows, cm, 0.0);
    ASSERT_FALSE(start.values.empty());

    // Without a time limit every part is solved to its end, whatever the machine.
    sp::AroundOptions options;
    options.seconds = milp::kInf;
    options.bound = bound;
    const std::vector<double> near = sp::plan_around_relaxation(cm, *relaxed, options);
    ASSERT_EQ(near.size(), cm.model.var_count());
    EXPECT_LE(cm.model.violation(near), 1e-6);
    EXPECT_GE(cm.model.objective_at(near), bound - 1e-6);
    // Where the relaxation is whole and the first part found a plan, the plan keeps it.
    int whole = 0, kept = 0;
    for (std::size_t c = 0; c < cm.rules.allowed.size(); ++c) {
        if (cm.rules.allowed[c] == 0 || ((*relaxed)[c] > 1e-6 && (*relaxed)[c] < 1 - 1e-6)) continue;
        ++whole;
        kept += near[c] == std::nearbyint((*relaxed)[c]) ? 1 : 0;
    }
    EXPECT_GT(kept, whole * 9 / 10);

    // With a start, only a better plan comes back.
    options.start = &start.values;
    options.cutoff = cm.model.objective_at(start.values);
    const std::vector<double> better = sp::plan_around_relaxation(cm, *relaxed, options);
    if (!better.empty()) {
        EXPECT_LE(cm.model.violation(better), 1e-6);
        EXPECT_LT(cm.model.objective_at(better), *options.cutoff);
    }
    // No plan lies below the relaxation's optimum; nor is a relaxation of
    // another model's size any guide.
    options.cutoff = bound - 1.0;
    EXPECT_TRUE(sp::plan_around_relaxation(cm, *relaxed, options).empty());
    options.cutoff.reset();
    EXPECT_TRUE(sp::plan_around_relaxation(cm, std::vector<double>(3, 0.0), options).empty());
}

// Guided by the relaxation, rounds also free the show-days and the shows
// where the plan and the relaxation differ most: every plan they keep
// keeps every row, and from the greedy plan they find a cheaper one. Told
// that only those two kinds saved so far, the rounds favour them, and they
// hand back what the kinds saved by the end.
TEST(ImproveByParts, FreesWhereThePlanLeavesTheRelaxation) {
    ofx::LogDir logs;
    const RelaxedFortnight rf;
    const auto& [f, brief, cm, relaxed] = rf;
    ASSERT_TRUE(relaxed.has_value());
    const sp::StartSolution start = sp::start_solution("tv1", brief, f.shows, cm, 0.0);
    ASSERT_FALSE(start.values.empty());
    const double before = cm.model.objective_at(start.values);

    sp::PartSearchOptions options;
    options.round_seconds = 2;
    options.patience = 8;
    options.whole_model_cells = 0;
    // Days, shows, blocks; the show-days and the shows the relaxation guides to.
    std::vector<double> kinds = {0, 0, 0, 1, 1};
    options.kinds = &kinds;
    const std::vector<double> after = sp::improve_by_parts(cm, start.values, &*relaxed, options);
    ASSERT_EQ(after.size(), start.values.size());
    EXPECT_TRUE(sp::keeps_every_row(cm, after));
    EXPECT_LT(cm.model.objective_at(after), before - 1.0);
    EXPECT_GE(cm.model.objective_at(after), cm.model.objective_at(*relaxed) - 1e-6);
    ASSERT_EQ(kinds.size(), 5U);
    for (double score : kinds) EXPECT_TRUE(std::isfinite(score) && score >= 0) << score;
}

// The sum of the day-to-day differences in `values`.
double day_diffs(const sp::ChannelModel& cm, const std::vector<double>& values) {
    double diffs = 0;
    for (const auto& [index, coef] : cm.day_diff_sum.terms()) diffs += coef * values[static_cast<std::size_t>(index)];
    return diffs;
}

// The objective but its day-to-day differences.
double counted_part(const sp::ChannelModel& cm, const std::vector<double>& values) {
    return cm.model.objective_at(values) - sp::ChannelRules::kDayDiffWeight * day_diffs(cm, values);
}

TEST(PlanByCounts, PlacesCountsNoWorseThanTheStartsOnDays) {
    ofx::LogDir logs;
    const RelaxedFortnight rf;
    const sp::ChannelModel& cm = rf.cm;
    const std::optional<std::vector<double>>& relaxed = rf.relaxed;
    ASSERT_TRUE(relaxed.has_value());
    // A start close to the bound, whose shows air about as often as their days allow.
    sp::AroundOptions around;
    around.seconds = milp::kInf;
    const std::vector<double> start = sp::plan_around_relaxation(cm, *relaxed, around);
    ASSERT_FALSE(start.empty());

    // Without time limits both solves end where they prove their plan, on any machine.
    sp::CountsOptions options;
    options.seconds = milp::kInf;
    options.place_seconds = milp::kInf;
    // Within the gap the count model keeps the start's counts, as long as
    // they are a plan of it.
    options.relative_gap = 0.05;
    options.start = &start;
    const std::vector<double> plan = sp::plan_by_counts(cm, options);
    ASSERT_EQ(plan.size(), cm.model.var_count());
    EXPECT_LE(cm.model.violation(plan), 1e-6);
    EXPECT_GE(cm.model.objective_at(plan), cm.model.objective_at(*relaxed) - 1e-6);
    // The start's counts are a plan of the count model, so the counts chosen
    // cost no more than the start's, whatever their days.
    EXPECT_LE(counted_part(cm, plan), counted_part(cm, start) + 1e-6);

    // The local search over the counts alone, without the count model's
    // solver: from the greedy plan it finds counts that cost less, and their
    // placement keeps every row.
    const sp::StartSolution greedy = sp::start_solution("tv1", rf.brief, rf.f.shows, cm, 0.0);
    ASSERT_FALSE(greedy.values.empty());
    sp::CountsOptions local = options;
    local.local_seconds = milp::kInf;
    local.seconds = 0.0;
    local.start = &greedy.values;
    const std::vector<double> moved = sp::plan_by_counts(cm, local);
    ASSERT_EQ(moved.size(), cm.model.var_count());
    EXPECT_LE(cm.model.violation(moved), 1e-6);
    EXPECT_LT(counted_part(cm, moved), counted_part(cm, greedy.values) - 1.0);

    // Counts that cannot reach the budget band: no plan.
    sp::ChannelRules rules = cm.rules;
    rules.budget_lo = rules.budget_hi = 1e9;
    const sp::ChannelModel out_of_reach = sp::build_model_of_rules("tv1", rules);
    options.start = nullptr;
    EXPECT_TRUE(sp::plan_by_counts(out_of_reach, options).empty());
}

// One show over two weeks of five airings each, at most two in three days:
// the only such days are 11011011011011. Spot B buys for 1 against A's 10
// but may air only on days 2 to 6. The count model lets B air four times in
// the first week (its days allow four, and the week five), but the days of
// the two weeks together leave B three; the channel's model then plans the
// show again, and the plan ends at its optimum.
TEST(PlanByCounts, PlansAgainAShowWhoseCheapestCountsHaveNoPlacement) {
    ofx::LogDir logs;
    constexpr int D = 14;
    sp::ChannelRules r = ofx::one_show_two_weeks({100.0, 100.0}, {10.0, 1.0}, 1000.0, {500.0, 500.0}, 2.0);
    for (int j = 0; j < D; ++j)
        if (j < 2 || j > 6) ofx::exclude(r, j, 1);
    const sp::ChannelModel cm = sp::build_model_of_rules("tv1", r);
    const milp::SolveResult best = cm.model.solve_apart({});
    ASSERT_EQ(best.status, milp::Status::Optimal);
    // B on days 3, 4 and 6: buying 73, the days' differences 80, the show's GRPs 100.
    ASSERT_NEAR(cm.model.objective_at(best.values), 253.0, 1e-6);
    // The count model's own optimum (B four times) lies below every plan's counts.
    const std::optional<sp::CountBound> counted = sp::bound_by_counts(cm, nullptr, milp::kInf, 1);
    ASSERT_TRUE(counted.has_value());
    EXPECT_NEAR(counted->bound, 164.0, 1e-6);

    // The start airs B on days 3 and 4 only.
    sp::CellPlan cells(D, -1);
    for (const int j : {0, 1, 6, 7, 9, 10, 12, 13}) cells[j] = 0;
    for (const int j : {3, 4}) cells[j] = 1;
    const std::vector<double> start = sp::plan_values(cm, cells);
    ASSERT_TRUE(sp::keeps_every_row(cm, start));
    ASSERT_NEAR(cm.model.objective_at(start), 262.0, 1e-6);

    sp::CountsOptions options;
    options.seconds = milp::kInf;
    options.place_seconds = milp::kInf;
    options.start = &start;
    const std::vector<double> plan = sp::plan_by_counts(cm, options);
    ASSERT_EQ(plan.size(), cm.model.var_count());
    EXPECT_TRUE(sp::keeps_every_row(cm, plan));
    EXPECT_NEAR(cm.model.objective_at(plan), 253.0, 1e-6);
}

// Two prime-time shows, one dearer than the other, and four cheap ones; half
// the GRPs should be prime time, and the budget band is narrow. The start
// airs the cheaper prime-time show twice: the budget then leaves room for
// eleven cheap airings, and the prime-time GRPs fall short by 1.5. Trading
// one of those airings for one of the dearer show leaves room for nine, and
// the prime-time share is met. Holding every other show's airings, no move
// of one airing helps; with the cheap shows free, the trade is found.
TEST(PlanByMovedTotals, TradesAnAiringOfADearShowForOneOfAnother) {
    ofx::LogDir logs;
    constexpr int D = 7;
    const sp::ChannelRules r = ofx::shows_one_week({4, 5, 1, 1, 1, 1}, {400, 560, 75, 75, 75, 75},
                                                   {1, 1, 0, 0, 0, 0}, 1600, 1700, 16, 0.5);
    const sp::ChannelModel cm = sp::build_model_of_rules("tv1", r);
    sp::CellPlan cells(static_cast<std::size_t>(r.show_count * D), -1);
    const auto air = [&](int i, std::initializer_list<int> days) {
        for (const int j : days) cells[static_cast<std::size_t>(i * D + j)] = 0;
    };
    air(0, {0, 4});
    air(2, {1, 2, 3});
    air(3, {1, 5, 6});
    air(4, {2, 3, 5});
    air(5, {0, 6});
    const std::vector<double> start = sp::plan_values(cm, cells);
    ASSERT_TRUE(sp::keeps_every_row(cm, start));
    const double start_objective = cm.model.objective_at(start);
    // 1,625 bought, 1.5 GRPs of prime-time deviation, and the rest.
    ASSERT_GT(start_objective, 1625 + 1500);

    // Without time limits each solve ends at its proof, on any machine.
    sp::MovedTotalsOptions options;
    options.seconds = milp::kInf;
    options.start = &start;
    const std::vector<double> plan = sp::plan_by_moved_totals(cm, options);
    ASSERT_EQ(plan.size(), cm.model.var_count());
    EXPECT_TRUE(sp::keeps_every_row(cm, plan));
    const auto airings = [&](const std::vector<double>& values, int i) {
        int n = 0;
        for (int j = 0; j < D; ++j) n += values[r.cell(i, j, 0)] > 0.5 ? 1 : 0;
        return n;
    };
    EXPECT_EQ(airings(plan, 0), 1);
    EXPECT_EQ(airings(plan, 1), 1);
    int cheap = 0;
    for (int i = 2; i < r.show_count; ++i) cheap += airings(plan, i);
    EXPECT_EQ(cheap, 9);
    // The prime-time share is met: 960 + 675 bought, and the days and the
    // largest show total cost less than the start's deviation saved.
    EXPECT_LT(cm.model.objective_at(plan), start_objective - 1000);

    // From that plan no move of one airing helps.
    options.start = &plan;
    EXPECT_TRUE(sp::plan_by_moved_totals(cm, options).empty());
}

TEST(BoundByCounts, LiesBelowEveryPlanAndAtTheBestCountsWhenProven) {
    ofx::LogDir logs;
    // The count model is small enough to be solved to its optimum on any machine.
    const ofx::FourShowWeek w;
    const sp::ChannelModel cm = sp::build_channel_model("tv1", w.c.brief(), w.shows);
    const sp::StartSolution greedy = sp::start_solution("tv1", w.c.brief(), w.shows, cm, 0.0);
    ASSERT_FALSE(greedy.values.empty());
    ASSERT_GT(day_diffs(cm, greedy.values), 0.5);
    for (const std::vector<double>* plan : {static_cast<const std::vector<double>*>(nullptr), &greedy.values}) {
        const std::optional<sp::CountBound> proven = sp::bound_by_counts(cm, plan, milp::kInf, 1);
        ASSERT_TRUE(proven.has_value());
        ASSERT_TRUE(proven->best.has_value());
        // Proven: the bound is the best counts' objective, which no plan's
        // counts beat, and a plan also pays its day-to-day differences.
        EXPECT_NEAR(proven->bound, *proven->best, 1e-6 * std::fabs(*proven->best));
        EXPECT_LE(*proven->best, counted_part(cm, greedy.values) + 1e-6);
        EXPECT_LT(proven->bound, cm.model.objective_at(greedy.values));
    }
}

// The four-show week is small enough for one part, which each round then
// solves to its optimum, so that what a search keeps does not depend on the
// machine.
using SmallWeek = ofx::FourShowWeek;

// A plan of the preselected cells alone.
sp::CellPlan preselected_only(const sp::ChannelRules& r) {
    sp::CellPlan plan(static_cast<std::size_t>(r.show_count * r.day_count), -1);
    for (std::size_t c = 0; c < plan.size(); ++c) plan[c] = r.preselected[c];
    return plan;
}

TEST(RepairByParts, MendsAPlanBelowTheBudgetBand) {
    ofx::LogDir logs;
    const SmallWeek w;
    const sp::BriefInfo brief = w.c.brief();
    const sp::ChannelModel cm = sp::build_channel_model("tv1", brief, w.shows);
    const std::vector<double> broken = sp::plan_values(cm, preselected_only(cm.rules));
    ASSERT_GT(cm.model.violation(broken), 1.0);  // far below the channel's budget band

    sp::PartSearchOptions options;
    options.round_seconds = milp::kInf;
    const std::vector<double> repaired = sp::repair_by_parts("tv1", cm, broken, options);
    ASSERT_EQ(repaired.size(), cm.model.var_count());
    EXPECT_LE(cm.model.violation(repaired), 1e-6);
    EXPECT_EQ(repaired[cm.cell(0, 3, 1)], 1.0);  // the preselected B of s1 on Thursday

    // The caller may end the repair before it has mended the plan: then it has none.
    sp::PartSearchOptions ended = options;
    ended.done = [](const std::vector<double>&) { return true; };
    EXPECT_TRUE(sp::repair_by_parts("tv1", cm, broken, ended).empty());

    // A plan that breaks the three-day limit, which has no slack: no repair.
    sp::CellPlan crowded = preselected_only(cm.rules);
    for (int j = 0; j < 3; ++j) crowded[static_cast<std::size_t>(1 * 7 + j)] = 0;
    EXPECT_TRUE(sp::repair_by_parts("tv1", cm, sp::plan_values(cm, crowded), options).empty());
    // Nor one of another model's size.
    EXPECT_TRUE(sp::repair_by_parts("tv1", cm, std::vector<double>(3, 0.0), options).empty());
}

// No plan keeps the band: the search ends with the least slack, and no repair.
TEST(RepairByParts, FindsNothingWhereNoPlanExists) {
    ofx::LogDir logs;
    ofx::Campaign c;
    c.tv = ofx::channel("tv1", 250.0);  // 245..255 holds no multiple of 100
    const Shows shows = {ofx::show("news", c.days)};
    const sp::BriefInfo brief = c.brief();
    const sp::ChannelModel cm = sp::build_channel_model("tv1", brief, shows);
    const sp::StartSolution start = sp::start_solution("tv1", brief, shows, cm);
    ASSERT_TRUE(start.values.empty());
    // The searches' plan that came nearest, breaking the band.
    ASSERT_EQ(start.nearest.size(), cm.model.var_count());
    EXPECT_GT(cm.model.violation(start.nearest), 1.0);
    sp::PartSearchOptions options;
    options.round_seconds = milp::kInf;
    EXPECT_TRUE(sp::repair_by_parts("tv1", cm, start.nearest, options).empty());
}

}  // namespace

// The most airings a show can have on some days, against every plan of one
// show over a few days: one spot or none a day, allowed cells only, the
// preselected cells aired and every three-day window within the limit.
TEST(MostAirings, IsTheMostOfEveryPlanOfTheShow) {
    sp::Rng rng(7);
    for (int trial = 0; trial < 400; ++trial) {
        sp::ChannelRules r;
        r.show_count = 1;
        r.day_count = 1 + static_cast<int>(rng.below(8));
        r.spot_count = 1 + static_cast<int>(rng.below(2));
        const int D = r.day_count, K = r.spot_count;
        r.most_in_3_days = static_cast<double>(rng.below(4)) + (rng.below(4) == 0 ? 0.5 : 0.0);
        r.allowed.assign(static_cast<std::size_t>(D * K), 0);
        for (auto& a : r.allowed) a = rng.below(3) != 0 ? 1 : 0;
        r.preselected.assign(static_cast<std::size_t>(D), -1);
        for (int j = 0; j < D; ++j)
            if (rng.below(5) == 0) r.preselected[static_cast<std::size_t>(j)] = static_cast<int>(rng.below(static_cast<std::size_t>(K)));
        std::vector<int> days;
        for (int j = 0; j < D; ++j)
            if (rng.below(3) != 0) days.push_back(j);
        const unsigned spots = 1U + static_cast<unsigned>(rng.below((1U << K) - 1U));

        // Every plan: per day none (0) or spot k (k + 1).
        int best = -1, preselected_among = 0;
        for (int j : days) {
            const int pre = r.preselected[static_cast<std::size_t>(j)];
            preselected_among += pre >= 0 && ((spots >> pre) & 1U) ? 1 : 0;
        }
        std::vector<int> choice(static_cast<std::size_t>(D), 0);
        for (;;) {
            bool ok = true;
            for (int j = 0; j < D && ok; ++j) {
                const int c = choice[static_cast<std::size_t>(j)], pre = r.preselected[static_cast<std::size_t>(j)];
                if (pre >= 0) ok = c == pre + 1;
                else if (c > 0) ok = r.allowed[r.cell(0, j, c - 1)] != 0;
            }
            for (int d = 0; d + 2 < D && ok; ++d) {
                int in = 0;
                for (int j = d; j < d + 3; ++j) in += choice[static_cast<std::size_t>(j)] > 0 ? 1 : 0;
                ok = in <= r.most_in_3_days + 1e-9;
            }
            if (ok) {
                int n = 0;
                for (int j : days) {
                    const int c = choice[static_cast<std::size_t>(j)];
                    n += c > 0 && ((spots >> (c - 1)) & 1U) ? 1 : 0;
                }
                best = std::max(best, n);
            }
            int j = 0;
            while (j < D && ++choice[static_cast<std::size_t>(j)] > K) choice[static_cast<std::size_t>(j++)] = 0;
            if (j == D) break;
        }
        if (best < 0) best = preselected_among;  // no plan keeps the limit
        EXPECT_EQ(sp::most_airings(r, 0, days, spots), best) << "trial " << trial;
    }
}

// A show's placement of its counts, against every plan of one show over a
// few days: counts some plan has are placed, on days that keep every rule
// and give those counts (with a hint too), and counts no plan has are not.
TEST(PlaceShow, PlacesExactlyTheCountsSomePlanHas) {
    sp::Rng rng(11);
    int placed = 0, refused = 0;
    for (int trial = 0; trial < 300; ++trial) {
        sp::ChannelRules r;
        r.show_count = 1;
        r.day_count = 1 + static_cast<int>(rng.below(7));
        r.spot_count = 1 + static_cast<int>(rng.below(2));
        const int D = r.day_count, K = r.spot_count;
        r.most_in_3_days = static_cast<double>(1 + rng.below(3));
        r.allowed.assign(static_cast<std::size_t>(D * K), 0);
        for (auto& a : r.allowed) a = rng.below(3) != 0 ? 1 : 0;
        r.preselected.assign(static_cast<std::size_t>(D), -1);
        for (int j = 0; j < D; ++j)
            if (rng.below(6) == 0) r.preselected[static_cast<std::size_t>(j)] = static_cast<int>(rng.below(static_cast<std::size_t>(K)));
        // Two periods, their days interleaved at random.
        const int P = 2;
        std::vector<int> period_of_day(static_cast<std::size_t>(D));
        for (auto& p : period_of_day) p = static_cast<int>(rng.below(2));

        const auto keeps_rules = [&](const std::vector<int>& days) {
            for (int j = 0; j < D; ++j) {
                const int c = days[static_cast<std::size_t>(j)], pre = r.preselected[static_cast<std::size_t>(j)];
                if (pre >= 0 ? c != pre : c >= 0 && r.allowed[r.cell(0, j, c)] == 0) return false;
            }
            for (int d = 0; d + 2 < D; ++d) {
                int in = 0;
                for (int j = d; j < d + 3; ++j) in += days[static_cast<std::size_t>(j)] >= 0 ? 1 : 0;
                if (in > r.most_in_3_days) return false;
            }
            return true;
        };
        const auto counts_of = [&](const std::vector<int>& days) {
            std::vector<int> need(static_cast<std::size_t>(K * P), 0);
            for (int j = 0; j < D; ++j)
                if (days[static_cast<std::size_t>(j)] >= 0)
                    ++need[static_cast<std::size_t>(days[static_cast<std::size_t>(j)] * P + period_of_day[static_cast<std::size_t>(j)])];
            return need;
        };
        // Every plan: per day none (-1) or a spot.
        std::vector<std::vector<int>> possible, plans;
        std::vector<int> choice(static_cast<std::size_t>(D), -1);
        for (;;) {
            if (keeps_rules(choice)) {
                plans.push_back(choice);
                if (std::find(possible.begin(), possible.end(), counts_of(choice)) == possible.end())
                    possible.push_back(counts_of(choice));
            }
            int j = 0;
            while (j < D && ++choice[static_cast<std::size_t>(j)] >= K) choice[static_cast<std::size_t>(j++)] = -1;
            if (j == D) break;
        }
        // Counts of up to two airings a spot and period.
        for (int draw = 0; draw < 6; ++draw) {
            std::vector<int> need(static_cast<std::size_t>(K * P));
            for (auto& n : need) n = static_cast<int>(rng.below(3));
            if (draw == 0 && !possible.empty()) need = possible[rng.below(possible.size())];
            const std::vector<int>* hint = draw % 2 == 0 && !plans.empty() ? &plans[rng.below(plans.size())] : nullptr;
            const std::vector<int> days = sp::place_show(r, 0, period_of_day, P, need, hint);
            const bool exists = std::find(possible.begin(), possible.end(), need) != possible.end();
            ASSERT_EQ(!days.empty(), exists) << "trial " << trial << " draw " << draw;
            if (days.empty()) {
                ++refused;
                continue;
            }
            ++placed;
            EXPECT_TRUE(keeps_rules(days)) << "trial " << trial;
            EXPECT_EQ(counts_of(days), need) << "trial " << trial;
        }
    }
    // The draws reach both sides.
    EXPECT_GT(placed, 100);
    EXPECT_GT(refused, 100);
}

TEST(BalanceDays, EvensOutTheDailyCountsAndKeepsEveryCount) {
    ofx::LogDir logs;
    const Fortnight f;
    const sp::BriefInfo brief = f.c.brief();
    const sp::ChannelModel cm = sp::build_channel_model("tv1", brief, f.shows);
    const sp::ChannelRules& r = cm.rules;
    const int S = r.show_count, D = r.day_count, K = r.spot_count;
    const sp::StartSolution start = sp::start_solution("tv1", brief, f.shows, cm, 0.0);
    ASSERT_FALSE(start.values.empty());
    // The two weeks are the periods.
    std::vector<int> period_of_day(static_cast<std::size_t>(D), -1);
    for (std::size_t w = 0; w < r.weeks.size(); ++w)
        for (const int j : r.weeks[w].days) period_of_day[static_cast<std::size_t>(j)] = static_cast<int>(w);
    const int P = static_cast<int>(r.weeks.size());
    const auto counts_of = [&](const sp::CellPlan& plan) {
        std::vector<int> n(static_cast<std::size_t>(S * K * P), 0);
        for (int i = 0; i < S; ++i)
            for (int j = 0; j < D; ++j)
                if (const int k = plan[static_cast<std::size_t>(i * D + j)]; k >= 0)
                    ++n[static_cast<std::size_t>((i * K + k) * P + period_of_day[static_cast<std::size_t>(j)])];
        return n;
    };
    // The start's counts placed without a hint: each show's airings packed
    // into the first days of each week, so that the daily counts jump.
    const sp::CellPlan greedy = sp::cells_of_plan(r, start.values);
    const std::vector<int> counts = counts_of(greedy);
    sp::CellPlan packed(greedy.size(), -1);
    for (int i = 0; i < S; ++i) {
        const std::vector<int> need(counts.begin() + i * K * P, counts.begin() + (i + 1) * K * P);
        const std::vector<int> days = sp::place_show(r, i, period_of_day, P, need);
        ASSERT_EQ(static_cast<int>(days.size()), D) << "show " << i;
        std::copy(days.begin(), days.end(), packed.begin() + i * D);
    }
    const std::vector<double> before = sp::plan_values(cm, packed);
    ASSERT_TRUE(sp::keeps_every_row(cm, before));

    sp::CellPlan balanced = packed;
    sp::balance_days(cm, period_of_day, balanced);
    const std::vector<double> after = sp::plan_values(cm, balanced);
    EXPECT_TRUE(sp::keeps_every_row(cm, after));
    EXPECT_EQ(counts_of(balanced), counts);
    EXPECT_LT(day_diffs(cm, after), day_diffs(cm, before) - 0.5);
    // Only the day-to-day differences changed.
    EXPECT_NEAR(counted_part(cm, after), counted_part(cm, before), 1e-6);
    // A balanced plan stays as it is.
    sp::CellPlan again = balanced;
    sp::balance_days(cm, period_of_day, again);
    EXPECT_EQ(again, balanced);
}
