// spotplan-report: the plan's figures per channel against the brief, and
// for every channel whose plan breaks a rule or that has no plan, the rules
// that had to give way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/run.h"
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
    // The diagnosis: one line per rule that had to give way.
    std::vector<std::string> diagnosis;
    bool proven = false;                // re-solved with only those rules relaxed
    bool fewest_proven = false;         // the solver proved that no fewer rules suffice
    std::string diagnosis_note;         // when no diagnosis could be given

    bool needs_diagnosis() const { return has_shows && (airings == 0 || !breaks.empty()); }
};

// The labels of one channel as plan_out.xlsx holds them: spot index per
// (show, day), -1 for none.
using SpotMatrix = std::vector<std::vector<int>>;
SpotMatrix read_labels(const wb::Sheet& out_ws, const Json& m_conf, const std::vector<int>& rows,
                       const BriefInfo& brief, const std::string& tv, int show_count);

// The figures of one channel's written plan against the brief.
ChannelReport channel_figures(const std::string& tv, const BriefInfo& brief, const std::vector<ShowInfo>& shows,
                              const SpotMatrix& plan);

// Solves the elastic model of the channel, finds the smallest set of rules
// that must give way, proves it by a re-solve with only those relaxed and
// fills report.diagnosis.
void diagnose(ChannelReport& report, const BriefInfo& brief, const std::vector<ShowInfo>& shows,
              double time_limit_seconds = 6.0);

// The check of the closing warning that a rule family belongs to (1 to 6).
int check_of(RuleFamily family);

// 1,234.50 (two decimals, thousands separated by commas).
std::string amount(double x, int decimals = 2);

std::string console_table(const std::vector<ChannelReport>& reports);
void write_workbook(const std::string& path, const BriefInfo& brief, const std::vector<ChannelReport>& reports);

// The whole report of the campaign in the working directory.
std::vector<ChannelReport> build_reports(const Json& conf, const BriefInfo& brief, const TvShowsInfo& shows);

}  // namespace sp::report
