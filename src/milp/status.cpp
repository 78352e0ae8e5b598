#include "milp/status.h"

namespace milp {

std::string status_name_for(const SolverOutcome& o) {
    // An unbounded relaxation makes any integer point meaningless as an optimum.
    if (o.continuous_unbounded || (!o.has_solution && o.secondary_status == 7)) return "Unbounded";
    if (o.has_solution) {
        // A finished search (completed, stopped on the gap, or every node cut
        // off by the incumbent) proves the incumbent within the gap.
        if (o.status == 0) return "Optimal";
        return "Integer Feasible";
    }
    if (o.proven_infeasible || (o.status == 0 && o.secondary_status == 1)) return "Infeasible";
    if (o.status == 1 || o.status == 5) return "Not Solved";
    return "Undefined";
}

}  // namespace milp
