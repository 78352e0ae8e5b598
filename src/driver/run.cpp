// The run's stages: which file is opened when, what each stage is given, and
// what the run does with its result.
#include "driver/run.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "driver/log.h"
#include "driver/parallel.h"
#include "optimizer/optimizer.h"
#include "output/output.h"

namespace sp {

namespace {

constexpr const char* kConfig = "config.json";
constexpr const char* kBrief = "brief.xlsx";
constexpr const char* kBuying = "buying_conditions.xlsx";
constexpr const char* kPlan = "plan.xlsx";
constexpr const char* kPlanOut = "plan_out.xlsx";

std::unique_ptr<wb::Workbook> open_workbook(const char* path, wb::Mode mode, const wb::OpenOptions& options = {}) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        throw InputError(std::string(path) + " was not found in the working directory.");
    return wb::Workbook::open(path, mode, options);
}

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

int run_guarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const InputError& e) {
        log_error(e.what());
    } catch (const wb::Error& e) {
        log_error(e.what());
    } catch (const std::bad_alloc&) {
        log_error("The run ran out of memory.");
    } catch (const std::exception& e) {
        log_error(std::string("Unexpected failure: ") + e.what());
    }
    return 0;
}

Json load_config() {
    Json conf = read_config(kConfig);
    conf_object(conf, "brief", "");
    return conf;
}

BriefInfo load_brief(const Json& conf) {
    auto book = open_workbook(kBrief, wb::Mode::Values);
    return extract_brief(book->active_sheet(), conf.at("brief"));
}

void check_mandatory_fields(const BriefInfo& b) {
    if (wb::is_absent(b.advertiser) || wb::is_absent(b.brand) || wb::is_absent(b.campaign) || !b.start_date ||
        !b.end_date || b.spots_info.empty() || b.tvs_info.empty())
        throw InputError(
            "Client name, brand name, campaign name, start and end campaign date, and spot info are mandatory. "
            "They should be supplied inside cover page sheet of the plan.");
}

void log_brief_block(const BriefInfo& brief) {
    log_file(sepline());
    log_file(to_text(brief));
    log_file(sepline());
    log_file("Start\t" + render(*brief.start_date));
    log_file("End\t" + render(*brief.end_date));
    log_file(sepline());
}

TvShowsInfo load_shows(const Json& conf, const BriefInfo& brief) {
    TvShowsInfo tv_shows_info;
    // The shows are read from the top rows only: rows below them are checked
    // but not kept, so a sheet of a million rows costs no more memory.
    wb::OpenOptions only_top;
    only_top.row_limit = kPlanLastRow;
    auto plan = open_workbook(kPlan, wb::Mode::Values, only_top);
    for (const auto& [tv, info] : brief.tvs_info) {
        PlanPlace place = get_conf_sheet(tv, conf, *plan);
        if (!place) continue;
        // The labels of this channel must have a place in the plan; say so
        // now rather than after every channel has been solved.
        if (!place.m_conf->contains("col_plan_start"))
            throw InputError("config.json: the plan layout \"" + place.layout_name + "\" used for TV " + tv +
                             " has no \"col_plan_start\", so the chosen spots cannot be written into the plan.");
        ChannelShows cs;
        cs.shows = extract_tv_shows_info(*place.ws, tv, *place.m_conf, brief, &cs.rows);
        tv_shows_info.set(tv, std::move(cs));
    }
    return tv_shows_info;
}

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

PlanOutcome plan_channels(const Json& conf, const BriefInfo& brief, const TvShowsInfo& tv_shows_info, wb::Workbook& out) {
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
