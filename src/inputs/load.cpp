// The input stages of a run: config.json, the brief and the plan's shows,
// each file opened when its stage comes.
#include <filesystem>
#include <system_error>

#include "base/base.h"
#include "inputs/inputs.h"

namespace sp {

namespace {

constexpr const char* kConfig = "config.json";
constexpr const char* kBrief = "brief.xlsx";
constexpr const char* kPlan = "plan.xlsx";

std::unique_ptr<wb::Workbook> open_workbook(const char* path, wb::Mode mode, const wb::OpenOptions& options = {}) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        throw InputError(std::string(path) + " was not found in the working directory.");
    return wb::Workbook::open(path, mode, options);
}

}  // namespace

Config load_config() { return parse_config(read_config(kConfig)); }

BriefInfo load_brief(const Config& conf) {
    auto book = open_workbook(kBrief, wb::Mode::Values);
    return extract_brief(book->active_sheet(), conf.brief);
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

TvShowsInfo load_shows(const Config& conf, const BriefInfo& brief) {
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
        if (!place.layout->has_col_plan_start)
            throw InputError("config.json: the plan layout \"" + place.layout->name + "\" used for TV " + tv +
                             " has no \"col_plan_start\", so the chosen spots cannot be written into the plan.");
        ChannelShows cs;
        cs.shows = extract_tv_shows_info(*place.ws, tv, *place.layout, brief, &cs.rows);
        tv_shows_info.set(tv, std::move(cs));
    }
    return tv_shows_info;
}

}  // namespace sp
