// The generator's campaign families: spotplan reads each one, the schedule
// every channel was sized by keeps every rule both by the independent
// checker and in spotplan's own model of the channel (so each channel has a
// plan), and the family's mark is in what spotplan reads. Nothing is solved.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "base/base.h"
#include "driver/run.h"
#include "e2e/checker.h"
#include "e2e/run.h"
#include "inputs/inputs.h"
#include "optimizer/optimizer.h"
#include "optimizer/start_data.h"
#include "support/fixture.h"

namespace {

namespace fs = std::filesystem;

struct Read {
    sp::Config conf;
    sp::BriefInfo brief;
    sp::TvShowsInfo shows;
};

double num(const sp::CellValue& v) { return wb::as_double(v); }

struct FamilyCase {
    const char* family;
    const char* sizes;
    // What the family must show in the inputs; empty when it does.
    std::function<std::string(const Read&)> mark;
};

std::string every_channel_booked(const Read& r, int least) {
    for (const auto& [tv, cs] : r.shows) {
        int booked = 0;
        for (const sp::ShowInfo& s : cs.shows)
            for (int p : s.preselected_spots) booked += p >= 0;
        if (booked < least) return tv + " has " + std::to_string(booked) + " preselected spots";
    }
    return "";
}

std::string dark_week(const Read& r) {
    for (const auto& [week, share] : r.brief.week_budgets_share)
        if (share == 0) return "";
    return "no listed week has a GRP budget of 0";
}

std::string both_layouts(const Read& r) {
    bool column = false, block = false;
    for (const auto& [name, layout] : r.conf.layouts) (layout.col_tv ? column : block) = true;
    return column && block ? "" : "the plan sheets do not use both layouts";
}

const FamilyCase kCases[] = {
    {"basic", "--channels 2 --shows 12 --days 21 --spots 2", [](const Read&) { return std::string(); }},
    {"prime", "--channels 2 --shows 12 --days 21 --spots 2",
     [](const Read& r) { return num(r.brief.pt_share) == 0.6 ? "" : "PT share is not 0.6"; }},
    {"windows", "--channels 2 --shows 12 --days 28 --spots 3",
     [](const Read& r) {
         for (const sp::SpotInfo& s : r.brief.spots_info)
             if (s.spot_start_date == *r.brief.start_date && s.spot_end_date == *r.brief.end_date)
                 return "spot " + s.lab + " airs all campaign long";
         return std::string();
     }},
    {"darkweek", "--channels 2 --shows 12 --days 27 --spots 2", dark_week},
    {"tolerance", "--channels 2 --shows 12 --days 21 --spots 2",
     [](const Read& r) {
         for (double t : {num(r.brief.week_budgets_overspend), num(r.brief.week_budgets_underspend)})
             if (t < 0.05 || t > 0.15) return "a weekly tolerance outside 5-15 %";
         return "";
     }},
    {"affinity", "--channels 2 --shows 12 --days 21 --spots 2", [](const Read&) { return std::string(); }},
    {"grp", "--channels 2 --shows 12 --days 21 --spots 2",
     [](const Read& r) {
         for (const auto& [tv, info] : r.brief.tvs_info)
             if (!wb::is_number(info.target_grp)) return tv + " has no GRP target";
         return std::string();
     }},
    {"cap", "--channels 2 --shows 16 --days 21 --spots 2 --seed 1",
     [](const Read& r) { return num(r.brief.max_same_show_in_3_days) == 1 ? "" : "the three-day cap is not 1"; }},
    {"pause", "--channels 3 --shows 12 --days 24 --spots 2",
     [](const Read& r) {
         for (const auto& [tv, info] : r.brief.tvs_info)
             if (!wb::is_absent(info.pause_start)) return std::string();
         return std::string("no channel pauses");
     }},
    {"preselect", "--channels 2 --shows 12 --days 21 --spots 2",
     [](const Read& r) { return every_channel_booked(r, 3); }},
    {"sheets", "--channels 4 --shows 10 --days 14 --spots 2", both_layouts},
    {"mixed", "--channels 3 --shows 16 --days 28 --spots 3",
     [](const Read& r) {
         std::string why = dark_week(r) + both_layouts(r) + every_channel_booked(r, 3);
         if (num(r.brief.pt_share) != 0.6) why += "PT share is not 0.6";
         if (num(r.brief.week_budgets_overspend) != 0.15 || num(r.brief.week_budgets_underspend) != 0.10)
             why += "tolerances are not +15/-10 %";
         return why;
     }},
    {"big", "--channels 1 --shows 16",
     [](const Read& r) {
         return r.brief.day_count() == 91 && r.brief.spots_info.size() == 8 && r.brief.week_budgets_share.size() == 13
                    ? ""
                    : "not 91 days, 8 spots and 13 weeks";
     }},
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.family << " " << c.sizes; }

class Families : public testing::TestWithParam<FamilyCase> {};

Read read_inputs(const fs::path& dir) {
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    Read r;
    try {
        sp::LogCapture quiet;
        r.conf = sp::load_config();
        r.brief = sp::load_brief(r.conf);
        sp::apply_buying_conditions(r.brief, r.conf);
        r.shows = sp::load_shows(r.conf, r.brief);
    } catch (...) {
        fs::current_path(before);
        throw;
    }
    fs::current_path(before);
    return r;
}

TEST_P(Families, EveryChannelHasThePlanItWasSizedBy) {
    const FamilyCase& c = GetParam();
    fx::ScratchDir dir, booked;
    e2e::generate(std::string("--family ") + c.family + " " + c.sizes + " --out '" + dir.path().string() +
                  "' --schedule-plan '" + (booked / "plan.xlsx").string() + "'");

    // The schedule as the plan the run would write, judged by the checker.
    fs::copy_file(booked / "plan.xlsx", dir / "plan_out.xlsx");
    const auto sized = e2e::check_campaign(dir.path());
    ASSERT_FALSE(sized.empty());
    for (const e2e::ChannelCheck& ch : sized) {
        EXPECT_TRUE(ch.violations.empty()) << ch.violations.front();
        EXPECT_GT(ch.airings, 0) << ch.tv;
    }

    const Read read = read_inputs(dir.path());
    EXPECT_EQ(read.shows.size(), sized.size());
    EXPECT_EQ(c.mark(read), "");

    // The schedule read as preselected spots, in the channel's model.
    for (const char* f : {"config.json", "brief.xlsx", "buying_conditions.xlsx"}) fs::copy_file(dir / f, booked / f);
    const Read with_schedule = read_inputs(booked.path());
    for (const auto& [tv, cs] : with_schedule.shows) {
        sp::LogCapture quiet;
        const sp::ChannelModel cm = sp::build_channel_model(tv, with_schedule.brief, cs.shows);
        const int S = cm.rules.show_count, D = cm.rules.day_count;
        sp::CellPlan plan(static_cast<std::size_t>(S * D), -1);
        for (int i = 0; i < S; ++i)
            for (int j = 0; j < D; ++j)
                plan[static_cast<std::size_t>(i * D + j)] =
                    static_cast<signed char>(cs.shows[static_cast<std::size_t>(i)].preselected_spots[static_cast<std::size_t>(j)]);
        EXPECT_LE(cm.model.violation(sp::plan_values(cm, plan)), 1e-6) << tv;
    }
}

INSTANTIATE_TEST_SUITE_P(Generator, Families, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.family); });

}  // namespace
