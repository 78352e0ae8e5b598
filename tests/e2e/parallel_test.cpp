// The per-channel loop run in worker processes against the same loop run in
// this process, one channel after another: the same messages in the same
// order, the same labels, the same stop on an error; and the greedy start
// solution on generated campaigns.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/log.h"
#include "driver/parallel.h"
#include "driver/run.h"
#include "e2e/run.h"
#include "optimizer/optimizer.h"
#include "support/fixture.h"

namespace {

namespace fs = std::filesystem;

struct Outputs {
    std::string console, run_log, results_log, plan_out, error;
};

// The stages of a run in `dir` with the loop under `settings`; `spoil`, when
// given, changes the shows read before the channels are planned.
Outputs run_stages(const fs::path& dir, const sp::PlanSettings& settings,
                   void (*spoil)(sp::TvShowsInfo&) = nullptr) {
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    sp::init_log_names();
    Outputs o;
    testing::internal::CaptureStdout();
    try {
        const sp::Json conf = sp::load_config();
        sp::BriefInfo brief = sp::load_brief(conf);
        sp::apply_buying_conditions(brief, conf);
        sp::log_brief_block(brief);
        sp::TvShowsInfo shows = sp::load_shows(conf, brief);
        if (spoil) spoil(shows);
        auto out = sp::open_output();
        sp::plan_channels_with(conf, brief, shows, *out, settings);
        sp::save_output(*out);
    } catch (const sp::InputError& e) {
        o.error = e.what();
    }
    o.console = testing::internal::GetCapturedStdout();
    o.run_log = fx::read_file(sp::run_log_name());
    if (fs::exists(sp::results_log_name())) o.results_log = fx::read_file(sp::results_log_name());
    // The workbook's parts; the archive's own time stamps differ by run.
    for (const auto& [name, body] : fx::zip_entries("plan_out.xlsx")) o.plan_out += name + "\n" + body + "\n";
    fs::current_path(before);
    return o;
}

class ParallelRun : public testing::Test {
protected:
    void SetUp() override {
        // Small channels that solve to optimality at once.
        e2e::generate("--channels 4 --shows 5 --days 5 --spots 1 --seed 5 --out '" + seq.path().string() + "'");
        for (const char* f : {"config.json", "brief.xlsx", "buying_conditions.xlsx", "plan.xlsx"})
            fs::copy_file(seq / f, par / f);
    }
    fx::ScratchDir seq, par;
};

sp::PlanSettings sequential() {
    sp::PlanSettings s;
    s.workers = 1;
    s.solver_threads = 1;
    return s;
}

sp::PlanSettings side_by_side(int workers) {
    sp::PlanSettings s;
    s.workers = workers;
    s.solver_threads = 1;
    return s;
}

TEST_F(ParallelRun, OutputsEqualThoseOfOneChannelAfterAnother) {
    const Outputs a = run_stages(seq.path(), sequential());
    for (const int workers : {2, 4}) {
        for (const auto& e : fs::directory_iterator(par.path()))
            if (e.path().filename().string().rfind("log_", 0) == 0 || e.path().filename().string().rfind("res_", 0) == 0)
                fs::remove(e.path());
        const Outputs b = run_stages(par.path(), side_by_side(workers));
        EXPECT_EQ(a.error, "");
        EXPECT_EQ(b.error, "");
        EXPECT_EQ(b.console, a.console) << workers;
        EXPECT_EQ(b.run_log, a.run_log) << workers;
        EXPECT_EQ(b.results_log, a.results_log) << workers;
        EXPECT_EQ(b.plan_out, a.plan_out) << workers;
        EXPECT_NE(a.results_log.find("Status: Optimal"), std::string::npos) << a.results_log;
    }
}

// The third channel's build meets a show figure it cannot compute with.
void spoil_third_channel(sp::TvShowsInfo& shows) {
    int c = 0;
    for (auto& [tv, cs] : shows)
        if (++c == 3) cs.shows.at(1).cpp_coef = std::string("n/a");
}

TEST_F(ParallelRun, ErrorInThirdChannelStopsAfterTheLinesBeforeIt) {
    const Outputs a = run_stages(seq.path(), sequential(), spoil_third_channel);
    const Outputs b = run_stages(par.path(), side_by_side(4), spoil_third_channel);
    ASSERT_NE(a.error, "");
    EXPECT_NE(a.error.find("cpp_coef"), std::string::npos) << a.error;
    EXPECT_EQ(b.error, a.error);
    EXPECT_EQ(b.console, a.console);
    EXPECT_EQ(b.run_log, a.run_log);
    EXPECT_EQ(b.results_log, a.results_log);
    // Two channels planned before the stop; the plan copy is left as copied.
    EXPECT_EQ(std::count(b.console.begin(), b.console.end(), '\n'), 2) << b.console;
    std::string copied;
    for (const auto& [name, body] : fx::zip_entries(par / "plan.xlsx")) copied += name + "\n" + body + "\n";
    EXPECT_EQ(b.plan_out, copied);
}

TEST(StartSolution, KeepsEveryRowOfGeneratedChannels) {
    int channels = 0, with_start = 0;
    for (const char* args : {"--channels 3 --shows 40 --days 21 --spots 3 --seed 1",
                             "--channels 3 --shows 30 --days 28 --spots 4 --seed 7",
                             "--channels 2 --shows 60 --days 14 --spots 2 --seed 11"}) {
        fx::ScratchDir dir;
        e2e::generate(std::string(args) + " --out '" + dir.path().string() + "'");
        const fs::path before = fs::current_path();
        fs::current_path(dir.path());
        const sp::Json conf = sp::load_config();
        sp::BriefInfo brief = sp::load_brief(conf);
        sp::apply_buying_conditions(brief, conf);
        const sp::TvShowsInfo shows = sp::load_shows(conf, brief);
        fs::current_path(before);
        for (const auto& [tv, cs] : shows) {
            sp::LogCapture quiet;
            const sp::ChannelModel cm = sp::build_channel_model(tv, brief, cs.shows);
            const sp::StartSolution found = sp::start_solution(tv, brief, cs.shows, cm);
            const std::vector<double>& start = found.values;
            ++channels;
            if (start.empty()) continue;
            ++with_start;
            ASSERT_EQ(start.size(), cm.model.var_count());
            EXPECT_LE(cm.model.violation(start), 1e-7) << args << " " << tv;
            ASSERT_TRUE(found.bound.has_value()) << args << " " << tv;
            EXPECT_LE(*found.bound, cm.model.objective_at(start) + 1e-6) << args << " " << tv;
            // Some spot is planned, and the helper columns follow the cells.
            double spots = 0;
            for (int j = 0; j < cm.rules.day_count; ++j) spots += start[static_cast<std::size_t>(cm.dc[static_cast<std::size_t>(j)].index)];
            EXPECT_GT(spots, 0) << tv;
        }
    }
    // Generated channels all have a plan, and the start finds each one.
    EXPECT_EQ(with_start, channels);
    EXPECT_EQ(channels, 8);
}

}  // namespace
