// How a CBC outcome is named. Kept apart from the solve so that every
// combination can be checked without running the solver.
#pragma once

#include <string>

namespace milp {

// What CbcModel reports after a run.
struct SolverOutcome {
    int status = -1;            // CbcModel::status(): -1 not run, 0 finished, 1 stopped on a limit, 2 abandoned, 5 user event
    int secondary_status = -1;  // CbcModel::secondaryStatus(): 0 done, 1 relaxation infeasible or cut off, 2 gap, 3 nodes, 4 time, 5 event, 6 solutions, 7 relaxation unbounded, 8 iterations
    bool has_solution = false;  // an integer solution exists (bestSolution() non-null)
    bool proven_infeasible = false;
    bool continuous_unbounded = false;
};

// "Optimal", "Integer Feasible", "Infeasible", "Unbounded", "Not Solved" or
// "Undefined".
std::string status_name_for(const SolverOutcome& outcome);

}  // namespace milp
