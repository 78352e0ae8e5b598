// The bound from the levels of the largest show total.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "optimizer/optimizer.h"
#include "support/opt_fixtures.h"

namespace {

using Shows = std::vector<sp::ShowInfo>;

// A week of four shows of one GRP an airing: the budget band (294 to 306)
// holds three airings. The relaxation buys 2.94 of them, spread over all
// four shows (largest show total 0.735 GRP, flat daily counts); every plan
// airs some show once at least (total 1) and changes its daily count
// somewhere.
struct ThreeAirings {
    ofx::Campaign c;
    Shows shows;
    ThreeAirings() {
        c.tv = ofx::channel("tv1", 300.0);
        c.weeks = {{10, 1.0}};
        for (int i = 0; i < 4; ++i) shows.push_back(ofx::show("s" + std::to_string(i), c.days));
    }
};

double optimum(const milp::Model& m) {
    milp::SolveOptions o;
    o.preprocess = true;
    const milp::SolveResult r = m.solve_apart(o);
    EXPECT_EQ(r.status, milp::Status::Optimal);
    return r.values.empty() ? NAN : m.objective_at(r.values);
}

TEST(ShowLevels, BoundLiesBetweenTheRelaxationAndTheOptimum) {
    ofx::LogDir logs;
    const ThreeAirings f;
    const sp::ChannelModel cm = sp::build_channel_model("tv1", f.c.brief(), f.shows);
    const std::optional<double> relaxed = cm.model.relaxation_bound();
    ASSERT_TRUE(relaxed);
    const sp::ShowLevels split = sp::split_on_show_levels(cm);
    ASSERT_TRUE(split.bound);
    const double best = optimum(cm.model);
    // Buying 2.94 x 50 and a largest show of 0.735 GRP x 10 in the
    // relaxation; a show of 1 GRP in the split; a plan buys three airings
    // and pays one change of count.
    EXPECT_NEAR(*relaxed, 154.35, 1e-6);
    EXPECT_NEAR(*split.bound, 157.0, 1e-6);
    EXPECT_NEAR(best, 170.0, 1e-6);

    // Least first: one airing a show, then two.
    ASSERT_EQ(split.levels.size(), 3u);
    EXPECT_DOUBLE_EQ(split.levels[0], 1.0);
    EXPECT_DOUBLE_EQ(split.levels[1], 2.0);
}

TEST(ShowLevels, PlansUpToALevelAreTheChannelsPlansWithinIt) {
    ofx::LogDir logs;
    const ThreeAirings f;
    const sp::ChannelModel cm = sp::build_channel_model("tv1", f.c.brief(), f.shows);
    // One airing a show keeps the best plan (three shows once each); below
    // one GRP no show airs, and the budget band has no plan.
    const milp::Model once = sp::plans_up_to_level(cm, 1.0);
    milp::SolveOptions o;
    o.preprocess = true;
    const milp::SolveResult r = once.solve_apart(o);
    ASSERT_EQ(r.status, milp::Status::Optimal);
    EXPECT_NEAR(cm.model.objective_at(r.values), 170.0, 1e-6);
    EXPECT_LE(cm.model.violation(r.values), 1e-7);
    for (int i = 0; i < 4; ++i) {
        double airings = 0;
        for (int j = 0; j < cm.rules.day_count; ++j)
            for (int k = 0; k < cm.rules.spot_count; ++k) airings += r.values[cm.cell(i, j, k)];
        EXPECT_LE(airings, 1.0 + 1e-6) << "show " << i;
    }
    EXPECT_EQ(sp::plans_up_to_level(cm, 0.99).solve_apart(o).status, milp::Status::Infeasible);
}

TEST(ShowLevels, NoBoundWhereTheLevelsDoNotHold) {
    ofx::LogDir logs;
    ThreeAirings f;
    // A show of negative GRPs: the largest total is then no multiple of one.
    f.shows[3].cpp_coef = -0.5;
    {
        const sp::ChannelModel cm = sp::build_channel_model("tv1", f.c.brief(), f.shows);
        EXPECT_FALSE(sp::split_on_show_levels(cm).bound);
    }
    // Cut short before any single level, the bound is the least open range's:
    // with one relaxation, the relaxation itself.
    f.shows[3].cpp_coef = 1.0;
    const sp::ChannelModel cm = sp::build_channel_model("tv1", f.c.brief(), f.shows);
    sp::ShowLevelOptions one;
    one.most_relaxations = 1;
    const sp::ShowLevels split = sp::split_on_show_levels(cm, one);
    ASSERT_TRUE(split.bound);
    EXPECT_NEAR(*split.bound, *cm.model.relaxation_bound(), 1e-6);
    EXPECT_TRUE(split.levels.empty());
}

}  // namespace
