// The run's stages: which file is opened when, what each stage is given, and
// what the run does with its result.
#include "driver/run.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "base/base.h"
#include "driver/parallel.h"
#include "optimizer/optimizer.h"
#include "output/output.h"

namespace sp {

namespace {

constexpr const char* kPlan = "plan.xlsx";
constexpr const char* kPlanOut = "plan_out.xlsx";

// Copies src to dst byte for byte through a temporary file beside dst, so
// that a failed copy never leaves a damaged dst behind.
void copy_file_atomically(const std::string& src, const std::string& dst) {
    const std::string tmp = dst + ".tmp-copy";
    std::error_code ec;
    std::filesystem::copy_file(src, tmp, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::filesystem::rename(tmp, dst, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        throw InputError(dst + " could not be created from " + src + ": " + ec.message() + ".");
    }
}

}  // namespace

std::unique_ptr<wb::Workbook> open_output() {
    copy_file_atomically(kPlan, kPlanOut);
    try {
        // Only the top rows can receive labels; the rest of each sheet goes
        // back into the file as it is.
        wb::OpenOptions only_top;
        only_top.row_limit = kPlanLastRow;
        return wb::Workbook::open(kPlanOut, wb::Mode::Formulas, only_top);
    } catch (const wb::Error& e) {
        throw InputError(std::string(kPlanOut) + " could not be opened: " + e.what());
    }
}

PlanOutcome plan_channels(const Config& conf, const BriefInfo& brief, const TvShowsInfo& tv_shows_info, wb::Workbook& out) {
    // Channels side by side, one per core; outputs as one after another.
    return plan_channels_with(conf, brief, tv_shows_info, out, PlanSettings{});
}

void save_output(wb::Workbook& out) {
    try {
        out.save(kPlanOut);
    } catch (const wb::Error& e) {
        throw InputError(std::string(kPlanOut) + " could not be saved: " + e.what());
    }
}

std::string closing_warning_text() {
    return "Some of TVs were not solved, for all those that failed, check following: \n"
           "1) check if your target GRP and TRP are reachable -- try to run with empty target for GRP in brief; \n"
           "2) check if target affinity is unrealistic, e.g. trying to get squeeze high affinity although most of "
           "TV shows have low -- watch their distribution over PT/NPT, as well;\n"
           "3) check if you have some pre-selected spots in blank plan; \n"
           "4) check if max airings in 3 days parameter is too restrictive -- it might be the case for some TVs; \n"
           "5) check if the budget is below price of a single GRP; \n"
           "6) check if budgets per ISO week are too tight, this can be problematic when budgets are low; ";
}

void log_closing_warning(const std::vector<std::string>& failures) {
    std::string text = closing_warning_text();
    for (const std::string& line : failures) text += "\n" + line;
    log_warning(text);
}

}  // namespace sp
