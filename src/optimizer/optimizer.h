// The schedule optimizer: for one TV channel, the spot prices, the week
// allocation, the channel's rules, the mixed-integer model with its hard
// constraints and soft terms, the CBC solve, the status and results lines,
// and the read-out.
#pragma once

#include <limits>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inputs/records.h"
#include "milp/milp.h"

namespace sp {

using LabelMat = std::vector<std::vector<std::string>>;

// A figure a channel does not have (no plan, or a run that failed).
constexpr double kNoFigure = std::numeric_limits<double>::quiet_NaN();

// Figures of a solved channel, as the results line shows them.
struct ResultFigures {
    std::string status_name;
    double objective, buy, sell, pt_grps_diff, daily_diff, max_grps_per_show;
};

struct SolveResult {
    LabelMat label_mat;
    milp::Status status = milp::Status::NotSolved;
    // The figures its results line gives.
    ResultFigures figures{"", kNoFigure, kNoFigure, kNoFigure, kNoFigure, kNoFigure, kNoFigure};
};

// How a channel is solved: the solver's threads and whether it gets the
// greedy start solution.
struct ChannelSolveSettings {
    int threads = 1;
    bool start = true;
    // Cores other channels have left when they ended, which a large
    // channel's improvement may borrow for a while.
    milp::SpareCores* spare = nullptr;
    // The first seed of a large channel's parts searches. A run plans with
    // 0; other seeds take other paths of the same search, so that the
    // benchmark can sample how far a change moves a channel's plans.
    std::uint64_t seed = 0;
};

// Every channel's time limit (wall-clock, its start plan and improvement
// included) and the relative gap within which the solver counts a plan as
// optimal.
constexpr double kChannelSeconds = 30.0;
constexpr double kChannelGap = 0.05;

// Builds, solves and reads out one channel's model. Writes its run-log lines,
// one console line and one results-log line. Input problems throw
// InputError before the solver runs.
SolveResult solve(const std::string& tv, const BriefInfo& brief, const std::vector<ShowInfo>& shows_info,
                  const ChannelSolveSettings& settings = {});

// --- pieces of solve, exposed for tests and benchmarks ------------------------

// Selling and buying price of one airing of spot k in show i, row-major
// (index i * spot_count + k).
struct PriceTables {
    int show_count = 0;
    int spot_count = 0;
    std::vector<double> selling;
    std::vector<double> buying;
    double sell(int i, int k) const { return selling[static_cast<std::size_t>(i * spot_count + k)]; }
    double buy(int i, int k) const { return buying[static_cast<std::size_t>(i * spot_count + k)]; }
};
PriceTables compute_prices(const std::string& tv, const TVInfo& tvi, const std::vector<SpotInfo>& spots,
                           const std::vector<ShowInfo>& shows);

// Listed week (ascending) -> campaign day indices; writes the absorption
// warnings; throws InputError for a day between matched days or a listed
// week with a positive share and no days.
using WeekToDays = std::vector<std::pair<std::int64_t, std::vector<int>>>;
WeekToDays allocate_weeks(const BriefInfo& brief, const std::string& tv);

// --- the rules of a channel ---------------------------------------------------

// Every number that one channel's rules use, computed once: the model's rows
// are built from it, the start plan and the local search keep to it, and the
// report holds a written plan against it. Cells (i, j, k) are show i, day j
// and spot k, indexed as the model's x.
struct ChannelRules {
    // The objective's weights.
    static constexpr double kBuyingCostWeight = 1.0;      // per euro of buying cost
    static constexpr double kPtDeviationWeight = 1000.0;  // per GRP of deviation from the prime-time share
    static constexpr double kDayDiffWeight = 10.0;        // per spot of difference between consecutive days
    static constexpr double kMaxShowGrpWeight = 10.0;     // per GRP of the largest GRP total of one show

    // The bands, as fractions of what they bound.
    static constexpr double kBudgetLow = 0.98, kBudgetHigh = 1.02;  // of the client budget
    static constexpr double kSpotCapShare = 1.02;                   // of a spot's part of the budget
    static constexpr double kGrpFloorShare = 0.95;                  // of the GRP target
    static constexpr double kWeekAllowanceMin = 5.0;  // euros: a week's allowance either way is never less

    int show_count = 0, day_count = 0, spot_count = 0;
    std::size_t cell(int i, int j, int k) const {
        return static_cast<std::size_t>((i * day_count + j) * spot_count + k);
    }

    PriceTables prices;  // the budget rows weigh the selling prices, the objective the buying prices

    double budget = 0.0;                     // client_budget_eur
    double budget_lo = 0.0, budget_hi = 0.0; // the channel's selling cost lies between these
    std::vector<double> spot_cap;            // per spot: the most its selling cost may reach

    // A listed week that has days; its selling cost lies between lo and hi.
    struct Week {
        std::int64_t week = 0;  // as listed in the brief
        double target = 0.0, lo = 0.0, hi = 0.0;
        std::vector<int> days;  // as the week allocation gives them
        bool dark = false;      // target 0: selling cost 0, and no cell of its days is allowed
    };
    std::vector<Week> weeks;       // ascending
    std::vector<int> week_of_day;  // per day: its week's index in `weeks`

    std::optional<double> grp_floor;  // the least GRP, when the channel has a GRP target
    double target_aff = 0.0;          // TRP >= target_aff * GRP
    double most_in_3_days = 0.0;      // airings of one show in three consecutive days
    double pt_share = 0.0;

    // Per show, of one airing.
    std::vector<double> grp, trp;
    std::vector<unsigned char> prime;  // a prime-time show
    std::vector<double> pt_coef;       // PT-GRP - pt_share * GRP
    std::vector<double> aff_coef;      // TRP - target_aff * GRP

    std::vector<int> preselected;  // per (i * day_count + j): the spot placed in the plan, or -1

    // Per cell: excluded (an excluded date or week day of the show, outside
    // the spot's dates, or the channel's pause: x is fixed at 0), and allowed
    // (neither excluded nor in a dark week).
    std::vector<unsigned char> excluded, allowed;
    std::size_t allowed_cell_count() const {
        std::size_t n = 0;
        for (unsigned char a : allowed) n += a;
        return n;
    }
    std::vector<int> forbidden_days;  // ascending: days without an allowed cell
};

// The rules of one channel, in the order of the build steps that use them:
// writes the run-log lines of the preselected cells and of the forbidden
// days and the week allocation's warnings, and throws InputError for inputs
// that cannot be computed with, each at its step.
ChannelRules channel_rules(const std::string& tv, const BriefInfo& brief, const std::vector<ShowInfo>& shows_info);

std::string console_line(const std::string& tv, milp::Status status);
std::string results_line(const std::string& tv, const ResultFigures& f);

// --- the elastic build ------------------------------------------------------------

// The families of hard rules that an elastic build lets give way.
enum class RuleFamily { ChannelBand, SpotCap, WeekBand, Affinity, GrpTarget, ThreeDay, Preselected };

// Which rule of a family: `side` -1 for a lower bound (lhs >= bound), +1 for
// an upper bound (lhs <= bound). `a` and `b` by family: SpotCap a = spot k;
// WeekBand a = the listed week; ThreeDay a = show i, b = first day of the
// window; Preselected a = show i, b = day j; otherwise both -1.
struct RuleId {
    RuleFamily family = RuleFamily::ChannelBand;
    std::int64_t a = -1;  // a show, a spot, or a week number as the brief gives it
    int b = -1;
    int side = -1;
    friend bool operator==(const RuleId&, const RuleId&) = default;
};

// One hard rule given a slack: the row holds as lhs + slack >= bound (side
// -1) or lhs - slack <= bound (side +1).
struct RuleSlack {
    RuleId id;
    milp::LinExpr lhs;   // the ruled quantity
    double bound = 0.0;  // the rule's own bound
    milp::Var slack;     // continuous, from 0 to `most`
    double most = 0.0;   // no solution needs more slack than this
};

struct BuildOptions {
    // When set, every hard rule for which it returns true gets a slack (see
    // ChannelModel::slacks); the default build gives none.
    std::function<bool(const RuleId&)> relax;
    // The objective's price of one unit of every slack (0: the objective
    // leaves the slacks out).
    double slack_price = 0.0;
};

// One channel's model after the build sequence up to the objective (steps 1
// to 24), with the handles that the solve and the read-out need. Building
// and solving are separate so that either can be timed on its own.
struct ChannelModel {
    ChannelModel(std::string model_name, ChannelRules rules_)
        : model(std::move(model_name)), rules(std::move(rules_)) {}
    milp::Model model;
    ChannelRules rules;  // the numbers every row is built from
    // x[i, j, k] are the model's first columns, i outer, j middle, k inner.
    std::size_t cell(int i, int j, int k) const { return rules.cell(i, j, k); }
    milp::Var x(int i, int j, int k) const { return milp::Var{static_cast<int>(cell(i, j, k))}; }
    milp::LinExpr selling_cost;                  // S
    milp::LinExpr buying_cost;
    milp::LinExpr day_diff_sum;
    milp::Var pt_grps_diff;
    std::vector<milp::Var> dc;
    std::vector<int> dc_abs_diff_days;           // j of every dc_abs_diff_{j}
    milp::Var max_grps_per_show;
    std::vector<RuleSlack> slacks;               // elastic builds only, in build order
};

// Runs the build sequence of one channel up to and including the objective:
// writes the run-log lines and warnings of those steps, throws InputError for
// inputs that cannot be computed with, and never calls the solver.
ChannelModel build_channel_model(const std::string& tv, const BriefInfo& brief,
                                 const std::vector<ShowInfo>& shows_info, const BuildOptions& options = {});
// The same build from rules already computed: writes nothing and throws
// InputError only for numbers the solver cannot take.
ChannelModel build_model_of_rules(const std::string& tv, ChannelRules rules, const BuildOptions& options = {});

// The whole variable vector of the plan whose cell (i, j, k) airs where
// `cells`, indexed as ChannelRules::cell, holds at least one half (as the x
// of another build of the same channel do): a start for the solver, which
// keeps every row of `cm` only when the plan does.
std::vector<double> start_of_cells(const ChannelModel& cm, const std::vector<double>& cells);

// Solves a built channel model, writes the console and results lines and
// reads out label_mat.
SolveResult solve_channel_model(const std::string& tv, const BriefInfo& brief, ChannelModel& cm,
                                const milp::SolveOptions& options = {});

// A start for the solver: the best plan of a greedy fill and its local
// searches (from the greedy plan and from the relaxation rounded by cells
// and by totals, or the count model's counts rounded by weeks), as
// one value per model variable keeping every bound and row of the model
// (empty when no plan kept them all), and the relaxation's optimum, a lower
// bound on every plan's objective (absent when it was not solved). When
// the relaxation is cut short, the count model's relaxation gives the
// bound, and its counts guide the plans. The searches and the relaxations
// stop after `seconds` of wall-clock time. Writes no message.
struct StartSolution {
    std::vector<double> values;
    std::optional<double> bound;
    std::vector<double> relaxed;  // the relaxation's optimum, empty when not solved
    // When no plan kept every row: the searches' plan that broke the bands
    // least, one value per variable (empty when they had none).
    std::vector<double> nearest;
};
StartSolution start_solution(const std::string& tv, const BriefInfo& brief, const std::vector<ShowInfo>& shows_info,
                             const ChannelModel& cm, double seconds = milp::kInf);

// Channels with no more allowed cells than this are the solver's to solve
// whole, with its preprocessing; larger ones are improved part by part.
constexpr long kWholeModelCells = 1000;

// A bound from the largest GRP total of one show, split into the levels
// that total can take: the least of the relaxations over all levels, found
// best first from `most_relaxations` relaxations within `seconds`, and the
// `levels` levels of the least relaxations, least first (fewer when cut
// short). No bound when a relaxation did not end or a show's GRPs are
// negative; +infinity when no level has a plan.
struct ShowLevelOptions {
    double seconds = 2.0;
    int most_relaxations = 80;
    int levels = 3;
};
struct ShowLevels {
    std::optional<double> bound;
    std::vector<double> levels;
};
ShowLevels split_on_show_levels(const ChannelModel& cm, const ShowLevelOptions& options = {});
// The channel's model with every show aired at most floor(level / g) times
// (g its GRPs of one airing): its plans are the channel's plans whose
// largest show total is at most `level`.
milp::Model plans_up_to_level(const ChannelModel& cm, double level);

// Where the prime-time deviation is most of the relaxation's objective
// (`relaxed`, one value per variable), the optimum of the relaxation in
// which every prime-time show's airings in all are whole, one value per
// variable (the best found when `seconds` end first); absent elsewhere, or
// when the solver found none. Only those totals decide the deviation, and
// the plans rounded from this optimum air them as a plan can. A `plan` that
// keeps every row (empty: none) bars the search from what costs more.
std::optional<std::vector<double>> prime_whole_relaxation(const ChannelModel& cm, const std::vector<double>& relaxed,
                                                          double seconds, const std::vector<double>& plan = {});

// How the improvement phase runs: until `deadline` (or `proven_deadline`,
// see there), or until the plan is within `target_gap` of `bound` or `done`
// says so, or after `patience` rounds in a row without a better plan; each
// round gets at most `round_seconds`. A model
// of no more than `whole_model_cells` allowed cells is left to the solver.
struct PartSearchOptions {
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::optional<double> bound;
    double target_gap = 0.005;
    double round_seconds = 0.5;
    int patience = 30;
    long whole_model_cells = kWholeModelCells;
    // When set, the search also ends once it returns true for the plan.
    std::function<bool(const std::vector<double>&)> done;
    // Once the plan lies within `proven_gap` of `bound`, the search may go
    // on until this later deadline (when it is later).
    std::chrono::steady_clock::time_point proven_deadline = std::chrono::steady_clock::time_point::min();
    double proven_gap = 0.0;
    // Searches of other seeds choose other parts.
    std::uint64_t seed = 0;
    // When set: the allowed cells the first round releases (0: the search's
    // own first size), and on return those its next round would have, so
    // that a search that goes on from this one's plan starts where the
    // solver's fortunes left it.
    double* part = nullptr;
    // When set: how much each kind of part saved lately (empty: no rounds
    // yet), and on return how much by then, so that a search that goes on
    // from this one's plan favours the same kinds.
    std::vector<double>* kinds = nullptr;
    // Searches side by side, each in a process of its own but one: `ways`
    // on the caller's own cores, and as many more as `spare` lends at the
    // time (up to kMostWays in all). They go on from the best plan of all
    // every kStretchSeconds. With one way, the search runs alone until
    // `spare` has cores to lend.
    int ways = 1;
    milp::SpareCores* spare = nullptr;
};
constexpr int kMostWays = 8;
constexpr double kStretchSeconds = 3.0;

// Improves `plan` (one value per variable, keeping every row) by re-solving
// parts of the model with the rest held at the plan. `relaxed`, when given,
// is the relaxation's optimum, which guides some of the parts. Returns a
// plan that keeps every row and whose objective is at most the given one's
// (the plan itself when it breaks a row).
std::vector<double> improve_by_parts(const ChannelModel& cm, std::vector<double> plan,
                                     const std::vector<double>* relaxed, const PartSearchOptions& options);

// Whether `values` (one per variable of `cm`) keep every row of its model;
// false for values of another length, an empty vector among them.
bool keeps_every_row(const ChannelModel& cm, const std::vector<double>& values);
// What a plan's objective must be below to count as lower than `objective`:
// a step that rounding in the solver cannot take.
double better_than(double objective);

// How plan_around_relaxation runs: for at most `seconds`, for plans below
// `cutoff` (when set), ending once a plan lies within `target_gap` of
// `bound` (the relaxation's optimum, when set).
struct AroundOptions {
    double seconds = 0.0;
    std::optional<double> cutoff;
    const std::vector<double>* start = nullptr;  // a plan that keeps every row, when there is one
    std::optional<double> bound;
    double target_gap = 0.002;
};

// A plan near `relaxed` (the relaxation's optimum, one value per variable):
// the cells it leaves whole are held there and the solver plans the
// fractional ones; when they cannot keep every row, all the days of their
// shows. Returns a plan that keeps every row, or an empty one when none was
// found in the time.
std::vector<double> plan_around_relaxation(const ChannelModel& cm, const std::vector<double>& relaxed,
                                           const AroundOptions& options);

// How the plan by counts runs: the count model's solve, then the placement
// of its counts on days, each with its own time.
struct CountsOptions {
    // From the start's counts a local search goes first, for at most
    // local_seconds; the count model's solver then goes on until `seconds`
    // after the local search began.
    double local_seconds = 0.0;
    double seconds = 0.0;
    double slice_seconds = milp::kInf;  // the count model is solved in slices of at most this
    double place_seconds = 0.0;         // a placement's limit, and a re-plan's of shows whose counts have none
    double least_gain = 0.0;            // with a start: the least share of its counts' cost that the counts must save
    double relative_gap = 0.0;
    int threads = 1;
    const std::vector<double>* start = nullptr;  // a plan of the channel, whose counts the count model starts from
    // Shows whose airings in all are held at a number: (show, airings).
    std::vector<std::pair<int, int>> held_totals;
};

// A plan from how often each spot airs in each show and week: a count model
// without days plans every term of the objective but the day-to-day
// differences, and those counts are placed on days: from `start`, show by
// show near the start's days, every count kept having a placement; without
// one, by the channel's model. Returns a plan that keeps every row, or an
// empty one when the counts had no placement, either solve found none in
// its time, or counts from a start save less than `least_gain`.
std::vector<double> plan_by_counts(const ChannelModel& cm, const CountsOptions& options);

// A plan whose dearest shows air one time more or fewer than in `start`
// (one show, or one show fewer and another more), each trial a plan by
// counts with those shows' airings in all held. Where a few dear shows
// decide the objective (the prime-time deviation, the affinity), the best
// plans differ from the start in which of them air, and the count model
// does not find that change from the start's counts: each step must make
// room for it in every budget row at once. Held, the count model is narrow
// and its solver finds the rest. The trials go in the order of their
// relaxations' bounds, those below the start's counts' cost only.
struct MovedTotalsOptions {
    double seconds = 0.0;  // in all
    int tries = 6;         // plans by counts, at most
    int threads = 1;
    const std::vector<double>* start = nullptr;  // required
};
// A plan that keeps every row and costs less than `start`, or empty.
std::vector<double> plan_by_moved_totals(const ChannelModel& cm, const MovedTotalsOptions& options);

// The count model's relaxation, for a channel whose own relaxation is too
// large to solve in its time: `bound` is a lower bound on every plan's
// objective (looser than the channel's relaxation, which also knows the
// days), and `cells` one value per variable of the channel model, each
// count spread evenly over the allowed cells of its show, spot and week,
// and the largest show total at its own. Absent when the count model
// cannot be built or its relaxation did not end within `seconds`.
struct CountRelaxation {
    double bound = 0.0;
    std::vector<double> cells;
};
std::optional<CountRelaxation> relax_counts(const ChannelModel& cm, double seconds);

// A lower bound on every plan's objective from the count model solved
// whole: its proven bound, which holds for the channel too (the count model
// leaves out only the day-to-day differences, never below 0), as long as
// the channel's model prices no slack on its rules. Where the prime-time
// deviation and the floors bind it may lie above the channel's relaxation,
// whose fractions the counts cannot take; where the day-to-day differences
// weigh, far below it. `best` is the objective of the best counts found
// (they may have no placement on days). Solved for `seconds` on `threads`,
// from the counts of `plan` when given; absent when the count model cannot
// be built or its solver gave no bound.
struct CountBound {
    double bound = 0.0;
    std::optional<double> best;
};
std::optional<CountBound> bound_by_counts(const ChannelModel& cm, const std::vector<double>* plan, double seconds,
                                          int threads);

// Repairs `broken` (one value per variable of `cm`, keeping every rule but
// the bands: the channel's budget band, the spot caps, the weekly bands, the
// affinity and the GRP target) by re-solving parts of an elastic build of
// the channel that prices the bands' slack far above the objective, until
// the plan keeps every band or `options` end the search. Returns a plan that
// keeps every row of `cm`, or an empty one when none was found.
std::vector<double> repair_by_parts(const std::string& tv, const ChannelModel& cm, const std::vector<double>& broken,
                                    const PartSearchOptions& options);

// The solver options for a built channel model under `settings`: the gap
// as every channel has it, the start solution (the better of the start plan
// and the plan around the relaxation, or else the solver's first plan or the
// repaired nearest plan, improved by parts), the
// relaxation's optimum as a known bound, and what is left of the time limit
// once it is made; the solve runs in a process of its own. A start already
// within the gap of the relaxation's bound leaves the solver only the
// proof: no cuts, no heuristics of its own. Small channels keep the
// solver's preprocessing.
milp::SolveOptions channel_solve_options(const std::string& tv, const BriefInfo& brief,
                                         const std::vector<ShowInfo>& shows_info, const ChannelModel& cm,
                                         const ChannelSolveSettings& settings);

// The figures of the results line taken from a solved model; NaN where the
// solver gave no values.
ResultFigures result_figures(const ChannelModel& cm);

// A UTF-8 text filled with spaces on the right to `width` code points; a
// longer text is kept whole.
std::string pad_right_utf8(const std::string& text, std::size_t width);

// The numbers the model computes with. Each returns the value as a double or
// throws InputError naming the channel, the field and, for a show or a spot,
// its name and index.
double tv_number(const std::string& tv, const CellValue& v, std::string_view field);
double brief_number(const std::string& tv, const CellValue& v, std::string_view field);
double spot_number(const std::string& tv, const SpotInfo& spot, std::size_t k, const CellValue& v,
                   std::string_view field);
double show_number(const std::string& tv, const ShowInfo& show, std::size_t i, const CellValue& v,
                   std::string_view field);

}  // namespace sp
