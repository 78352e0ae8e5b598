#include "milp/milp.h"

#include <CbcModel.hpp>
#include <CbcSolver.hpp>
#include <CoinError.hpp>
#include <CoinMessageHandler.hpp>
#include <CoinPackedMatrix.hpp>
#include <OsiClpSolverInterface.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <limits>
#include <new>
#include <string>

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

}  // namespace

void Model::load(OsiClpSolverInterface& solver, const std::vector<double>& obj, bool quiet) const {
    const std::size_t ncols = var_names_.size();
    const std::size_t nrows = row_lower_.size();
    const double inf = solver.getInfinity();
    std::vector<double> col_lo(ncols), col_up(ncols), row_lo(nrows), row_up(nrows);
    for (std::size_t j = 0; j < ncols; ++j) {
        col_lo[j] = solver_bound(col_lower_[j], inf);
        col_up[j] = solver_bound(col_upper_[j], inf);
    }
    for (std::size_t r = 0; r < nrows; ++r) {
        row_lo[r] = solver_bound(row_lower_[r], inf);
        row_up[r] = solver_bound(row_upper_[r], inf);
    }
    std::vector<int> lengths(nrows);
    for (std::size_t r = 0; r < nrows; ++r) lengths[r] = row_starts_[r + 1] - row_starts_[r];
    // Row-ordered matrix straight from the stored rows.
    const CoinPackedMatrix matrix(false, static_cast<int>(ncols), static_cast<int>(nrows),
                                  static_cast<CoinBigIndex>(row_vals_.size()), row_vals_.data(),
                                  row_cols_.data(), row_starts_.data(), lengths.data());
    if (quiet) silence(solver.messageHandler());
    solver.loadProblem(matrix, col_lo.data(), col_up.data(), obj.data(), row_lo.data(), row_up.data());
    std::vector<int> integers;
    for (std::size_t j = 0; j < ncols; ++j) {
        if (var_types_[j] != VarType::Continuous) integers.push_back(static_cast<int>(j));
    }
    if (!integers.empty()) solver.setInteger(integers.data(), static_cast<int>(integers.size()));
    solver.setStrParam(OsiProbName, name_);
    solver.setObjName(objective_name_);
}

std::optional<std::vector<double>> Model::relaxation() const {
    const std::size_t ncols = var_names_.size();
    if (ncols == 0) return std::vector<double>{};
    std::vector<double> obj(ncols, 0.0);
    for (const auto& [index, coef] : objective_.terms()) obj[static_cast<std::size_t>(index)] += coef;
    try {
        OsiClpSolverInterface solver;
        load(solver, obj, true);
        solver.setHintParam(OsiDoReducePrint, true, OsiHintTry);
        solver.setHintParam(OsiDoPresolveInInitial, true, OsiHintDo);
        solver.setHintParam(OsiDoDualInInitial, true, OsiHintDo);
        solver.initialSolve();
        if (!solver.isProvenOptimal()) return std::nullopt;
        // Kept for the solve, whose first relaxation then starts at the optimum.
        relaxed_basis_.assign(ncols + row_lower_.size(), 0);
        solver.getBasisStatus(relaxed_basis_.data(), relaxed_basis_.data() + ncols);
        const double* x = solver.getColSolution();
        return std::vector<double>(x, x + ncols);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    } catch (const CoinError&) {
        return std::nullopt;
    }
}

void Model::solve(const SolveOptions& options) {
    const std::size_t ncols = var_names_.size();
    const std::size_t nrows = row_lower_.size();
    if (!options.start.empty() && options.start.size() != ncols) {
        throw ModelError("model " + name_ + ": the start solution has " + std::to_string(options.start.size()) +
                         " values for " + std::to_string(ncols) + " variables");
    }
    if (std::isnan(options.time_limit_seconds) || std::isnan(options.relative_gap)) {
        throw ModelError("model " + name_ + ": the time limit or the gap is not a number");
    }
    values_.clear();
    stats_ = SolveStats{};
    const auto started = std::chrono::steady_clock::now();
    auto finish_clock = [&] {
        stats_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };

    // Dense objective, repeated variables summed.
    std::vector<double> obj(ncols, 0.0);
    for (const auto& [index, coef] : objective_.terms()) obj[static_cast<std::size_t>(index)] += coef;

    if (ncols == 0) {
        // Nothing to decide: the rows are constants; CBC is not needed.
        bool feasible = true;
        for (std::size_t r = 0; r < nrows; ++r) feasible = feasible && row_lower_[r] <= 0.0 && 0.0 <= row_upper_[r];
        status_name_ = feasible ? "Optimal" : "Infeasible";
        if (feasible) {
            stats_.best_bound = objective_.constant();
            stats_.gap = 0.0;
        }
        finish_clock();
        return;
    }

    try {
        OsiClpSolverInterface solver;
        load(solver, obj, options.quiet);
        if (relaxed_basis_.size() == ncols + nrows)
            solver.setBasisStatus(relaxed_basis_.data(), relaxed_basis_.data() + ncols);

        CbcModel model(solver);
        if (options.quiet) {
            model.setLogLevel(0);
            silence(model.messageHandler());
            silence(model.solver()->messageHandler());
        }
        if (!options.start.empty()) {
            double start_obj = 0.0;
            for (std::size_t j = 0; j < ncols; ++j) start_obj += obj[j] * options.start[j];
            // Checked: a start that breaks a bound, row or integrality is not kept.
            model.setBestSolution(options.start.data(), static_cast<int>(ncols), start_obj, true);
        }

        CbcSolverUsefulData data;
        CbcMain0(model, data);
        data.useSignalHandler_ = false;
        if (options.quiet) {
            data.noPrinting_ = true;
            model.setLogLevel(0);
            silence(model.messageHandler());
            silence(model.solver()->messageHandler());
        }

        const std::string seconds = std::to_string(std::max(0.0, options.time_limit_seconds));
        const std::string gap = std::to_string(std::max(0.0, options.relative_gap));
        // 100 + n: n threads with a repeatable search.
        const std::string threads = std::to_string(100 + options.threads);
        std::vector<const char*> argv{"spotplan"};
        if (options.quiet) {
            argv.insert(argv.end(), {"-log", "0", "-slog", "0"});
        }
        argv.insert(argv.end(), {"-seconds", seconds.c_str(), "-ratioGap", gap.c_str(), "-timeMode", "elapsed"});
        if (options.threads > 1) argv.insert(argv.end(), {"-threads", threads.c_str()});
        // With an incumbent handed in, the solver's preprocessing spent twice
        // the time limit before its first node on large channels, and on
        // others ended the process with a segmentation fault; without it the
        // limit holds and the search improves on the start.
        if (!options.start.empty()) argv.insert(argv.end(), {"-preprocess", "off"});
        if (!options.cuts) argv.insert(argv.end(), {"-cuts", "off"});
        if (!options.heuristics) argv.insert(argv.end(), {"-heuristics", "off"});
        argv.insert(argv.end(), {"-solve", "-quit"});

        auto no_callback = [](CbcModel*, int) { return 0; };
        CbcMain1(static_cast<int>(argv.size()), argv.data(), model, no_callback, data);

        SolverOutcome outcome;
        outcome.status = model.status();
        outcome.secondary_status = model.secondaryStatus();
        outcome.has_solution = model.bestSolution() != nullptr;
        outcome.proven_infeasible = model.isProvenInfeasible();
        outcome.continuous_unbounded = model.isContinuousUnbounded();
        status_name_ = status_name_for(outcome);

        if (outcome.has_solution && model.getNumCols() == static_cast<int>(ncols)) {
            const double* best = model.bestSolution();
            values_.assign(best, best + ncols);
        } else if (outcome.has_solution) {
            status_name_ = "Undefined";  // a solution of some other problem: not ours to read
        }
        if (status_name_ == "Optimal" || status_name_ == "Integer Feasible" || status_name_ == "Not Solved") {
            const double bound = model.getBestPossibleObjValue();
            if (std::isfinite(bound) && std::fabs(bound) < 1e30) {
                stats_.best_bound = bound + objective_.constant();
            }
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const CoinError&) {
        status_name_ = "Undefined";
        values_.clear();
    } catch (const std::exception&) {
        status_name_ = "Undefined";
        values_.clear();
    }
    if (stats_.best_bound && !values_.empty()) {
        const double objective = *value(objective_);
        stats_.gap = std::max(0.0, objective - *stats_.best_bound) / std::max(std::fabs(objective), 1e-10);
    }
    finish_clock();
}

}  // namespace milp
