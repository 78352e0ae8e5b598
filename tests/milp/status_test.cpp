#include <gtest/gtest.h>

#include "milp/status.h"

namespace {

using milp::SolverOutcome;

TEST(MilpStatus, NamesEveryOutcome) {
    struct Case {
        SolverOutcome outcome;  // status, secondary, has solution, infeasible, unbounded
        const char* name;
    };
    const Case cases[] = {
        {{0, 0, true, false, false}, "Optimal"},            // search completed
        {{0, 2, true, false, false}, "Optimal"},            // stopped on the gap
        {{0, 1, true, false, false}, "Optimal"},            // everything cut off by the incumbent
        {{1, 4, true, false, false}, "Integer Feasible"},   // time limit with an incumbent
        {{1, 3, true, false, false}, "Integer Feasible"},   // node limit with an incumbent
        {{2, -1, true, false, false}, "Integer Feasible"},  // abandoned, but holds a point
        {{0, 1, false, true, false}, "Infeasible"},
        {{0, 1, false, false, false}, "Infeasible"},  // relaxation infeasible
        {{0, 0, false, true, false}, "Infeasible"},
        {{0, 7, false, false, true}, "Unbounded"},
        {{0, 7, false, false, false}, "Unbounded"},
        {{0, 0, true, false, true}, "Unbounded"},
        {{1, 4, false, false, false}, "Not Solved"},  // time limit, nothing found
        {{1, 6, false, false, false}, "Not Solved"},
        {{5, 5, false, false, false}, "Not Solved"},  // user event
        {{2, -1, false, false, false}, "Undefined"},  // numerical trouble
        {{-1, -1, false, false, false}, "Undefined"}, // never ran
        {{0, 0, false, false, false}, "Undefined"},   // finished, yet no point and no proof
    };
    for (const Case& c : cases) {
        const SolverOutcome& o = c.outcome;
        EXPECT_EQ(milp::status_name_for(o), c.name)
            << o.status << "/" << o.secondary_status << " solution=" << o.has_solution
            << " infeasible=" << o.proven_infeasible << " unbounded=" << o.continuous_unbounded;
    }
}

}  // namespace
