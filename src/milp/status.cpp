#include "milp/status.h"

namespace milp {

std::string status_name(Status status) {
    switch (status) {
    case Status::NotSolved: return "Not Solved";
    case Status::Optimal: return "Optimal";
    case Status::IntegerFeasible: return "Integer Feasible";
    case Status::Infeasible: return "Infeasible";
    case Status::Unbounded: return "Unbounded";
    case Status::Undefined: break;
    }
    return "Undefined";
}

Status status_for(const SolverOutcome& o) {
    // An unbounded relaxation makes any integer point meaningless as an optimum.
    if (o.continuous_unbounded || (!o.has_solution && o.secondary_status == 7)) return Status::Unbounded;
    if (o.has_solution) {
        // A finished search (completed, stopped on the gap, or every node cut
        // off by the incumbent) proves the incumbent within the gap.
        if (o.status == 0) return Status::Optimal;
        return Status::IntegerFeasible;
    }
    if (o.proven_infeasible || (o.status == 0 && o.secondary_status == 1)) return Status::Infeasible;
    if (o.status == 1 || o.status == 5) return Status::NotSolved;
    return Status::Undefined;
}

}  // namespace milp
