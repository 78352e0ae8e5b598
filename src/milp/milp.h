// A small mixed-integer linear programming layer over COIN-OR CBC: named
// variables, sparse linear expressions, constraints, a named objective and a
// solve with time limit and gap. It knows nothing of campaigns.
//
// A Model is plain data until solve(): columns and rows are stored as whole
// arrays (rows in compressed sparse form) and handed to CBC in one load.
// solve() runs CBC's standalone driver (CbcMain0/CbcMain1), which keeps
// process-wide state: never solve two models at the same time from several
// threads of one process. Building models in parallel is fine.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "milp/status.h"

class OsiClpSolverInterface;
class CbcModel;

namespace milp {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A misuse of the layer: a variable of another model, a bound or coefficient
// that is not a number, a start solution of the wrong length. Never thrown
// for a solver outcome.
class ModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A handle to a variable of one Model.
struct Var {
    int index = -1;
};

// A sparse linear expression: sum of coef * var, plus a constant.
// Terms are kept as added; repeated variables are merged when the model
// takes the expression.
class LinExpr {
public:
    LinExpr() = default;
    LinExpr(double constant) : constant_(constant) {}  // NOLINT: a number is an expression
    LinExpr(Var v) { add(v, 1.0); }                     // NOLINT

    LinExpr& add(Var v, double coef) {
        terms_.emplace_back(v.index, coef);
        return *this;
    }
    LinExpr& add(const LinExpr& other, double factor = 1.0);
    LinExpr& add_constant(double c) {
        constant_ += c;
        return *this;
    }
    void reserve(std::size_t n) { terms_.reserve(n); }

    const std::vector<std::pair<int, double>>& terms() const { return terms_; }
    double constant() const { return constant_; }

private:
    std::vector<std::pair<int, double>> terms_;
    double constant_ = 0.0;
};

enum class VarType { Binary, Integer, Continuous };
enum class Sense { LessEqual, GreaterEqual, Equal };

struct SolveStats {
    double seconds = 0.0;              // wall-clock time of the solve
    std::optional<double> best_bound;  // lower bound on the objective, when known
    std::optional<double> gap;         // (objective - bound) / max(|objective|, 1e-10)
};

// The outcome of one solve.
struct SolveResult {
    Status status = Status::NotSolved;
    std::vector<double> values;  // one per variable; empty when the solver gave none
    SolveStats stats;
    // Why the solver failed, when it did: the text of what it threw, or how
    // its process ended. Empty after a solve that ran its course.
    std::string failure;
};

struct SolveOptions {
    double time_limit_seconds = kInf;  // wall-clock; infinite: no limit
    double relative_gap = 0.0;         // of the objective; 0: proven optimal
    bool quiet = true;                 // nothing of the solver reaches stdout/stderr
    // Solver threads for this model; more than 1 runs CBC's parallel search
    // in its repeatable mode (the installed CBC is built with thread support).
    int threads = 1;
    // A start solution, one value per variable (empty: none). CBC takes it
    // as its first incumbent when it satisfies every bound, row and
    // integrality; otherwise it is dropped and the search starts without one.
    std::vector<double> start;
    // The solver's cut generators and its own primal heuristics; with a
    // start already close to the bound they only cost time.
    bool cuts = true;
    bool heuristics = true;
    // The solver's preprocessing; unset: on without a start, off with one
    // (it may cut a start off, and on large models it cost more than the
    // limit before the first node).
    std::optional<bool> preprocess;
    // Values to hold variables at for this solve only: one per variable,
    // NaN for a variable left free (empty: none held). Held and fixed
    // variables are taken out of the problem before the solver sees it.
    std::vector<double> fixed;
    // The search also ends once the best solution is within this much of
    // the bound, in the objective's units (unset: no such end).
    std::optional<double> absolute_gap;
    // Only solutions whose objective is below this are wanted.
    std::optional<double> cutoff;
    // The search also ends after this many branch-and-bound nodes (unset:
    // no such end). Unlike the time limit, it ends the search at the same
    // point on any machine.
    std::optional<long> max_nodes;
    // A lower bound on the objective proven before this solve (the
    // relaxation's optimum, say): the result's bound is the better of it
    // and the solver's. A solve cut short (by its time limit, or a failure
    // that leaves the start) whose solution lies within `proven_gap` (unset:
    // relative_gap) of the result's bound ends Optimal, when either is set.
    std::optional<double> known_bound;
    std::optional<double> proven_gap;
    // Runs the solver in a process of its own (POSIX fork), so that a
    // failure inside the solver ends only this solve: when that process
    // ends without its result, as Integer Feasible with the start when it
    // keeps every row, else as Undefined. A process still running half a
    // second past the time limit is stopped: the start is then the result
    // as when the time limit ends the first relaxation.
    bool isolated = false;
    // Pseudo-costs trusted from a variable's first branching, without strong
    // branching first: on one thread the search reaches far more nodes in
    // the same time, where strong branching on every new variable stalls it.
    bool trust_pseudo_costs_at_once = false;
    // Another solve of the same model that ran beside this one (in a
    // process of its own, say), asked for once the solver has ended: its
    // bound, when higher, is the result's, and its plan is the result when
    // it keeps every bound, row and integrality and costs less than the
    // solver's; the bound then decides whether the result is proven, as
    // with `known_bound`. Unset: the solver's result stands.
    std::function<SolveResult()> rival;
};

class Model {
public:
    // A minimisation model.
    explicit Model(std::string name);

    const std::string& name() const { return name_; }

    Var add_var(std::string name, VarType type, double lower, double upper);
    Var add_binary(std::string name) { return add_var(std::move(name), VarType::Binary, 0.0, 1.0); }
    // Narrow a variable's bounds (fixing x = 0 or x = 1 by bounds).
    void set_bounds(Var v, double lower, double upper);

    // lhs (sense) rhs; both sides may hold variables and constants.
    void add_constraint(const LinExpr& lhs, Sense sense, const LinExpr& rhs);
    void add_le(const LinExpr& lhs, const LinExpr& rhs) { add_constraint(lhs, Sense::LessEqual, rhs); }
    void add_ge(const LinExpr& lhs, const LinExpr& rhs) { add_constraint(lhs, Sense::GreaterEqual, rhs); }
    void add_eq(const LinExpr& lhs, const LinExpr& rhs) { add_constraint(lhs, Sense::Equal, rhs); }

    void set_objective(const LinExpr& objective, std::string name = "Objective");

    // Runs CBC to its end (proof within the gap, time limit, or a finding
    // that no solution exists). Never throws for a solver outcome: a
    // failure inside the solver is the status Undefined (see also
    // SolveOptions::isolated), with its text in failure(). When the time
    // limit ends the first relaxation, a start that keeps every row is the
    // result (Integer Feasible); without one, Not Solved. Throws ModelError
    // for options that do not fit the model.
    void solve(const SolveOptions& options = {});
    // The same solve, leaving the model's own results as they were.
    SolveResult solve_apart(const SolveOptions& options) const;

    Status status() const { return status_; }
    std::string status_name() const { return milp::status_name(status_); }
    // Why the last solve's solver failed; empty when it did not.
    const std::string& failure() const { return failure_; }
    const SolveStats& stats() const { return stats_; }
    // Whether the solver returned values at all.
    bool has_values() const { return !values_.empty(); }
    // The variable's value at the solution; absent when the solver gave none.
    std::optional<double> value(Var v) const;
    // The expression's value at the solution; absent when the solver gave
    // no values (a plain number is always its own value).
    std::optional<double> value(const LinExpr& e) const;
    // The objective's value at the solution.
    std::optional<double> objective_value() const { return value(objective_); }

    // The optimum of the model with every integrality dropped, one value
    // per variable; absent when that problem has none (infeasible,
    // unbounded), the solver failed or it ran out of `seconds` (wall-clock).
    std::optional<std::vector<double>> relaxation(double seconds = kInf) const;
    // The optimum's objective alone, as a bound: +infinity when the
    // relaxation is proven infeasible; absent when it is unbounded, the
    // solver failed or it ran out of `seconds`.
    std::optional<double> relaxation_bound(double seconds = kInf) const;

    // A copy of the model with every integrality dropped but that each of
    // `whole` is a whole number: one integer variable per expression, held
    // equal to it, after the model's own variables. A relaxation between
    // the model and its linear relaxation: where a few sums decide the
    // objective, its bound lies above the linear one and its optimum has
    // those sums as a plan must have them. Solve it without the solver's
    // preprocessing, which may take the variables of a whole sum for whole
    // numbers themselves and so end above the relaxation's optimum.
    Model with_whole_sums(const std::vector<LinExpr>& whole) const;
    // The largest amount by which `values` (one per variable) breaks a
    // bound, a row or an integrality; 0 when it keeps them all.
    double violation(const std::vector<double>& values) const;
    // The objective at `values` (one per variable).
    double objective_at(const std::vector<double>& values) const;

    std::size_t var_count() const { return var_names_.size(); }
    std::size_t constraint_count() const { return row_lower_.size(); }
    std::size_t term_count() const { return row_cols_.size(); }  // constraint coefficients
    // Room for this many variables, constraints and constraint coefficients
    // in all, so that a large model is not copied as it grows. Only a hint.
    void reserve(std::size_t vars, std::size_t rows, std::size_t terms);
    const std::string& var_name(Var v) const { return var_names_.at(static_cast<std::size_t>(v.index)); }

private:
    struct Reduced;
    // Throws ModelError for options that do not fit the model.
    void check(const SolveOptions& options) const;
    SolveResult solve_here(const SolveOptions& options) const;
    void keep_start(const SolveOptions& options, SolveResult& result) const;
    // Raises the result's bound to options.known_bound, and its status to
    // Optimal where the bound proves the solution within the proven gap.
    void take_known_bound(const SolveOptions& options, SolveResult& result) const;
    // The rival's bound when it is higher, and its plan in place of the
    // solver's when it keeps every row and costs less.
    void take_rival(const SolveOptions& options, SolveResult& result) const;
    // The gap of a result that has values and a bound.
    void set_gap(SolveResult& result) const;
    // The problem a solver gets: the variables that are neither fixed by
    // their bounds nor held by `held` (see SolveOptions::fixed), with the
    // others' share moved into the row bounds, and the rows that keep a
    // variable.
    Reduced reduce(const std::vector<double>& held) const;
    // Hands a reduced problem to a solver.
    void load(OsiClpSolverInterface& solver, const Reduced& r, bool quiet) const;
    // Loads `r` quietly and solves its relaxation within `seconds`.
    void solve_relaxation(OsiClpSolverInterface& solver, const Reduced& r, double seconds) const;
    // Readies the solver's first relaxation: the last relaxation's basis, or
    // on a large problem the relaxation itself under the time limit. False
    // when that relaxation could not be solved in time.
    bool ready_relaxation(OsiClpSolverInterface& solver, const Reduced& r, const SolveOptions& options) const;
    // Gives CBC the start when it agrees with the values held; whether CBC
    // kept it.
    bool give_start(CbcModel& model, const Reduced& r, const SolveOptions& options) const;
    // The status, the values and the bound of a finished search.
    static void read_outcome(const CbcModel& model, const Reduced& r, SolveResult& result);
    std::vector<double> dense_objective() const;
    // Checks the terms of lhs - rhs and appends them to (cols, vals), one
    // per variable in order of first appearance, without zero coefficients.
    void merge_terms(const LinExpr& lhs, const LinExpr& rhs, const char* what, std::vector<int>& cols,
                     std::vector<double>& vals);
    void check_var(Var v, const char* what) const;

    std::string name_;
    std::string objective_name_ = "Objective";
    // Columns.
    std::vector<std::string> var_names_;
    std::vector<VarType> var_types_;
    std::vector<double> col_lower_, col_upper_;
    // Rows, kept as compressed sparse rows.
    std::vector<int> row_starts_{0};
    std::vector<int> row_cols_;
    std::vector<double> row_vals_;
    std::vector<double> row_lower_, row_upper_;
    LinExpr objective_;
    // Scratch for merging repeated variables of one expression.
    std::vector<double> merge_coef_;
    std::vector<int> merge_stamp_;
    int merge_round_ = 0;
    // The optimal basis of the last relaxation (column then row statuses
    // of the whole model), dropped when the model changes.
    mutable std::vector<int> relaxed_basis_;
    // Results.
    Status status_ = Status::NotSolved;
    std::vector<double> values_;
    SolveStats stats_;
    std::string failure_;
};

// Work that runs beside the caller in a process of its own (POSIX fork),
// such as a search that solves models of its own: its values come back at
// join(), and a failure there costs only them. The work may solve models
// (the process is its own), but must not write to the caller's files or
// logs. The process is stopped when the object is destroyed before join().
class ApartWork {
public:
    explicit ApartWork(const std::function<std::vector<double>()>& work);
    // The model solved with `options` (never isolated again: the process is
    // its own already).
    ApartWork(const Model& model, SolveOptions options);
    ~ApartWork();
    ApartWork(const ApartWork&) = delete;
    ApartWork& operator=(const ApartWork&) = delete;

    // Whether the work has ended (its values can be joined without waiting).
    bool ended();
    // The values the work returned; empty when it failed, could not be
    // started, or had not ended by `deadline` (it is then stopped).
    std::vector<double> join(std::chrono::steady_clock::time_point deadline);
    // The same for a solve: its whole result; Undefined, without values,
    // when it failed or had not ended by `deadline`.
    SolveResult join_result(std::chrono::steady_clock::time_point deadline);

private:
    int pid_ = -1, fd_ = -1;
    bool joined_ = false;
};

// Cores that the processes of one run lend each other: work that has ended
// leaves its cores here, and work that could use more takes what it finds
// and gives it back when done. Every process forked after the pool was made
// shares it; the count never goes below zero.
class SpareCores {
public:
    SpareCores();  // none spare
    ~SpareCores();
    SpareCores(const SpareCores&) = delete;
    SpareCores& operator=(const SpareCores&) = delete;

    // Takes up to `most` cores; returns how many it took.
    int take(int most);
    void give(int cores);
    int spare() const;

private:
    void* shared_ = nullptr;  // one counter, mapped shared
};

// Cores taken from a pool (none without one) for as long as this lives,
// given back however the work that used them ends.
class BorrowedCores {
public:
    BorrowedCores(SpareCores* pool, int most) : pool_(pool), cores_(pool && most > 0 ? pool->take(most) : 0) {}
    ~BorrowedCores() {
        if (pool_) pool_->give(cores_);
    }
    BorrowedCores(const BorrowedCores&) = delete;
    BorrowedCores& operator=(const BorrowedCores&) = delete;

    int cores() const { return cores_; }

private:
    SpareCores* pool_;
    int cores_;
};

}  // namespace milp
