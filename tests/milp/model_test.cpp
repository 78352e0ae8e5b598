#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "milp/milp.h"

namespace {

using milp::LinExpr;
using milp::Model;
using milp::SolveOptions;
using milp::Var;
using milp::VarType;

double val(const Model& m, Var v) {
    auto x = m.value(v);
    EXPECT_TRUE(x.has_value());
    return x.value_or(-12345.0);
}

// Runs fn with file descriptors 1 and 2 sent to a file; returns what arrived.
std::string capture_output(const std::function<void()>& fn) {
    char path[] = "/tmp/milp_capture_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = dup(1);
    const int saved_err = dup(2);
    dup2(fd, 1);
    dup2(fd, 2);
    fn();
    std::fflush(stdout);
    std::fflush(stderr);
    std::cout.flush();
    std::cerr.flush();
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    close(fd);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::remove(path);
    return ss.str();
}

// max 5a + 4b + 3c with 2a + 3b + c <= 4, as a minimisation.
Model small_knapsack() {
    Model m("knapsack");
    Var a = m.add_binary("a");
    Var b = m.add_binary("b");
    Var c = m.add_binary("c");
    m.add_le(LinExpr().add(a, 2).add(b, 3).add(c, 1), 4);
    m.set_objective(LinExpr().add(a, -5).add(b, -4).add(c, -3));
    return m;
}

TEST(MilpModel, BinaryKnapsackOptimum) {
    // a = c = 1, value 8.
    Model m = small_knapsack();
    const Var a{0}, b{1}, c{2};
    m.solve();
    EXPECT_EQ(m.status_name(), "Optimal");
    ASSERT_TRUE(m.has_values());
    EXPECT_NEAR(val(m, a), 1, 1e-6);
    EXPECT_NEAR(val(m, b), 0, 1e-6);
    EXPECT_NEAR(val(m, c), 1, 1e-6);
    EXPECT_NEAR(m.objective_value().value(), -8, 1e-6);
    ASSERT_TRUE(m.stats().best_bound.has_value());
    EXPECT_LE(*m.stats().best_bound, -8 + 1e-6);
    ASSERT_TRUE(m.stats().gap.has_value());
    EXPECT_LE(*m.stats().gap, 0.05 + 1e-9);
    EXPECT_GE(m.stats().seconds, 0.0);
}

// Fifteen items of up to three copies each: with pseudo-costs trusted at
// once the search still proves the same optimum.
TEST(MilpModel, TrustingPseudoCostsAtOnceFindsTheSameOptimum) {
    Model m("knapsack15");
    LinExpr weight, value;
    for (int i = 0; i < 15; ++i) {
        const Var x = m.add_var("x" + std::to_string(i), VarType::Integer, 0, 3);
        weight.add(x, 7 + (i * 5) % 11);
        value.add(x, -(9 + (i * 7) % 13));
    }
    m.add_le(weight, 97);
    m.set_objective(value);
    SolveOptions plain;
    SolveOptions trusting;
    trusting.trust_pseudo_costs_at_once = true;
    const milp::SolveResult a = m.solve_apart(plain);
    const milp::SolveResult b = m.solve_apart(trusting);
    ASSERT_EQ(a.status, milp::Status::Optimal);
    ASSERT_EQ(b.status, milp::Status::Optimal);
    EXPECT_NEAR(m.objective_at(a.values), m.objective_at(b.values), 1e-6);
    EXPECT_LE(m.violation(b.values), 1e-9);
}

TEST(MilpModel, IntegerAgainstContinuous) {
    // min -x with 2x <= 7: continuous x = 3.5, integer x = 3.
    for (VarType type : {VarType::Integer, VarType::Continuous}) {
        Model m("int-vs-cont");
        Var x = m.add_var("x", type, 0, milp::kInf);
        m.add_le(LinExpr().add(x, 2), 7);
        m.set_objective(LinExpr().add(x, -1));
        m.solve();
        EXPECT_EQ(m.status_name(), "Optimal");
        EXPECT_NEAR(val(m, x), type == VarType::Integer ? 3.0 : 3.5, 1e-6);
    }
}

TEST(MilpModel, ConstantsOnBothSidesOfEachSense) {
    // x + 2 (sense) y + 5 with y fixed to 1 puts x against 4.
    struct Case {
        milp::Sense sense;
        double objective_sign;  // minimise sign * x
        double expected_x;
    };
    const Case cases[] = {
        {milp::Sense::LessEqual, -1, 4},    // max x with x <= 4
        {milp::Sense::GreaterEqual, 1, 4},  // min x with x >= 4
        {milp::Sense::Equal, 1, 4},
        {milp::Sense::Equal, -1, 4},
    };
    for (const Case& c : cases) {
        Model m("senses");
        Var x = m.add_var("x", VarType::Continuous, 0, 10);
        Var y = m.add_var("y", VarType::Integer, 1, 1);
        m.add_constraint(LinExpr(x).add_constant(2), c.sense, LinExpr(y).add_constant(5));
        m.set_objective(LinExpr().add(x, c.objective_sign));
        m.solve();
        EXPECT_EQ(m.status_name(), "Optimal");
        EXPECT_NEAR(val(m, x), c.expected_x, 1e-6) << static_cast<int>(c.sense) << " " << c.objective_sign;
    }
}

TEST(MilpModel, RepeatedVariablesAreMerged) {
    // x + x - 3x + 4x <= 6 is 3x <= 6; x on both sides of an equality too.
    Model m("merge");
    Var x = m.add_var("x", VarType::Continuous, 0, 100);
    Var y = m.add_var("y", VarType::Continuous, 0, 100);
    m.add_le(LinExpr().add(x, 1).add(x, 1).add(x, -3).add(x, 4), 6);
    // y + x = 2y - 1 + x  gives y = 1, x cancels out of the row.
    m.add_eq(LinExpr(y).add(x, 1), LinExpr().add(y, 2).add_constant(-1).add(x, 1));
    m.set_objective(LinExpr().add(x, -1).add(x, -1).add(y, 1));  // -2x + y
    m.solve();
    EXPECT_EQ(m.status_name(), "Optimal");
    EXPECT_NEAR(val(m, x), 2, 1e-6);
    EXPECT_NEAR(val(m, y), 1, 1e-6);
    EXPECT_NEAR(m.objective_value().value(), -3, 1e-6);
    EXPECT_EQ(m.constraint_count(), 2u);
}

TEST(MilpModel, ExpressionValuesIncludeConstants) {
    Model m("values");
    Var x = m.add_var("x", VarType::Integer, 2, 2);
    Var y = m.add_var("y", VarType::Continuous, 0.5, 0.5);
    m.set_objective(LinExpr(x).add(y, 1).add_constant(10));
    m.solve();
    ASSERT_EQ(m.status_name(), "Optimal");
    LinExpr e;
    e.add(x, 3).add(y, -2).add_constant(0.25);
    EXPECT_NEAR(m.value(e).value(), 6 - 1 + 0.25, 1e-9);
    EXPECT_NEAR(m.objective_value().value(), 12.5, 1e-9);
    EXPECT_DOUBLE_EQ(m.value(LinExpr(7.5)).value(), 7.5);
    // Adding an expression to itself doubles it.
    LinExpr twice = e;
    twice.add(twice, 1.0);
    EXPECT_NEAR(m.value(twice).value(), 2 * (6 - 1 + 0.25), 1e-9);
    // The objective constant is part of the bound.
    ASSERT_TRUE(m.stats().best_bound.has_value());
    EXPECT_NEAR(*m.stats().best_bound, 12.5, 1e-6);
}

TEST(MilpModel, BoundsFixVariables) {
    // max a + b + c over binaries with a fixed to 0 and c to 1 by bounds.
    Model m("fixing");
    Var a = m.add_binary("a");
    Var b = m.add_binary("b");
    Var c = m.add_binary("c");
    m.set_bounds(a, 0, 0);
    m.set_bounds(c, 1, 1);
    m.add_le(LinExpr(a).add(b, 1).add(c, 1), 3);
    m.set_objective(LinExpr().add(a, -1).add(b, -1).add(c, 1));
    m.solve();
    EXPECT_EQ(m.status_name(), "Optimal");
    EXPECT_NEAR(val(m, a), 0, 1e-6);
    EXPECT_NEAR(val(m, b), 1, 1e-6);
    EXPECT_NEAR(val(m, c), 1, 1e-6);
}

TEST(MilpModel, NoSolutionOutcomes) {
    struct Case {
        const char* what;
        std::function<void(Model&)> build;
        const char* status;
    };
    const Case cases[] = {
        {"row infeasible",
         [](Model& m) {
             Var x = m.add_binary("x");
             Var y = m.add_binary("y");
             m.add_ge(LinExpr(x).add(y, 1), 3);
             m.set_objective(LinExpr(x).add(y, 1));
         },
         "Infeasible"},
        {"integrality infeasible",
         [](Model& m) {
             Var x = m.add_var("x", VarType::Integer, 0, 10);
             m.add_eq(LinExpr().add(x, 2), 3);
             m.set_objective(LinExpr(x));
         },
         "Infeasible"},
        {"bounds against a row",
         [](Model& m) {
             Var x = m.add_binary("x");
             m.set_bounds(x, 1, 1);
             m.add_eq(LinExpr(x), 0);
             m.set_objective(LinExpr(x));
         },
         "Infeasible"},
        {"continuous unbounded",
         [](Model& m) {
             Var x = m.add_var("x", VarType::Continuous, 0, milp::kInf);
             m.set_objective(LinExpr().add(x, -1));
         },
         "Unbounded"},
        {"integer unbounded",
         [](Model& m) {
             Var x = m.add_var("x", VarType::Integer, 0, milp::kInf);
             Var b = m.add_binary("b");
             m.add_le(LinExpr(b), 1);
             m.set_objective(LinExpr().add(x, -1).add(b, 1));
         },
         "Unbounded"},
    };
    for (const Case& c : cases) {
        Model m(c.what);
        c.build(m);
        m.solve();
        EXPECT_EQ(m.status_name(), c.status) << c.what;
        EXPECT_FALSE(m.has_values()) << c.what;
        EXPECT_FALSE(m.value(Var{0}).has_value()) << c.what;
        EXPECT_FALSE(m.objective_value().has_value()) << c.what;
        EXPECT_FALSE(m.stats().gap.has_value()) << c.what;
    }
}

TEST(MilpModel, SolverPrintsNothing) {
    // A model big enough for presolve, cuts and branching messages.
    const std::string out = capture_output([] {
        Model m("quiet");
        std::vector<Var> x;
        LinExpr weight, objective;
        for (int i = 0; i < 40; ++i) {
            x.push_back(m.add_binary("x_" + std::to_string(i)));
            weight.add(x.back(), 3 + (i * 7) % 11);
            objective.add(x.back(), -(5.0 + (i * 13) % 17));
        }
        m.add_le(weight, 61);
        m.set_objective(objective);
        SolveOptions options;
        options.threads = 2;
        m.solve(options);
        EXPECT_EQ(m.status_name(), "Optimal");
        Model infeasible("quiet-infeasible");
        Var y = infeasible.add_binary("y");
        infeasible.add_ge(LinExpr(y), 2);
        infeasible.solve();
        EXPECT_EQ(infeasible.status_name(), "Infeasible");
        Model unbounded("quiet-unbounded");
        Var z = unbounded.add_var("z", VarType::Integer, 0, milp::kInf);
        unbounded.set_objective(LinExpr().add(z, -1));
        unbounded.solve();
        EXPECT_EQ(unbounded.status_name(), "Unbounded");
        // A start that breaks the row, and a stop on the time limit.
        SolveOptions stop;
        stop.time_limit_seconds = 0;
        stop.start.assign(m.var_count(), 1.0);
        m.solve(stop);
        EXPECT_NE(m.status_name(), "Undefined");
    });
    EXPECT_EQ(out, "");
    // The capture itself works: with quiet off the solver does talk.
    const std::string loud = capture_output([] {
        Model m("loud");
        Var x = m.add_binary("x");
        Var y = m.add_binary("y");
        m.add_le(LinExpr().add(x, 2).add(y, 2), 3);
        m.set_objective(LinExpr().add(x, -1).add(y, -1));
        SolveOptions options;
        options.quiet = false;
        m.solve(options);
    });
    EXPECT_NE(loud, "");
}

TEST(MilpModel, StartSolutionIsTheIncumbent) {
    // min x + y with x + y >= 1 has two optima; the start picks which one
    // the solver keeps.
    for (int pick = 0; pick < 2; ++pick) {
        Model m("start");
        Var x = m.add_binary("x");
        Var y = m.add_binary("y");
        m.add_ge(LinExpr(x).add(y, 1), 1);
        m.set_objective(LinExpr(x).add(y, 1));
        SolveOptions options;
        options.start = pick == 0 ? std::vector<double>{1, 0} : std::vector<double>{0, 1};
        m.solve(options);
        EXPECT_EQ(m.status_name(), "Optimal");
        EXPECT_NEAR(val(m, x), options.start[0], 1e-6) << pick;
        EXPECT_NEAR(val(m, y), options.start[1], 1e-6) << pick;
    }
}

TEST(MilpModel, RelaxationDropsIntegrality) {
    // The knapsack without integrality: a = 1, b = 1/3, c = 1 at -28/3.
    Model m = small_knapsack();
    for (int round = 0; round < 2; ++round) {  // the second from the kept basis
        const std::optional<std::vector<double>> v = m.relaxation();
        ASSERT_TRUE(v.has_value()) << round;
        ASSERT_EQ(v->size(), 3u);
        EXPECT_NEAR((*v)[0], 1.0, 1e-6);
        EXPECT_NEAR((*v)[1], 1.0 / 3.0, 1e-6);
        EXPECT_NEAR((*v)[2], 1.0, 1e-6);
        EXPECT_NEAR(m.objective_at(*v), -5 - 4.0 / 3.0 - 3, 1e-6);
    }
    // The integer solve after it still proves the integer optimum.
    m.solve();
    EXPECT_NEAR(m.objective_value().value_or(0), -8, 1e-6);
    // A relaxation without a solution has no values.
    Model none("none");
    Var x = none.add_var("x", VarType::Continuous, 0, 1);
    none.add_ge(LinExpr(x), 2);
    EXPECT_FALSE(none.relaxation().has_value());
}

// min -(3a + 2b + 2c) with 2a + 2b + 2c <= 5, each in [0, 1]: the linear
// relaxation takes a = b = 1, c = 1/2 at -6, the integer optimum is -5. With
// only b + c whole: a = 1/2, b = c = 1 at -5.5, between the two.
TEST(MilpModel, RelaxationWithWholeSumsLiesBetween) {
    Model m("sums");
    const Var a = m.add_var("a", VarType::Integer, 0, 1);
    const Var b = m.add_var("b", VarType::Integer, 0, 1);
    const Var c = m.add_var("c", VarType::Integer, 0, 1);
    m.add_le(LinExpr().add(a, 2).add(b, 2).add(c, 2), 5);
    m.set_objective(LinExpr().add(a, -3).add(b, -2).add(c, -2));
    const LinExpr sum = LinExpr().add(b, 1).add(c, 1);
    Model whole = m.with_whole_sums({sum});
    ASSERT_EQ(whole.var_count(), 4u);
    EXPECT_NEAR(whole.relaxation_bound().value_or(0), -6, 1e-6);
    // The solver's preprocessing takes b and c for whole numbers (it ends
    // at -5): the relaxation is solved without it.
    SolveOptions options;
    options.preprocess = false;
    whole.solve(options);
    ASSERT_EQ(whole.status_name(), "Optimal");
    EXPECT_NEAR(whole.objective_value().value_or(0), -5.5, 1e-6);
    EXPECT_NEAR(whole.value(sum).value_or(0), 2, 1e-6);
    EXPECT_NEAR(whole.value(Var{3}).value_or(0), 2, 1e-6);
    // The model itself keeps its integrality.
    m.solve();
    EXPECT_NEAR(m.objective_value().value_or(0), -5, 1e-6);
    // A sum of another model's variable is a misuse.
    EXPECT_THROW(m.with_whole_sums({LinExpr(Var{7})}), milp::ModelError);
}

// A 0/1 knapsack that the root node does not close.
Model hard_knapsack(std::vector<Var>& x, LinExpr& objective) {
    Model m("hard");
    LinExpr weight;
    unsigned seed = 12345;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % 1000);
    };
    double capacity = 0;
    for (int i = 0; i < 60; ++i) {
        const double a = 2.0 * (100 + rnd());
        x.push_back(m.add_binary("x_" + std::to_string(i)));
        weight.add(x.back(), a);
        objective.add(x.back(), -(a + rnd() % 50));
        capacity += a;
    }
    m.add_le(weight, std::floor(capacity / 2) + 1);
    m.set_objective(objective);
    return m;
}

TEST(MilpModel, TimeLimitKeepsTheStartAsIncumbent) {
    // A zero time limit stops the search at its first clock check: the
    // start is the incumbent then.
    std::vector<Var> x;
    LinExpr objective;
    Model m = hard_knapsack(x, objective);
    SolveOptions options;
    options.time_limit_seconds = 0;
    options.start.assign(x.size(), 0.0);
    options.start[3] = 1.0;
    m.solve(options);
    ASSERT_TRUE(m.has_values());
    EXPECT_EQ(m.status_name(), "Integer Feasible");
    double start_objective = 0;
    for (const auto& [index, coef] : objective.terms()) start_objective += coef * options.start[static_cast<std::size_t>(index)];
    EXPECT_LE(m.objective_value().value(), start_objective + 1e-6);
    ASSERT_TRUE(m.stats().best_bound.has_value());
    ASSERT_TRUE(m.stats().gap.has_value());
    EXPECT_GT(*m.stats().gap, 0.05);
}

// A node limit ends the search where it ends on any machine: the same plan
// twice, and not yet the optimum that a search without the limit proves.
TEST(MilpModel, NodeLimitEndsTheSearchAtTheSamePoint) {
    const auto solve = [](std::optional<long> nodes, bool isolated) {
        std::vector<Var> x;
        LinExpr objective;
        Model m = hard_knapsack(x, objective);
        SolveOptions options;
        options.max_nodes = nodes;
        options.isolated = isolated;
        options.cuts = false;
        options.heuristics = false;
        options.start.assign(x.size(), 0.0);
        options.start[3] = 1.0;
        m.solve(options);
        EXPECT_TRUE(m.has_values());
        return std::make_pair(m.status_name(), m.objective_value().value_or(0.0));
    };
    const auto [status, objective] = solve(5, false);
    EXPECT_EQ(status, "Integer Feasible");
    const auto again = solve(5, true);
    EXPECT_EQ(again.first, status);
    EXPECT_EQ(again.second, objective);
    const auto best = solve(std::nullopt, false);
    EXPECT_EQ(best.first, "Optimal");
    EXPECT_LT(best.second, objective - 1e-6);
}

// A search cut short by its time limit, handed a bound proven before it:
// a start within the proven gap (else the search's gap) of that bound ends
// Optimal, one outside it stays Integer Feasible; either way the result's
// bound is at least the one given.
TEST(MilpModel, KnownBoundProvesASearchCutShort) {
    struct Case {
        double below;  // the bound's distance under the start, as a share of it
        double gap;
        std::optional<double> proven_gap;
        const char* status;
    };
    for (const Case& c : {Case{0.01, 0.05, {}, "Optimal"}, Case{0.5, 0.05, {}, "Integer Feasible"},
                          Case{0.01, 0.001, 0.05, "Optimal"}, Case{0.01, 0.001, {}, "Integer Feasible"}}) {
        for (const bool isolated : {false, true}) {
            std::vector<Var> x;
            LinExpr objective;
            Model m = hard_knapsack(x, objective);
            SolveOptions options;
            options.time_limit_seconds = 0;
            options.relative_gap = c.gap;
            options.proven_gap = c.proven_gap;
            options.isolated = isolated;
            options.start.assign(x.size(), 0.0);
            options.start[3] = 1.0;
            double start_objective = 0;
            for (const auto& [index, coef] : objective.terms())
                start_objective += coef * options.start[static_cast<std::size_t>(index)];
            options.known_bound = start_objective - c.below * std::fabs(start_objective);
            m.solve(options);
            ASSERT_TRUE(m.has_values());
            EXPECT_EQ(m.status_name(), c.status) << c.below << " " << c.gap << " " << isolated;
            ASSERT_TRUE(m.stats().best_bound.has_value());
            EXPECT_GE(*m.stats().best_bound, *options.known_bound - 1e-9);
        }
    }
}

TEST(MilpModel, TimeLimitWithoutStart) {
    // Without a start the outcome depends on whether a heuristic found a
    // point before the clock check; the name must agree with the values.
    std::vector<Var> x;
    LinExpr objective;
    Model m = hard_knapsack(x, objective);
    SolveOptions options;
    options.time_limit_seconds = 0;
    m.solve(options);
    if (m.has_values()) {
        EXPECT_TRUE(m.status_name() == "Integer Feasible" || m.status_name() == "Optimal") << m.status_name();
    } else {
        EXPECT_EQ(m.status_name(), "Not Solved");
    }
}

TEST(MilpModel, InfeasibleStartIsDropped) {
    Model m("bad-start");
    Var x = m.add_binary("x");
    Var y = m.add_binary("y");
    m.add_ge(LinExpr(x).add(y, 1), 1);
    m.set_objective(LinExpr(x).add(y, 2));
    SolveOptions options;
    options.start = {0, 0};  // breaks the row
    m.solve(options);
    EXPECT_EQ(m.status_name(), "Optimal");
    EXPECT_NEAR(val(m, x), 1, 1e-6);
    EXPECT_NEAR(val(m, y), 0, 1e-6);
}

TEST(MilpModel, StatusBeforeSolveAndEmptyModel) {
    Model fresh("fresh");
    Var x = fresh.add_binary("x");
    EXPECT_EQ(fresh.status_name(), "Not Solved");
    EXPECT_FALSE(fresh.has_values());
    EXPECT_FALSE(fresh.value(x).has_value());
    EXPECT_DOUBLE_EQ(fresh.value(LinExpr(3.0)).value(), 3.0);

    Model empty("empty");
    empty.add_le(LinExpr(1.0), LinExpr(2.0));
    empty.solve();
    EXPECT_EQ(empty.status_name(), "Optimal");
    Model contradiction("contradiction");
    contradiction.add_ge(LinExpr(1.0), LinExpr(2.0));
    contradiction.solve();
    EXPECT_EQ(contradiction.status_name(), "Infeasible");
}

TEST(MilpModel, MisuseIsReported) {
    Model m("misuse");
    Var x = m.add_binary("x");
    const Var foreign_b{1};  // a handle from some other, larger model
    EXPECT_THROW(m.add_le(LinExpr(foreign_b), 1), milp::ModelError);
    EXPECT_THROW(m.add_le(LinExpr().add(x, std::nan("")), 1), milp::ModelError);
    EXPECT_THROW(m.add_le(LinExpr(x), milp::kInf), milp::ModelError);
    EXPECT_THROW(m.set_objective(LinExpr(foreign_b)), milp::ModelError);
    EXPECT_THROW(m.set_bounds(x, 1, 0), milp::ModelError);
    EXPECT_THROW(m.set_bounds(x, 2, 3), milp::ModelError);  // a binary stays within 0 to 1
    EXPECT_THROW(m.add_var("z", VarType::Continuous, 2, 1), milp::ModelError);
    EXPECT_THROW(m.value(Var{5}), milp::ModelError);
    // A failed row leaves the model as it was.
    EXPECT_EQ(m.constraint_count(), 0u);
    m.add_le(LinExpr(x), 0.5);
    EXPECT_EQ(m.constraint_count(), 1u);
    SolveOptions options;
    options.start = {1, 0};
    EXPECT_THROW(m.solve(options), milp::ModelError);
    options.isolated = true;  // a misuse is the caller's, also with the solver in a process of its own
    EXPECT_THROW(m.solve(options), milp::ModelError);
    m.set_objective(LinExpr().add(x, -1));
    m.solve();
    EXPECT_EQ(m.status_name(), "Optimal");
    EXPECT_NEAR(val(m, x), 0, 1e-6);
}

TEST(MilpModel, SolvesAgainAfterChanges) {
    // One model solved twice: the second solve sees the new bound.
    Model m("twice");
    Var x = m.add_var("x", VarType::Integer, 0, 9);
    m.set_objective(LinExpr().add(x, -1));
    m.solve();
    EXPECT_NEAR(val(m, x), 9, 1e-6);
    m.set_bounds(x, 0, 4);
    m.solve();
    EXPECT_EQ(m.status_name(), "Optimal");
    EXPECT_NEAR(val(m, x), 4, 1e-6);
    m.add_ge(LinExpr(x), 5);
    m.solve();
    EXPECT_EQ(m.status_name(), "Infeasible");
    EXPECT_FALSE(m.has_values());
}

TEST(MilpModel, LargeModelLoadsWhole) {
    // 31,500 binaries in 10,500 disjoint rows of three: every row takes one.
    Model m("large");
    std::vector<Var> x;
    x.reserve(31500);
    LinExpr objective;
    for (int i = 0; i < 31500; ++i) {
        x.push_back(m.add_binary("x_" + std::to_string(i)));
        objective.add(x.back(), -1.0 - (i % 3) * 0.25);  // the third of each row is best
    }
    for (int r = 0; r < 10500; ++r) {
        LinExpr row;
        row.add(x[3 * r], 1).add(x[3 * r + 1], 1).add(x[3 * r + 2], 1);
        m.add_le(row, 1);
    }
    m.set_objective(objective);
    EXPECT_EQ(m.var_count(), 31500u);
    EXPECT_EQ(m.constraint_count(), 10500u);
    EXPECT_EQ(m.var_name(x[31499]), "x_31499");
    m.solve();
    ASSERT_EQ(m.status_name(), "Optimal");
    EXPECT_NEAR(m.objective_value().value(), -1.5 * 10500, 1e-6);
    for (int r = 0; r < 10500; ++r) {
        ASSERT_NEAR(val(m, x[3 * r + 2]), 1.0, 1e-6) << r;
        ASSERT_NEAR(val(m, x[3 * r]) + val(m, x[3 * r + 1]), 0.0, 1e-6) << r;
    }
}

// Held values take variables out for one solve only; what they leave is
// solved as a problem of its own, and a held value that breaks a row needs
// no solver to be found out.
TEST(MilpModel, HeldValuesHoldForOneSolve) {
    const double nan = std::nan("");
    Model m = small_knapsack();  // optimum -8: a and c
    struct Case {
        const char* what;
        std::vector<double> held;
        std::string status;
        double objective;
        std::vector<double> values;
    };
    const std::vector<Case> cases = {
        {"a held out", {0, nan, nan}, "Optimal", -7, {0, 1, 1}},
        {"b held in", {nan, 1, nan}, "Optimal", -7, {0, 1, 1}},
        {"every variable held", {1, 0, 1}, "Optimal", -8, {1, 0, 1}},
        {"a and b break the row", {1, 1, nan}, "Infeasible", 0, {}},
        {"a value outside its bounds", {2, nan, nan}, "Infeasible", 0, {}},
    };
    for (const Case& c : cases) {
        for (const bool isolated : {false, true}) {
            SolveOptions options;
            options.fixed = c.held;
            options.isolated = isolated;
            const milp::SolveResult r = m.solve_apart(options);
            EXPECT_EQ(milp::status_name(r.status), c.status) << c.what << (isolated ? " (isolated)" : "");
            ASSERT_EQ(r.values.size(), c.values.size()) << c.what;
            for (std::size_t n = 0; n < c.values.size(); ++n) EXPECT_NEAR(r.values[n], c.values[n], 1e-6) << c.what;
            if (!c.values.empty()) {
                EXPECT_NEAR(m.objective_at(r.values), c.objective, 1e-6) << c.what;
                ASSERT_TRUE(r.stats.best_bound.has_value()) << c.what;
                EXPECT_LE(*r.stats.best_bound, c.objective + 1e-6) << c.what;
            }
        }
    }
    // The model's own results are untouched.
    EXPECT_EQ(m.status_name(), "Not Solved");
    EXPECT_FALSE(m.has_values());
    SolveOptions wrong;
    wrong.fixed = {0, 1};
    EXPECT_THROW(m.solve_apart(wrong), milp::ModelError);
}

// A variable fixed at 0 by its bounds and a row that wants it at 1: the
// problem has no solution, whether the row is the only one or not.
TEST(MilpModel, FixedVariablesLeaveTheirRowsToBeChecked) {
    Model m("fixed");
    Var x = m.add_binary("x");
    Var y = m.add_binary("y");
    m.set_bounds(x, 0, 0);
    m.add_eq(LinExpr(x), 1);
    m.add_le(LinExpr(x).add(y, 1), 1);
    m.set_objective(LinExpr(y));
    m.solve();
    EXPECT_EQ(m.status_name(), "Infeasible");
    EXPECT_FALSE(m.relaxation().has_value());
    // Fixed by bounds at a value the rows accept, the variable is a constant.
    Model ok("fixed-ok");
    Var a = ok.add_binary("a");
    Var b = ok.add_binary("b");
    ok.set_bounds(a, 1, 1);
    ok.add_le(LinExpr(a).add(b, 1), 1);
    ok.set_objective(LinExpr(a).add(b, -1).add_constant(2));
    ok.solve();
    ASSERT_EQ(ok.status_name(), "Optimal");
    EXPECT_NEAR(val(ok, a), 1, 1e-9);
    EXPECT_NEAR(val(ok, b), 0, 1e-9);
    EXPECT_NEAR(ok.objective_value().value(), 3, 1e-9);
    const std::optional<std::vector<double>> relaxed = ok.relaxation();
    ASSERT_TRUE(relaxed.has_value());
    EXPECT_NEAR((*relaxed)[0], 1, 1e-9);
}

// A solver that throws or whose process is killed or aborts (the test hook,
// read only in the process of an isolated solve): the solve ends as
// Undefined, or keeps a start that keeps every row, and says why.
TEST(MilpModel, FailureInsideTheSolverKeepsItsText) {
    struct Case {
        const char* hook;
        bool isolated;
        std::vector<double> start;
        milp::Status status;
        std::vector<double> values;
        std::string failure;
    };
    const std::string thrown = "a failure asked for by the test hook (in milp::Model::solve)";
    const std::string killed = "the solver's process was ended by signal 9 (Killed)";
    // What the solver's process wrote before it ended comes with the failure,
    // not on this process's error channel.
    const std::string aborted = "the solver's process was ended by signal 6 (Aborted): solver.cpp:1: a check inside the solver failed";
    const std::vector<Case> cases = {
        {"throw", true, {}, milp::Status::Undefined, {}, thrown},
        {"throw", true, {1, 0, 0}, milp::Status::Undefined, {}, thrown},
        {"kill", true, {}, milp::Status::Undefined, {}, killed},
        {"kill", true, {1, 0, 0}, milp::Status::IntegerFeasible, {1, 0, 0}, killed},
        {"kill", true, {1, 1, 0}, milp::Status::Undefined, {}, killed},  // the start breaks the row
        {"abort", true, {}, milp::Status::Undefined, {}, aborted},
        {"abort", true, {1, 0, 0}, milp::Status::IntegerFeasible, {1, 0, 0}, aborted},
        {"throw", false, {}, milp::Status::Optimal, {1, 0, 1}, ""},      // no hook in this process
        {"none", true, {}, milp::Status::Optimal, {1, 0, 1}, ""},
    };
    for (const Case& c : cases) {
        ::setenv("SPOTPLAN_TEST_SOLVER_FAILS", c.hook, 1);
        Model m = small_knapsack();
        SolveOptions options;
        options.isolated = c.isolated;
        options.start = c.start;
        testing::internal::CaptureStderr();
        m.solve(options);
        const std::string written = testing::internal::GetCapturedStderr();
        ::unsetenv("SPOTPLAN_TEST_SOLVER_FAILS");
        const std::string what = std::string(c.hook) + (c.isolated ? " isolated" : "") + " start " +
                                 std::to_string(c.start.size());
        if (c.isolated) {
            EXPECT_EQ(written, "") << what;
        }
        EXPECT_EQ(m.status(), c.status) << what << ": " << m.status_name();
        EXPECT_EQ(m.failure(), c.failure) << what;
        ASSERT_EQ(m.has_values(), !c.values.empty()) << what;
        for (std::size_t n = 0; n < c.values.size(); ++n) EXPECT_NEAR(val(m, Var{static_cast<int>(n)}), c.values[n], 1e-6) << what;
    }
}

// Another solve beside this one: its plan is the result only when it keeps
// every row and costs less than the solver's, its bound when it is higher;
// the bound then says whether the result is proven. The knapsack's optimum
// is a + c (-8); b alone costs -4; a + b breaks the row.
TEST(MilpModel, RivalSolveLendsItsPlanAndBound) {
    struct Case {
        const char* hook;  // how the solver's process ends ("none": as it should)
        std::vector<double> plan;
        std::optional<double> bound;
        milp::Status status;
        std::vector<double> values;
        std::optional<double> result_bound;
    };
    const std::vector<Case> cases = {
        {"none", {0, 1, 0}, {}, milp::Status::Optimal, {1, 0, 1}, {}},     // worse: the solver's stands
        {"none", {1, 1, 0}, {}, milp::Status::Optimal, {1, 0, 1}, {}},     // breaks the row
        {"none", {1, 0}, {}, milp::Status::Optimal, {1, 0, 1}, {}},        // not one value per variable
        {"kill", {0, 1, 0}, {}, milp::Status::IntegerFeasible, {0, 1, 0}, {}},
        {"kill", {0, 1, 0}, -4.1, milp::Status::Optimal, {0, 1, 0}, -4.1},  // within 5 % of its bound
        {"kill", {0, 1, 0}, -8.0, milp::Status::IntegerFeasible, {0, 1, 0}, -8.0},
        {"kill", {0.5, 1, 0}, -8.0, milp::Status::Undefined, {}, {}},      // not whole: no plan to bound
        {"kill", {}, {}, milp::Status::Undefined, {}, {}},                 // nothing came
    };
    for (const Case& c : cases) {
        ::setenv("SPOTPLAN_TEST_SOLVER_FAILS", c.hook, 1);
        Model m = small_knapsack();
        SolveOptions options;
        options.isolated = true;
        options.relative_gap = 0.05;
        int asked = 0;
        options.rival = [&] {
            ++asked;
            milp::SolveResult r;
            r.values = c.plan;
            r.stats.best_bound = c.bound;
            return r;
        };
        testing::internal::CaptureStderr();
        m.solve(options);
        testing::internal::GetCapturedStderr();
        ::unsetenv("SPOTPLAN_TEST_SOLVER_FAILS");
        const std::string what = std::string(c.hook) + " rival of " + std::to_string(c.plan.size());
        EXPECT_EQ(asked, 1) << what;
        EXPECT_EQ(m.status(), c.status) << what << ": " << m.status_name();
        ASSERT_EQ(m.has_values(), !c.values.empty()) << what;
        for (std::size_t n = 0; n < c.values.size(); ++n) EXPECT_NEAR(val(m, Var{static_cast<int>(n)}), c.values[n], 1e-6) << what;
        if (c.result_bound) {
            ASSERT_TRUE(m.stats().best_bound.has_value()) << what;
            EXPECT_NEAR(*m.stats().best_bound, *c.result_bound, 1e-9) << what;
        }
        // A failure inside the solver is still told, whichever plan stands.
        EXPECT_EQ(m.failure().empty(), std::string(c.hook) == "none") << what;
    }
}

// A solver process that is still at work past its time limit (the test
// hook has it wait for ever) is stopped: the start, if it keeps every row,
// is the result, as when the time limit ends a search.
TEST(MilpModel, SolverProcessPastItsTimeLimitIsStopped) {
    struct Case {
        std::vector<double> start;
        milp::Status status;
    };
    for (const Case& c : {Case{{1, 0, 0}, milp::Status::IntegerFeasible}, Case{{}, milp::Status::NotSolved}}) {
        ::setenv("SPOTPLAN_TEST_SOLVER_FAILS", "hang", 1);
        Model m = small_knapsack();
        SolveOptions options;
        options.isolated = true;
        options.time_limit_seconds = 0.1;
        options.start = c.start;
        m.solve(options);
        ::unsetenv("SPOTPLAN_TEST_SOLVER_FAILS");
        EXPECT_EQ(m.status(), c.status) << m.status_name();
        EXPECT_EQ(m.failure(), "");
        EXPECT_EQ(m.has_values(), !c.start.empty());
    }
}

// Work beside the caller: its values come back, a solve inside it works as
// anywhere, and work that fails or does not end gives nothing. Each join
// waits for the work's end, however long it takes, but the one on work that
// never ends.
constexpr auto kUntilItEnds = std::chrono::steady_clock::time_point::max();

TEST(MilpApartWork, HandsBackTheValuesOfWorkThatEnds) {
    const Model m = small_knapsack();
    milp::ApartWork solved([&] {
        SolveOptions options;
        options.isolated = true;  // a solve in a process of its own, from the work's own process
        return m.solve_apart(options).values;
    });
    milp::ApartWork plain([] { return std::vector<double>{1.5, -2.0, 3.25}; });
    EXPECT_EQ(plain.join(kUntilItEnds), (std::vector<double>{1.5, -2.0, 3.25}));
    EXPECT_TRUE(plain.ended());
    const std::vector<double> best = solved.join(kUntilItEnds);
    ASSERT_EQ(best.size(), 3u);
    EXPECT_NEAR(best[0], 1, 1e-6);
    EXPECT_NEAR(best[1], 0, 1e-6);
    EXPECT_NEAR(best[2], 1, 1e-6);
    EXPECT_TRUE(plain.join(kUntilItEnds).empty()) << "joined once only";
}

// A solve in a process of its own hands back its whole result: the status,
// the plan and the bound, as the same solve here.
TEST(MilpApartWork, HandsBackAWholeSolve) {
    const Model m = small_knapsack();
    SolveOptions options;
    options.isolated = true;  // the process is its own already
    milp::ApartWork apart(m, options);
    const milp::SolveResult here = m.solve_apart(SolveOptions{});
    const milp::SolveResult there = apart.join_result(kUntilItEnds);
    EXPECT_EQ(there.status, milp::Status::Optimal);
    EXPECT_EQ(there.values, here.values);
    ASSERT_TRUE(there.stats.best_bound.has_value());
    EXPECT_NEAR(*there.stats.best_bound, -8.0, 1e-6);
    EXPECT_EQ(apart.join_result(kUntilItEnds).status, milp::Status::Undefined) << "joined once only";
}

TEST(MilpApartWork, WorkThatFailsOrHangsGivesNothing) {
    milp::ApartWork throws([]() -> std::vector<double> { throw std::runtime_error("inside"); });
    milp::ApartWork ends([]() -> std::vector<double> { ::_exit(3); });
    milp::ApartWork hangs([]() -> std::vector<double> {
        for (;;) ::pause();
    });
    EXPECT_TRUE(throws.join(kUntilItEnds).empty());
    EXPECT_TRUE(ends.join(kUntilItEnds).empty());
    EXPECT_FALSE(hangs.ended());
    EXPECT_TRUE(hangs.join(std::chrono::steady_clock::now() + std::chrono::milliseconds(50)).empty());
    EXPECT_TRUE(hangs.ended());
    {
        // Destroyed before its join: the process is stopped, not left behind.
        milp::ApartWork left([]() -> std::vector<double> {
            for (;;) ::pause();
        });
    }
}

// Cores lent between processes: what is taken is gone for every process
// forked after the pool was made, until it is given back; no take goes
// below none.
TEST(MilpSpareCores, LendsCoresAcrossProcesses) {
    milp::SpareCores pool;
    EXPECT_EQ(pool.take(3), 0);
    pool.give(5);
    EXPECT_EQ(pool.take(2), 2);
    EXPECT_EQ(pool.take(0), 0);
    EXPECT_EQ(pool.spare(), 3);
    // Another process takes two and gives one back; it sends what it saw.
    milp::ApartWork other([&] {
        const int taken = pool.take(2);
        pool.give(1);
        return std::vector<double>{static_cast<double>(taken), static_cast<double>(pool.take(10))};
    });
    EXPECT_EQ(other.join(kUntilItEnds), (std::vector<double>{2.0, 2.0}));
    EXPECT_EQ(pool.spare(), 0);
    pool.give(-4);  // nothing to give
    EXPECT_EQ(pool.take(1), 0);
}

// Borrowed cores go back to the pool when the borrower ends, also when the
// work that used them throws; without a pool nothing is borrowed.
TEST(MilpSpareCores, BorrowedCoresGoBackHoweverTheWorkEnds) {
    milp::SpareCores pool;
    pool.give(3);
    {
        const milp::BorrowedCores some(&pool, 2);
        EXPECT_EQ(some.cores(), 2);
        const milp::BorrowedCores rest(&pool, 4);
        EXPECT_EQ(rest.cores(), 1);
        EXPECT_EQ(pool.spare(), 0);
    }
    EXPECT_EQ(pool.spare(), 3);
    try {
        const milp::BorrowedCores all(&pool, 3);
        EXPECT_EQ(pool.spare(), 0);
        throw std::runtime_error("the work failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(pool.spare(), 3);
    EXPECT_EQ(milp::BorrowedCores(&pool, 0).cores(), 0);
    EXPECT_EQ(milp::BorrowedCores(&pool, -2).cores(), 0);
    EXPECT_EQ(milp::BorrowedCores(nullptr, 5).cores(), 0);
    EXPECT_EQ(pool.spare(), 3);
}

}  // namespace
