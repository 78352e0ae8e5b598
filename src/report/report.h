// spotplan-report: the plan's figures per channel against the brief, and
// for every channel whose plan breaks a rule or that has no plan, the rules
// that had to give way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inputs/inputs.h"
#include "optimizer/optimizer.h"

namespace sp::report {

// The prime-time share is a soft aim of the model: within this many
// percentage points of pt_share it counts as met.
constexpr double kPtShareTolerance = 5.0;

// How a figure stands against its rule; None for a figure without a rule.
enum class Mark { None, Within, Under, Over };
const char* mark_text(Mark m);  // "", "within", "under", "over"

// A figure with the band its rule allows (either end may be open).
struct Figure {
    std::string name;
    double value = 0.0;
    std::optional<double> lower, upper;
    std::string unit;  // "EUR", "GRP", "%" (value and band in percent) or ""
    Mark mark = Mark::None;
    bool hard = true;  // a hard rule of the model (the prime-time share is a soft aim)
};

struct WeekFigure {
    std::int64_t week = 0;
    double sell = 0.0, target = 0.0, lower = 0.0, upper = 0.0;
    Mark mark = Mark::None;
};

// The inputs of the brief and the plan that a channel's rules come from;
// the rules of one input give way together, as one cause.
enum class CauseKind { ClientBudget, WeekBudgets, GrpTarget, Affinity, ThreeDay, SpotShare, Preselected };

// One input that must change for the channel to be plannable, with the
// value that makes it so.
struct Cause {
    CauseKind kind = CauseKind::ClientBudget;
    int a = -1, b = -1;   // SpotShare: a = spot; Preselected: a = show, b = day
    std::string input;    // "the client budget of kanal 5"
    std::string place;    // "brief.xlsx, sheet Brief, cell D19"; empty when not read from a sheet
    std::string change;   // what to change, with its place and the value
    // The suggested value: the budget (EUR), the GRP target, the target
    // affinity, the max airings in 3 days or the spot's share; absent for
    // the weekly GRP budgets and a preselected spot (cleared).
    std::optional<double> value;
    std::vector<std::pair<std::int64_t, double>> week_budgets;  // WeekBudgets: week -> its new GRP budget
    std::vector<std::string> rules;  // the rules that give way for it, each naming its check
    bool needed = false;  // a re-solve showed: kept, with the other causes changed, the channel has no plan
};

struct ChannelReport {
    std::string tv;
    bool has_shows = false;   // the plan has shows for the channel
    int airings = 0;
    double grp = 0.0, trp = 0.0, pt_grp = 0.0, sell = 0.0, buy = 0.0;
    Figure affinity, grp_target, pt_share, channel_band, three_day;
    std::vector<Figure> spot_caps;      // one per spot of the brief
    std::vector<WeekFigure> weeks;      // one per listed week with days
    std::vector<wb::Date> dates;        // campaign days
    std::vector<int> spots_per_day;     // airings on each campaign day
    std::vector<std::string> breaks;    // the rules the written plan breaks
    // The diagnosis: the causes, the one whose change alone suffices first.
    std::vector<Cause> causes;
    bool checked = false;          // a re-solve with every suggested value applied found a plan
    std::string check_status;      // that re-solve's status
    bool minimal = false;          // every cause shown needed by a re-solve
    std::string diagnosis_note;    // when no diagnosis could be given

    bool needs_diagnosis() const { return has_shows && (airings == 0 || !breaks.empty()); }
};

// The diagnosis as the console and the workbook show it, one line each.
std::vector<std::string> diagnosis_lines(const ChannelReport& r);

// Where the plan's day cells of a channel's shows are: the preselected
// spots' inputs.
struct PlanCells {
    std::string file = "plan.xlsx";
    std::string sheet;
    std::vector<int> rows;  // per show
    int first_day_col = 0;  // the column of the campaign's first day
};

// The labels of one channel as plan_out.xlsx holds them: spot index per
// (show, day), -1 for none.
using SpotMatrix = std::vector<std::vector<int>>;
SpotMatrix read_labels(const wb::Sheet& out_ws, const PlanLayout& layout, const std::vector<int>& rows,
                       const BriefInfo& brief, int show_count);

// The figures of one channel's written plan against the brief.
ChannelReport channel_figures(const std::string& tv, const BriefInfo& brief, const std::vector<ShowInfo>& shows,
                              const SpotMatrix& plan);

// The diagnosis of a channel without a plan: the inputs that must change
// (a set from which no cause can be left out, shown by re-solves within the
// time limit), the value of each found by solving for it, and one re-solve
// of the inputs with those values. Writes no message.
constexpr double kDiagnosisSeconds = 40.0;
void diagnose(ChannelReport& report, const BriefInfo& brief, const std::vector<ShowInfo>& shows,
              const PlanCells& plan = {}, double time_limit_seconds = kDiagnosisSeconds);

// The inputs with the causes' suggested values applied.
void apply_change(const Cause& cause, const std::string& tv, BriefInfo& brief, std::vector<ShowInfo>& shows);

// The check of the closing warning that a rule family belongs to (1 to 6).
int check_of(RuleFamily family);

// 1,234.50 (two decimals, thousands separated by commas).
std::string amount(double x, int decimals = 2);

// How a channel stands, as the console table's Marks column says it: "every
// rule within", "2 rules broken", "no plan", "no shows in the plan".
std::string summary_marks(const ChannelReport& r);
std::string console_table(const std::vector<ChannelReport>& reports);
// The progress channel's report event: per channel what the console table
// and the workbook show, as one line of JSON. A channel without shows has
// no figures.
std::string summary_json(const std::vector<ChannelReport>& reports);
void write_workbook(const std::string& path, const BriefInfo& brief, const std::vector<ChannelReport>& reports);

// The whole report of the campaign in the working directory.
std::vector<ChannelReport> build_reports(const Config& conf, const BriefInfo& brief, const TvShowsInfo& shows);

}  // namespace sp::report
