#include "milp/milp.h"

#include <CbcModel.hpp>
#include <CbcSolver.hpp>
#include <CoinError.hpp>
#include <CoinMessageHandler.hpp>
#include <CoinPackedMatrix.hpp>
#include <OsiClpSolverInterface.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>
#include <string>

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "milp/status.h"

namespace milp {

LinExpr& LinExpr::add(const LinExpr& other, double factor) {
    // Index loop: `other` may be this expression itself.
    const std::size_t n = other.terms_.size();
    terms_.reserve(terms_.size() + n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto [index, coef] = other.terms_[i];
        terms_.emplace_back(index, coef * factor);
    }
    constant_ += other.constant_ * factor;
    return *this;
}

Model::Model(std::string name) : name_(std::move(name)) {}

namespace {

// Text of a number for a misuse message.
std::string number_text(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

}  // namespace

Var Model::add_var(std::string name, VarType type, double lower, double upper) {
    relaxed_basis_.clear();
    if (std::isnan(lower) || std::isnan(upper) || lower == kInf || upper == -kInf || lower > upper) {
        throw ModelError("model " + name_ + ": variable " + name + " has the bounds " + number_text(lower) +
                         " to " + number_text(upper));
    }
    if (type == VarType::Binary) {
        lower = std::max(lower, 0.0);
        upper = std::min(upper, 1.0);
        if (lower > upper) {
            throw ModelError("model " + name_ + ": binary variable " + name + " has no value within its bounds");
        }
    }
    var_names_.push_back(std::move(name));
    var_types_.push_back(type);
    col_lower_.push_back(lower);
    col_upper_.push_back(upper);
    return Var{static_cast<int>(var_names_.size() - 1)};
}

void Model::reserve(std::size_t vars, std::size_t rows, std::size_t terms) {
    var_names_.reserve(vars);
    var_types_.reserve(vars);
    col_lower_.reserve(vars);
    col_upper_.reserve(vars);
    row_starts_.reserve(rows + 1);
    row_lower_.reserve(rows);
    row_upper_.reserve(rows);
    row_cols_.reserve(terms);
    row_vals_.reserve(terms);
}

void Model::check_var(Var v, const char* what) const {
    if (v.index < 0 || static_cast<std::size_t>(v.index) >= var_names_.size()) {
        throw ModelError("model " + name_ + ": " + what + " uses variable index " + std::to_string(v.index) +
                         ", which is not a variable of this model");
    }
}

void Model::set_bounds(Var v, double lower, double upper) {
    relaxed_basis_.clear();
    check_var(v, "set_bounds");
    const auto i = static_cast<std::size_t>(v.index);
    if (std::isnan(lower) || std::isnan(upper) || lower == kInf || upper == -kInf || lower > upper) {
        throw ModelError("model " + name_ + ": variable " + var_names_[i] + " gets the bounds " +
                         number_text(lower) + " to " + number_text(upper));
    }
    if (var_types_[i] == VarType::Binary) {
        lower = std::max(lower, 0.0);
        upper = std::min(upper, 1.0);
        if (lower > upper) {
            throw ModelError("model " + name_ + ": binary variable " + var_names_[i] + " has no value within its bounds");
        }
    }
    col_lower_[i] = lower;
    col_upper_[i] = upper;
}

void Model::merge_terms(const LinExpr& lhs, const LinExpr& rhs, const char* what, std::vector<int>& cols,
                        std::vector<double>& vals) {
    const std::size_t n = var_names_.size();
    if (merge_stamp_.size() < n) {
        merge_stamp_.resize(n, 0);
        merge_coef_.resize(n, 0.0);
    }
    if (++merge_round_ == 0) {  // wrapped: clear the stamps once
        std::fill(merge_stamp_.begin(), merge_stamp_.end(), 0);
        merge_round_ = 1;
    }
    const std::size_t first = cols.size();
    const auto take = [&](const LinExpr& e, double factor) {
        for (const auto& [index, coef] : e.terms()) {
            if (index < 0 || static_cast<std::size_t>(index) >= n) check_var(Var{index}, what);
            if (!std::isfinite(coef)) {
                throw ModelError("model " + name_ + ": " + what + " gives variable " +
                                 var_names_[static_cast<std::size_t>(index)] + " the coefficient " +
                                 number_text(coef));
            }
            const auto i = static_cast<std::size_t>(index);
            if (merge_stamp_[i] != merge_round_) {
                merge_stamp_[i] = merge_round_;
                merge_coef_[i] = 0.0;
                cols.push_back(index);
            }
            merge_coef_[i] += factor * coef;
        }
    };
    take(lhs, 1.0);
    take(rhs, -1.0);
    // Keep the order of first appearance and drop terms that cancelled out.
    std::size_t out = first;
    for (std::size_t k = first; k < cols.size(); ++k) {
        const double c = merge_coef_[static_cast<std::size_t>(cols[k])];
        if (c != 0.0) {
            cols[out] = cols[k];
            vals.push_back(c);
            ++out;
        }
    }
    cols.resize(out);
}

void Model::add_constraint(const LinExpr& lhs, Sense sense, const LinExpr& rhs) {
    relaxed_basis_.clear();
    // (lhs - rhs) sense 0, i.e. sum of coefficients sense rhs.constant - lhs.constant.
    const double bound = rhs.constant() - lhs.constant();
    if (!std::isfinite(bound)) {
        throw ModelError("model " + name_ + ": constraint " + std::to_string(row_lower_.size()) +
                         " has the constant " + number_text(bound));
    }
    const std::size_t mark_cols = row_cols_.size();
    const std::size_t mark_vals = row_vals_.size();
    try {
        merge_terms(lhs, rhs, "a constraint", row_cols_, row_vals_);
    } catch (...) {
        row_cols_.resize(mark_cols);
        row_vals_.resize(mark_vals);
        throw;
    }
    if (row_cols_.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        row_cols_.resize(mark_cols);
        row_vals_.resize(mark_vals);
        throw ModelError("model " + name_ + ": too many constraint terms for the solver");
    }
    row_starts_.push_back(static_cast<int>(row_cols_.size()));
    switch (sense) {
    case Sense::LessEqual:
        row_lower_.push_back(-kInf);
        row_upper_.push_back(bound);
        break;
    case Sense::GreaterEqual:
        row_lower_.push_back(bound);
        row_upper_.push_back(kInf);
        break;
    case Sense::Equal:
        row_lower_.push_back(bound);
        row_upper_.push_back(bound);
        break;
    }
}

void Model::set_objective(const LinExpr& objective, std::string name) {
    relaxed_basis_.clear();
    for (const auto& [index, coef] : objective.terms()) {
        check_var(Var{index}, "the objective");
        if (!std::isfinite(coef)) {
            throw ModelError("model " + name_ + ": the objective gives variable " +
                             var_names_[static_cast<std::size_t>(index)] + " the coefficient " + number_text(coef));
        }
    }
    if (!std::isfinite(objective.constant())) {
        throw ModelError("model " + name_ + ": the objective has the constant " + number_text(objective.constant()));
    }
    objective_ = objective;
    objective_name_ = std::move(name);
}

std::optional<double> Model::value(Var v) const {
    check_var(v, "value");
    if (values_.empty()) return std::nullopt;
    return values_[static_cast<std::size_t>(v.index)];
}

std::optional<double> Model::value(const LinExpr& e) const {
    double sum = e.constant();
    if (e.terms().empty()) return sum;
    for (const auto& [index, coef] : e.terms()) check_var(Var{index}, "value");
    if (values_.empty()) return std::nullopt;
    for (const auto& [index, coef] : e.terms()) sum += coef * values_[static_cast<std::size_t>(index)];
    return sum;
}

double Model::violation(const std::vector<double>& values) const {
    const std::size_t ncols = var_names_.size();
    if (values.size() != ncols) {
        throw ModelError("model " + name_ + ": " + std::to_string(values.size()) + " values for " +
                         std::to_string(ncols) + " variables");
    }
    double worst = 0.0;
    const auto note = [&](double amount) {
        if (std::isnan(amount)) amount = kInf;
        worst = std::max(worst, amount);
    };
    for (std::size_t j = 0; j < ncols; ++j) {
        const double v = values[j];
        note(col_lower_[j] - v);
        note(v - col_upper_[j]);
        if (var_types_[j] != VarType::Continuous) note(std::fabs(v - std::nearbyint(v)));
    }
    for (std::size_t r = 0; r < row_lower_.size(); ++r) {
        double activity = 0.0;
        for (int p = row_starts_[r]; p < row_starts_[r + 1]; ++p)
            activity += row_vals_[static_cast<std::size_t>(p)] * values[static_cast<std::size_t>(row_cols_[static_cast<std::size_t>(p)])];
        note(row_lower_[r] - activity);
        note(activity - row_upper_[r]);
    }
    return worst;
}

double Model::objective_at(const std::vector<double>& values) const {
    if (values.size() != var_names_.size()) {
        throw ModelError("model " + name_ + ": " + std::to_string(values.size()) + " values for " +
                         std::to_string(var_names_.size()) + " variables");
    }
    double sum = objective_.constant();
    for (const auto& [index, coef] : objective_.terms()) sum += coef * values[static_cast<std::size_t>(index)];
    return sum;
}

namespace {

// The solver's number for "no bound".
double solver_bound(double x, double infinity) {
    if (x == kInf) return infinity;
    if (x == -kInf) return -infinity;
    return x;
}

void silence(CoinMessageHandler* handler) {
    if (handler != nullptr) handler->setLogLevel(0);
}

// How far a row without free variables may miss its bounds and still hold.
double row_slack(double bound) { return 1e-6 * (1.0 + std::fabs(bound)); }

// Problems of at least this many columns have their first relaxation
// solved under the time limit before the search.
constexpr std::size_t kTimedRelaxationColumns = 20000;
// Below this many seconds such a relaxation is not tried at all.
constexpr double kShortestRelaxationSeconds = 2.0;

// CBC's statuses of a basis: 1 basic, 3 at the lower bound.
constexpr int kBasic = 1;
constexpr int kAtLower = 3;

// Runs a relaxation's solve: a failure inside the solver gives no result,
// as a relaxation that did not end does; running out of memory stays an
// error.
template <class Solve>
auto unless_solver_fails(Solve&& solve) -> decltype(solve()) {
    try {
        return solve();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    } catch (const CoinError&) {
        return std::nullopt;
    }
}

}  // namespace

struct Model::Reduced {
    std::vector<int> cols;          // reduced column -> model column
    std::vector<int> where;         // model column -> reduced column, -1 when fixed
    std::vector<double> fixed;      // model column -> its value when fixed
    std::vector<int> rows;          // reduced row -> model row
    std::vector<int> starts{0};     // rows in compressed sparse form
    std::vector<int> index;
    std::vector<double> value;
    std::vector<double> col_lo, col_up, obj, row_lo, row_up;
    double obj_constant = 0.0;      // the fixed variables' share of the objective
    // A fixed value breaks its bounds or a row that keeps no free variable:
    // the problem has no solution.
    bool contradiction = false;

    std::vector<double> expand(const double* x) const {
        std::vector<double> full = fixed;
        for (std::size_t c = 0; c < cols.size(); ++c) full[static_cast<std::size_t>(cols[c])] = x[c];
        return full;
    }
};

std::vector<double> Model::dense_objective() const {
    std::vector<double> obj(var_names_.size(), 0.0);
    for (const auto& [index, coef] : objective_.terms()) obj[static_cast<std::size_t>(index)] += coef;
    return obj;
}

Model::Reduced Model::reduce(const std::vector<double>& held) const {
    const std::size_t ncols = var_names_.size();
    const std::size_t nrows = row_lower_.size();
    const std::vector<double> obj = dense_objective();
    Reduced r;
    r.where.assign(ncols, -1);
    r.fixed.assign(ncols, 0.0);
    r.obj_constant = objective_.constant();
    for (std::size_t j = 0; j < ncols; ++j) {
        double lo = col_lower_[j], up = col_upper_[j];
        if (!held.empty() && !std::isnan(held[j])) {
            double v = held[j];
            if (var_types_[j] != VarType::Continuous) v = std::nearbyint(v);
            if (v < lo - row_slack(lo) || v > up + row_slack(up)) r.contradiction = true;
            lo = up = std::clamp(v, lo, up);
        }
        if (lo == up) {
            r.fixed[j] = lo;
            r.obj_constant += obj[j] * lo;
            continue;
        }
        r.where[j] = static_cast<int>(r.cols.size());
        r.cols.push_back(static_cast<int>(j));
        r.col_lo.push_back(lo);
        r.col_up.push_back(up);
        r.obj.push_back(obj[j]);
    }
    r.index.reserve(row_cols_.size());
    r.value.reserve(row_cols_.size());
    for (std::size_t row = 0; row < nrows; ++row) {
        double constant = 0.0;
        const std::size_t mark = r.index.size();
        for (int p = row_starts_[row]; p < row_starts_[row + 1]; ++p) {
            const auto c = static_cast<std::size_t>(row_cols_[static_cast<std::size_t>(p)]);
            const double a = row_vals_[static_cast<std::size_t>(p)];
            if (r.where[c] < 0) {
                constant += a * r.fixed[c];
            } else {
                r.index.push_back(r.where[c]);
                r.value.push_back(a);
            }
        }
        const double lo = row_lower_[row], up = row_upper_[row];
        if (r.index.size() == mark) {
            if (constant < lo - row_slack(lo) || constant > up + row_slack(up)) r.contradiction = true;
            continue;
        }
        r.rows.push_back(static_cast<int>(row));
        r.starts.push_back(static_cast<int>(r.index.size()));
        r.row_lo.push_back(lo - constant);
        r.row_up.push_back(up - constant);
    }
    return r;
}

void Model::load(OsiClpSolverInterface& solver, const Reduced& r, bool quiet) const {
    const std::size_t ncols = r.cols.size();
    const std::size_t nrows = r.rows.size();
    const double inf = solver.getInfinity();
    std::vector<double> col_lo(ncols), col_up(ncols), row_lo(nrows), row_up(nrows);
    for (std::size_t j = 0; j < ncols; ++j) {
        col_lo[j] = solver_bound(r.col_lo[j], inf);
        col_up[j] = solver_bound(r.col_up[j], inf);
    }
    for (std::size_t q = 0; q < nrows; ++q) {
        row_lo[q] = solver_bound(r.row_lo[q], inf);
        row_up[q] = solver_bound(r.row_up[q], inf);
    }
    std::vector<int> lengths(nrows);
    for (std::size_t q = 0; q < nrows; ++q) lengths[q] = r.starts[q + 1] - r.starts[q];
    const CoinPackedMatrix matrix(false, static_cast<int>(ncols), static_cast<int>(nrows),
                                  static_cast<CoinBigIndex>(r.value.size()), r.value.data(), r.index.data(),
                                  r.starts.data(), lengths.data());
    if (quiet) silence(solver.messageHandler());
    solver.loadProblem(matrix, col_lo.data(), col_up.data(), r.obj.data(), row_lo.data(), row_up.data());
    std::vector<int> integers;
    for (std::size_t j = 0; j < ncols; ++j) {
        if (var_types_[static_cast<std::size_t>(r.cols[j])] != VarType::Continuous) integers.push_back(static_cast<int>(j));
    }
    if (!integers.empty()) solver.setInteger(integers.data(), static_cast<int>(integers.size()));
    solver.setStrParam(OsiProbName, name_);
    solver.setObjName(objective_name_);
}

void Model::solve_relaxation(OsiClpSolverInterface& solver, const Reduced& r, double seconds) const {
    load(solver, r, true);
    solver.setHintParam(OsiDoReducePrint, true, OsiHintTry);
    solver.setHintParam(OsiDoPresolveInInitial, true, OsiHintDo);
    solver.setHintParam(OsiDoDualInInitial, true, OsiHintDo);
    if (std::isfinite(seconds)) solver.getModelPtr()->setMaximumWallSeconds(std::max(0.01, seconds));
    solver.initialSolve();
}

std::optional<std::vector<double>> Model::relaxation(double seconds) const {
    const std::size_t ncols = var_names_.size();
    if (ncols == 0) return std::vector<double>{};
    return unless_solver_fails([&]() -> std::optional<std::vector<double>> {
        const Reduced r = reduce({});
        if (r.contradiction) return std::nullopt;
        if (r.cols.empty()) return r.fixed;
        OsiClpSolverInterface solver;
        solve_relaxation(solver, r, seconds);
        if (!solver.isProvenOptimal()) return std::nullopt;
        // Kept for the solve, whose first relaxation then starts at the optimum.
        std::vector<int> cstat(r.cols.size()), rstat(r.rows.size());
        solver.getBasisStatus(cstat.data(), rstat.data());
        relaxed_basis_.assign(ncols + row_lower_.size(), kBasic);
        for (std::size_t j = 0; j < ncols; ++j) relaxed_basis_[j] = kAtLower;
        for (std::size_t c = 0; c < r.cols.size(); ++c) relaxed_basis_[static_cast<std::size_t>(r.cols[c])] = cstat[c];
        for (std::size_t q = 0; q < r.rows.size(); ++q)
            relaxed_basis_[ncols + static_cast<std::size_t>(r.rows[q])] = rstat[q];
        return r.expand(solver.getColSolution());
    });
}

Model Model::with_whole_sums(const std::vector<LinExpr>& whole) const {
    Model out = *this;
    std::fill(out.var_types_.begin(), out.var_types_.end(), VarType::Continuous);
    for (std::size_t s = 0; s < whole.size(); ++s) {
        // The sum's range from its variables' bounds, so that the solver
        // branches within it.
        double lower = whole[s].constant(), upper = whole[s].constant();
        for (const auto& [index, coef] : whole[s].terms()) {
            if (index < 0 || static_cast<std::size_t>(index) >= var_names_.size())
                throw ModelError("model " + name_ + ": a whole sum holds a variable of another model");
            const double lo = col_lower_[static_cast<std::size_t>(index)], hi = col_upper_[static_cast<std::size_t>(index)];
            lower += coef >= 0 ? coef * lo : coef * hi;
            upper += coef >= 0 ? coef * hi : coef * lo;
        }
        if (std::isnan(lower)) lower = -kInf;
        if (std::isnan(upper)) upper = kInf;
        const Var n = out.add_var("whole_" + std::to_string(s), VarType::Integer, std::ceil(lower - 1e-9),
                                  std::floor(upper + 1e-9));
        out.add_eq(whole[s], LinExpr(n));
    }
    return out;
}

std::optional<double> Model::relaxation_bound(double seconds) const {
    return unless_solver_fails([&]() -> std::optional<double> {
        const Reduced r = reduce({});
        if (r.contradiction) return std::numeric_limits<double>::infinity();
        if (r.cols.empty()) return objective_at(r.fixed);
        OsiClpSolverInterface solver;
        solve_relaxation(solver, r, seconds);
        if (solver.isProvenPrimalInfeasible()) return std::numeric_limits<double>::infinity();
        if (!solver.isProvenOptimal()) return std::nullopt;
        return objective_at(r.expand(solver.getColSolution()));
    });
}

void Model::solve(const SolveOptions& options) {
    SolveResult r = solve_apart(options);
    status_ = r.status;
    values_ = std::move(r.values);
    stats_ = r.stats;
    failure_ = std::move(r.failure);
}

void Model::set_gap(SolveResult& result) const {
    if (!result.stats.best_bound || result.values.empty()) return;
    const double objective = objective_at(result.values);
    result.stats.gap = std::max(0.0, objective - *result.stats.best_bound) / std::max(std::fabs(objective), 1e-10);
}

void Model::take_known_bound(const SolveOptions& options, SolveResult& result) const {
    if (result.values.empty() || (!options.known_bound && !options.proven_gap)) return;
    if (options.known_bound && std::isfinite(*options.known_bound) &&
        (!result.stats.best_bound || *result.stats.best_bound < *options.known_bound))
        result.stats.best_bound = *options.known_bound;
    if (result.status != Status::IntegerFeasible || !result.stats.best_bound) return;
    // A search cut short whose solution the bound already proves.
    const double objective = objective_at(result.values);
    const double gap = std::max(0.0, objective - *result.stats.best_bound) / std::max(std::fabs(objective), 1e-10);
    if (gap <= options.proven_gap.value_or(options.relative_gap)) result.status = Status::Optimal;
}

void Model::take_rival(const SolveOptions& options, SolveResult& result) const {
    if (!options.rival) return;
    SolveResult rival = options.rival();
    // Both searched the same model: the higher bound holds for every plan.
    // (One that says no plan exists is not taken over a plan in hand.)
    const std::optional<double> bound = rival.stats.best_bound;
    const bool higher = bound && std::isfinite(*bound) &&
                        (!result.stats.best_bound || *result.stats.best_bound < *bound);
    const bool better = rival.values.size() == var_names_.size() && violation(rival.values) <= 1e-6 &&
                        (result.values.empty() || objective_at(rival.values) < objective_at(result.values));
    if (!higher && !better) return;
    if (better) {
        // A plan that keeps every row: whatever the solver ended with, there is one.
        if (result.status == Status::Infeasible) result.stats.best_bound.reset();
        if (result.status != Status::Optimal) result.status = Status::IntegerFeasible;
        result.values = std::move(rival.values);
    }
    if (higher && !result.values.empty()) result.stats.best_bound = bound;
    take_known_bound(options, result);
    set_gap(result);
    if (result.status == Status::IntegerFeasible && result.stats.gap &&
        *result.stats.gap <= options.proven_gap.value_or(options.relative_gap))
        result.status = Status::Optimal;
}

void Model::keep_start(const SolveOptions& options, SolveResult& result) const {
    // A start that keeps every bound and row is an integer solution the
    // search did not get past.
    if (!options.start.empty() && violation(options.start) <= 1e-6) {
        result.status = Status::IntegerFeasible;
        result.values = options.start;
    } else {
        result.status = Status::NotSolved;
        result.values.clear();
    }
}

void Model::check(const SolveOptions& options) const {
    const std::size_t ncols = var_names_.size();
    if (!options.start.empty() && options.start.size() != ncols) {
        throw ModelError("model " + name_ + ": the start solution has " + std::to_string(options.start.size()) +
                         " values for " + std::to_string(ncols) + " variables");
    }
    if (!options.fixed.empty() && options.fixed.size() != ncols) {
        throw ModelError("model " + name_ + ": " + std::to_string(options.fixed.size()) + " held values for " +
                         std::to_string(ncols) + " variables");
    }
    if (std::isnan(options.time_limit_seconds) || std::isnan(options.relative_gap)) {
        throw ModelError("model " + name_ + ": the time limit or the gap is not a number");
    }
}

namespace {

// Set only in the process of an isolated solve, from the test hook there
// (see solve_apart): the solver of that process then throws.
bool g_solver_throws_for_test = false;

std::string failure_text(const CoinError& e) {
    std::string where = e.className();
    if (!e.methodName().empty()) where += (where.empty() ? "" : "::") + e.methodName();
    return e.message() + (where.empty() ? std::string() : " (in " + where + ")");
}

}  // namespace

namespace {

void quiet(CbcModel& model) {
    model.setLogLevel(0);
    silence(model.messageHandler());
    silence(model.solver()->messageHandler());
}

// CBC's command line for a search under `options`, the relaxation having
// taken `lp_seconds` of the limit.
std::vector<std::string> cbc_arguments(const SolveOptions& options, bool with_start, double lp_seconds,
                                       double obj_constant) {
    std::vector<std::string> a{"spotplan"};
    if (options.quiet) a.insert(a.end(), {"-log", "0", "-slog", "0"});
    if (std::isfinite(options.time_limit_seconds))
        a.insert(a.end(), {"-seconds", std::to_string(std::max(0.0, options.time_limit_seconds - lp_seconds))});
    a.insert(a.end(), {"-ratioGap", std::to_string(std::max(0.0, options.relative_gap)), "-timeMode", "elapsed"});
    // 100 + n: n threads with a repeatable search.
    if (options.threads > 1) a.insert(a.end(), {"-threads", std::to_string(100 + options.threads)});
    if (!options.preprocess.value_or(!with_start)) a.insert(a.end(), {"-preprocess", "off"});
    if (options.cutoff) a.insert(a.end(), {"-cutoff", std::to_string(*options.cutoff - obj_constant)});
    if (options.absolute_gap)
        a.insert(a.end(), {"-allowableGap", std::to_string(std::max(0.0, *options.absolute_gap))});
    if (options.max_nodes) a.insert(a.end(), {"-maxNodes", std::to_string(std::max(0L, *options.max_nodes))});
    if (!options.cuts) a.insert(a.end(), {"-cuts", "off"});
    if (!options.heuristics) a.insert(a.end(), {"-heuristics", "off"});
    if (options.trust_pseudo_costs_at_once) a.insert(a.end(), {"-trustPseudoCosts", "0"});
    a.insert(a.end(), {"-solve", "-quit"});
    return a;
}

}  // namespace

bool Model::ready_relaxation(OsiClpSolverInterface& solver, const Reduced& r, const SolveOptions& options) const {
    const std::size_t ncols = var_names_.size();
    const std::size_t nrows = row_lower_.size();
    // The relaxation's basis fits when no variable is held for this solve.
    if (options.fixed.empty() && relaxed_basis_.size() == ncols + nrows) {
        std::vector<int> cstat(r.cols.size()), rstat(r.rows.size());
        for (std::size_t c = 0; c < r.cols.size(); ++c) cstat[c] = relaxed_basis_[static_cast<std::size_t>(r.cols[c])];
        for (std::size_t q = 0; q < r.rows.size(); ++q)
            rstat[q] = relaxed_basis_[ncols + static_cast<std::size_t>(r.rows[q])];
        solver.setBasisStatus(cstat.data(), rstat.data());
        return true;
    }
    if (!std::isfinite(options.time_limit_seconds) || r.cols.size() < kTimedRelaxationColumns) return true;
    // The solver's first relaxation would not heed the time limit, and one
    // this large may outlast it: solve it here under the limit, and let the
    // search start from it. With too little time it is not tried at all.
    if (options.time_limit_seconds < kShortestRelaxationSeconds) return false;
    solver.setHintParam(OsiDoReducePrint, true, OsiHintTry);
    solver.getModelPtr()->setMaximumWallSeconds(std::max(0.01, options.time_limit_seconds));
    solver.initialSolve();
    solver.getModelPtr()->setMaximumWallSeconds(-1.0);
    return solver.isProvenOptimal() || solver.isProvenPrimalInfeasible() || solver.isProvenDualInfeasible();
}

bool Model::give_start(CbcModel& model, const Reduced& r, const SolveOptions& options) const {
    if (options.start.empty()) return false;
    std::vector<double> start(r.cols.size());
    double start_obj = r.obj_constant;
    for (std::size_t c = 0; c < r.cols.size(); ++c) {
        start[c] = options.start[static_cast<std::size_t>(r.cols[c])];
        start_obj += r.obj[c] * start[c];
    }
    // The start must agree with the values held and fixed; CBC checks the
    // rest and drops a start that breaks a bound, row or integrality.
    for (std::size_t j = 0; j < var_names_.size(); ++j)
        if (r.where[j] < 0 && std::fabs(options.start[j] - r.fixed[j]) > 1e-9) return false;
    model.setBestSolution(start.data(), static_cast<int>(start.size()), start_obj, true);
    return model.bestSolution() != nullptr;
}

void Model::read_outcome(const CbcModel& model, const Reduced& r, SolveResult& result) {
    SolverOutcome outcome;
    outcome.status = model.status();
    outcome.secondary_status = model.secondaryStatus();
    outcome.has_solution = model.bestSolution() != nullptr;
    outcome.proven_infeasible = model.isProvenInfeasible();
    outcome.continuous_unbounded = model.isContinuousUnbounded();
    result.status = status_for(outcome);

    if (outcome.has_solution && model.getNumCols() == static_cast<int>(r.cols.size())) {
        result.values = r.expand(model.bestSolution());
    } else if (outcome.has_solution) {
        // A solution of some other problem: not ours to read.
        result.status = Status::Undefined;
        result.failure = "the solver returned a solution of " + std::to_string(model.getNumCols()) +
                         " variables for a problem of " + std::to_string(r.cols.size());
    }
    if (is_success(result.status) || result.status == Status::NotSolved) {
        const double bound = model.getBestPossibleObjValue();
        if (std::isfinite(bound) && std::fabs(bound) < 1e30) result.stats.best_bound = bound + r.obj_constant;
    }
}

SolveResult Model::solve_here(const SolveOptions& options) const {
    check(options);
    SolveResult result;
    const auto started = std::chrono::steady_clock::now();
    auto finish = [&] {
        take_known_bound(options, result);
        set_gap(result);
        result.stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return result;
    };

    const Reduced r = reduce(options.fixed);
    if (r.contradiction) {
        result.status = Status::Infeasible;
        return finish();
    }
    if (r.cols.empty()) {
        // Nothing left to decide, and every row holds: CBC is not needed.
        result.status = Status::Optimal;
        result.values = r.fixed;
        result.stats.best_bound = objective_at(result.values);
        return finish();
    }

    try {
        if (g_solver_throws_for_test) throw CoinError("a failure asked for by the test hook", "solve", "milp::Model");
        OsiClpSolverInterface solver;
        load(solver, r, options.quiet);
        if (!ready_relaxation(solver, r, options)) {
            keep_start(options, result);
            return finish();
        }
        const double lp_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

        CbcModel model(solver);
        if (options.quiet) quiet(model);
        const bool with_start = give_start(model, r, options);

        CbcSolverUsefulData data;
        CbcMain0(model, data);
        data.useSignalHandler_ = false;
        if (options.quiet) {
            data.noPrinting_ = true;
            quiet(model);
        }
        const std::vector<std::string> args = cbc_arguments(options, with_start, lp_seconds, r.obj_constant);
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        auto no_callback = [](CbcModel*, int) { return 0; };
        CbcMain1(static_cast<int>(argv.size()), argv.data(), model, no_callback, data);
        read_outcome(model, r, result);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const CoinError& e) {
        result.status = Status::Undefined;
        result.values.clear();
        result.failure = failure_text(e);
    } catch (const std::exception& e) {
        result.status = Status::Undefined;
        result.values.clear();
        result.failure = e.what();
    }
    return finish();
}

namespace {

bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A result as bytes: status, failure, bound, values.
std::string encode(const SolveResult& r) {
    std::string out;
    const auto put = [&](const void* p, std::size_t n) {
        if (n > 0) out.append(static_cast<const char*>(p), n);
    };
    out.push_back(static_cast<char>(r.status));
    const std::uint64_t failure_size = r.failure.size();
    put(&failure_size, sizeof failure_size);
    out += r.failure;
    const double bound = r.stats.best_bound.value_or(std::numeric_limits<double>::quiet_NaN());
    put(&bound, sizeof bound);
    const std::uint64_t count = r.values.size();
    put(&count, sizeof count);
    put(r.values.data(), r.values.size() * sizeof(double));
    return out;
}

bool decode(const std::string& in, SolveResult& r) {
    std::size_t at = 0;
    const auto get = [&](void* p, std::size_t n) {
        if (in.size() - at < n) return false;
        if (n > 0) std::memcpy(p, in.data() + at, n);
        at += n;
        return true;
    };
    std::uint64_t failure_size = 0, count = 0;
    double bound = 0;
    unsigned char status = 0;
    if (!get(&status, 1) || status > static_cast<unsigned char>(Status::Undefined)) return false;
    r.status = static_cast<Status>(status);
    if (!get(&failure_size, sizeof failure_size) || in.size() - at < failure_size) return false;
    r.failure.assign(in, at, failure_size);
    at += failure_size;
    if (!get(&bound, sizeof bound) || !get(&count, sizeof count)) return false;
    if (count > (in.size() - at) / sizeof(double)) return false;
    r.values.resize(count);
    if (!get(r.values.data(), count * sizeof(double))) return false;
    if (!std::isnan(bound)) r.stats.best_bound = bound;
    return at == in.size();
}

// How far past its time limit the process of an isolated solve may run
// before it is stopped.
constexpr double kOverrunSeconds = 0.5;

// How the process of an isolated solve ended when it sent no result.
constexpr int kResultNotSent = 1, kOutOfMemory = 2;

std::string process_end_text(int wait_status) {
    if (WIFSIGNALED(wait_status)) {
        const int sig = WTERMSIG(wait_status);
        const char* name = ::strsignal(sig);
        return "the solver's process was ended by signal " + std::to_string(sig) +
               (name ? std::string(" (") + name + ")" : std::string());
    }
    if (WIFEXITED(wait_status)) {
        switch (WEXITSTATUS(wait_status)) {
        case 0: return "the solver's process sent a result that could not be read";
        case kOutOfMemory: return "the solver's process ran out of memory";
        case kResultNotSent: return "the solver's process could not send its result";
        default: return "the solver's process ended with exit status " + std::to_string(WEXITSTATUS(wait_status));
        }
    }
    return "the solver's process ended unexpectedly";
}

// The latest a solve under `options` that began at `started` may end: its
// time limit and a little more (the solver looks at its clock only now and
// then). The largest time point when there is no limit.
std::chrono::steady_clock::time_point deadline_of(const SolveOptions& options,
                                                  std::chrono::steady_clock::time_point started) {
    if (!std::isfinite(options.time_limit_seconds)) return std::chrono::steady_clock::time_point::max();
    return started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(options.time_limit_seconds + kOverrunSeconds));
}

// Reads what the process `pid` sends on `fd` until it closes the pipe; false
// when the deadline came first, and the process was stopped.
bool read_until(int fd, pid_t pid, std::chrono::steady_clock::time_point deadline, std::string& bytes) {
    char buf[65536];
    for (;;) {
        if (deadline != std::chrono::steady_clock::time_point::max()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                ::kill(pid, SIGKILL);
                return false;
            }
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
}

// A test hook, read only in the process of an isolated solve: with
// SPOTPLAN_TEST_SOLVER_FAILS set to "throw" the solver there throws, with
// "kill" that process ends itself by SIGKILL before it solves, with "hang"
// it waits for ever instead of solving, with "abort" it writes to its error
// channel and aborts. Tests use it
// to reach the failures that a solver meets only on rare models; nothing of
// a run's inputs can set it.
void apply_test_hook() {
    const char* hook = std::getenv("SPOTPLAN_TEST_SOLVER_FAILS");
    if (hook == nullptr) return;
    if (std::strcmp(hook, "throw") == 0) g_solver_throws_for_test = true;
    if (std::strcmp(hook, "kill") == 0) ::raise(SIGKILL);
    if (std::strcmp(hook, "hang") == 0)
        for (;;) ::pause();
    if (std::strcmp(hook, "abort") == 0) {
        // As a check inside the solver's libraries fails.
        std::fputs("solver.cpp:1: a check inside the solver failed\n", stderr);
        std::abort();
    }
}

// In a forked process: sends what `produce` returns down `fd` and ends the
// process, which also ends with the process that waits for it. The exit
// code tells a failure to send from running out of memory.
[[noreturn]] void send_and_end(int fd, pid_t parent, const std::function<SolveResult()>& produce) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(kResultNotSent);
    int code = 0;
    try {
        const std::string bytes = encode(produce());
        code = write_all(fd, bytes.data(), bytes.size()) ? 0 : kResultNotSent;
    } catch (const std::bad_alloc&) {
        code = kOutOfMemory;
    } catch (...) {
        code = kResultNotSent;
    }
    ::_exit(code);
}

// What a solver's process writes to its error channel (the failed checks
// of the solver's libraries) goes to a file in memory instead, not to the
// planner's console: -1 when there is none.
int error_file() { return ::memfd_create("solver-errors", MFD_CLOEXEC); }

// The last line written to `fd` (an error file), in printable characters and
// at most a few hundred of them; empty when nothing was.
std::string last_line(int fd) {
    if (fd < 0) return "";
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size <= 0) return "";
    constexpr off_t kTail = 1024;
    constexpr std::size_t kMostChars = 300;
    const off_t from = size > kTail ? size - kTail : 0;
    std::string tail(static_cast<std::size_t>(size - from), '\0');
    const ssize_t got = ::pread(fd, tail.data(), tail.size(), from);
    if (got <= 0) return "";
    tail.resize(static_cast<std::size_t>(got));
    while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back()))) tail.pop_back();
    if (const auto nl = tail.find_last_of('\n'); nl != std::string::npos) tail.erase(0, nl + 1);
    for (char& c : tail)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    if (tail.size() > kMostChars) tail.resize(kMostChars);
    return tail;
}

// Forks a process that sends what `produce` returns, for the caller to read
// from `read_fd`; -1 (and no process) when none could be made. What the
// process writes to its error channel goes to `error_fd` when that is an
// open file.
pid_t fork_sender(int& read_fd, int error_fd, const std::function<SolveResult()>& produce) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        ::close(fds[0]);
        if (error_fd >= 0) ::dup2(error_fd, STDERR_FILENO);
        send_and_end(fds[1], parent, produce);
    }
    ::close(fds[1]);
    read_fd = fds[0];
    return pid;
}

// Reads what process `pid` sends down `fd` (which it closes) until the
// process ends or `deadline` passes (the process is then stopped), and
// waits for its end. False when it was stopped.
bool receive(int fd, pid_t pid, std::chrono::steady_clock::time_point deadline, std::string& bytes, int& wait_status) {
    const bool ended = read_until(fd, pid, deadline, bytes);
    ::close(fd);
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    return ended;
}

}  // namespace

SolveResult Model::solve_apart(const SolveOptions& options) const {
    const auto with_rival = [&](SolveResult r) {
        take_rival(options, r);
        return r;
    };
    if (!options.isolated) return with_rival(solve_here(options));
    // A misuse is the caller's to hear of, not a failure of the solver.
    check(options);
    const auto started = std::chrono::steady_clock::now();
    int fd = -1;
    const int errors = error_file();
    const pid_t pid = fork_sender(fd, errors, [&] {
        apply_test_hook();
        return solve_here(options);
    });
    if (pid < 0) {
        if (errors >= 0) ::close(errors);
        return with_rival(solve_here(options));
    }
    std::string bytes;
    int wait_status = 0;
    const bool overran = !receive(fd, pid, deadline_of(options, started), bytes, wait_status);
    SolveResult result;
    const bool clean = WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
    if (overran) {
        // Stopped on the time limit: the start is the best plan known.
        keep_start(options, result);
    } else if (!clean || !decode(bytes, result)) {
        // The solver failed in its process: only the start is known.
        result = SolveResult{};
        keep_start(options, result);
        if (result.values.empty()) result.status = Status::Undefined;
        result.failure = process_end_text(wait_status);
        if (const std::string said = last_line(errors); !said.empty()) result.failure += ": " + said;
    }
    if (errors >= 0) ::close(errors);
    take_known_bound(options, result);
    set_gap(result);
    take_rival(options, result);
    result.stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

ApartWork::ApartWork(const std::function<std::vector<double>()>& work) {
    // Its solves keep their own error channels; what the work itself would
    // write there is dropped.
    const int errors = error_file();
    pid_ = fork_sender(fd_, errors, [&] {
        SolveResult r;
        r.values = work();
        return r;
    });
    if (errors >= 0) ::close(errors);
}

ApartWork::ApartWork(const Model& model, SolveOptions options) {
    options.isolated = false;
    options.rival = nullptr;
    const int errors = error_file();
    pid_ = fork_sender(fd_, errors, [&] { return model.solve_apart(options); });
    if (errors >= 0) ::close(errors);
}

ApartWork::~ApartWork() {
    if (pid_ > 0 && !joined_) join(std::chrono::steady_clock::now());
}

bool ApartWork::ended() {
    if (pid_ <= 0 || joined_) return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

std::vector<double> ApartWork::join(std::chrono::steady_clock::time_point deadline) {
    return join_result(deadline).values;
}

SolveResult ApartWork::join_result(std::chrono::steady_clock::time_point deadline) {
    SolveResult r;
    r.status = Status::Undefined;
    if (pid_ <= 0 || joined_) return r;
    joined_ = true;
    std::string bytes;
    int wait_status = 0;
    const bool overran = !receive(fd_, pid_, deadline, bytes, wait_status);
    if (overran || !WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0 || !decode(bytes, r)) {
        r = SolveResult{};
        r.status = Status::Undefined;
    }
    return r;
}

namespace {

std::atomic<int>* counter(void* shared) { return static_cast<std::atomic<int>*>(shared); }

}  // namespace

static_assert(std::atomic<int>::is_always_lock_free, "the spare cores' counter is shared between processes");

SpareCores::SpareCores() {
    void* p = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    // Without the mapping nothing is ever spare.
    if (p == MAP_FAILED) return;
    shared_ = new (p) std::atomic<int>(0);
}

SpareCores::~SpareCores() {
    if (shared_) ::munmap(shared_, sizeof(std::atomic<int>));
}

int SpareCores::take(int most) {
    if (!shared_ || most <= 0) return 0;
    std::atomic<int>& n = *counter(shared_);
    int now = n.load();
    int taken = 0;
    do {
        taken = std::min(now, most);
        if (taken <= 0) return 0;
    } while (!n.compare_exchange_weak(now, now - taken));
    return taken;
}

void SpareCores::give(int cores) {
    if (shared_ && cores > 0) counter(shared_)->fetch_add(cores);
}

int SpareCores::spare() const { return shared_ ? counter(shared_)->load() : 0; }

}  // namespace milp
