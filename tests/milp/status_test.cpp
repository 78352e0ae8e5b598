#include <gtest/gtest.h>

#include "milp/status.h"

namespace {

using milp::SolverOutcome;
using milp::Status;

TEST(MilpStatus, NamesEveryOutcome) {
    struct Case {
        SolverOutcome outcome;  // status, secondary, has solution, infeasible, unbounded
        Status status;
    };
    const Case cases[] = {
        {{0, 0, true, false, false}, Status::Optimal},           // search completed
        {{0, 2, true, false, false}, Status::Optimal},           // stopped on the gap
        {{0, 1, true, false, false}, Status::Optimal},           // everything cut off by the incumbent
        {{1, 4, true, false, false}, Status::IntegerFeasible},   // time limit with an incumbent
        {{1, 3, true, false, false}, Status::IntegerFeasible},   // node limit with an incumbent
        {{2, -1, true, false, false}, Status::IntegerFeasible},  // abandoned, but holds a point
        {{0, 1, false, true, false}, Status::Infeasible},
        {{0, 1, false, false, false}, Status::Infeasible},  // relaxation infeasible
        {{0, 0, false, true, false}, Status::Infeasible},
        {{0, 7, false, false, true}, Status::Unbounded},
        {{0, 7, false, false, false}, Status::Unbounded},
        {{0, 0, true, false, true}, Status::Unbounded},
        {{1, 4, false, false, false}, Status::NotSolved},  // time limit, nothing found
        {{1, 6, false, false, false}, Status::NotSolved},
        {{5, 5, false, false, false}, Status::NotSolved},  // user event
        {{2, -1, false, false, false}, Status::Undefined},  // numerical trouble
        {{-1, -1, false, false, false}, Status::Undefined}, // never ran
        {{0, 0, false, false, false}, Status::Undefined},   // finished, yet no point and no proof
    };
    for (const Case& c : cases) {
        const SolverOutcome& o = c.outcome;
        EXPECT_EQ(milp::status_for(o), c.status)
            << o.status << "/" << o.secondary_status << " solution=" << o.has_solution
            << " infeasible=" << o.proven_infeasible << " unbounded=" << o.continuous_unbounded;
    }
}

// The names the results log shows, and the two that count as success.
TEST(MilpStatus, NameAndSuccessOfEachStatus) {
    struct Case {
        Status status;
        const char* name;
        bool success;
    };
    const Case cases[] = {
        {Status::Optimal, "Optimal", true},
        {Status::IntegerFeasible, "Integer Feasible", true},
        {Status::Infeasible, "Infeasible", false},
        {Status::Unbounded, "Unbounded", false},
        {Status::NotSolved, "Not Solved", false},
        {Status::Undefined, "Undefined", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(milp::status_name(c.status), c.name);
        EXPECT_EQ(milp::is_success(c.status), c.success) << c.name;
    }
}

}  // namespace
