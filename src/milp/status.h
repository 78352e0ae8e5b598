// How a solve ended, and how a CBC outcome is named. Kept apart from the
// solve so that every combination can be checked without running the solver.
#pragma once

#include <string>

namespace milp {

// How a solve ended.
enum class Status {
    NotSolved,        // stopped (time limit) without an integer solution; also the status before a solve
    Optimal,          // an integer solution, proven optimal within the gap
    IntegerFeasible,  // an integer solution, the search stopped early (time limit)
    Infeasible,       // proven to have no solution
    Unbounded,        // the objective has no lower bound
    Undefined,        // anything else (numerical trouble, a solver failure)
};

// "Not Solved", "Optimal", "Integer Feasible", "Infeasible", "Unbounded" or
// "Undefined".
std::string status_name(Status status);

// Whether the solve returned an integer solution: Optimal and Integer
// Feasible count as success, every other status does not.
constexpr bool is_success(Status status) {
    return status == Status::Optimal || status == Status::IntegerFeasible;
}

// What CbcModel reports after a run.
struct SolverOutcome {
    int status = -1;            // CbcModel::status(): -1 not run, 0 finished, 1 stopped on a limit, 2 abandoned, 5 user event
    int secondary_status = -1;  // CbcModel::secondaryStatus(): 0 done, 1 relaxation infeasible or cut off, 2 gap, 3 nodes, 4 time, 5 event, 6 solutions, 7 relaxation unbounded, 8 iterations
    bool has_solution = false;  // an integer solution exists (bestSolution() non-null)
    bool proven_infeasible = false;
    bool continuous_unbounded = false;
};

Status status_for(const SolverOutcome& outcome);

}  // namespace milp
