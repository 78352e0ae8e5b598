// The per-channel loop run in worker processes against the same loop run in
// this process, one channel after another: the same messages in the same
// order, the same labels, the same stop on an error; a worker that is killed
// costing only its channel; a failing solver's text in the run log only; and
// the greedy start solution on generated campaigns.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "base/base.h"
#include "driver/parallel.h"
#include "driver/run.h"
#include "e2e/run.h"
#include "optimizer/optimizer.h"
#include "support/fixture.h"

namespace {

namespace fs = std::filesystem;

struct Outputs {
    std::string console, run_log, results_log, plan_out, error;
    sp::PlanOutcome planned;
};

// Sets an environment variable (one of the test hooks) for one scope.
class EnvSetting {
public:
    EnvSetting(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
    ~EnvSetting() { ::unsetenv(name_); }
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;

private:
    const char* name_;
};

// The stages of a run in `dir` with the loop under `settings`, up to the
// closing warning; `spoil`, when given, changes the shows read before the
// channels are planned. The logs of earlier runs in `dir` are removed first.
Outputs run_stages(const fs::path& dir, const sp::PlanSettings& settings,
                   void (*spoil)(sp::TvShowsInfo&) = nullptr, std::vector<sp::ChannelFigures>* figures = nullptr) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("log_", 0) == 0 || e.path().filename().string().rfind("res_", 0) == 0)
            fs::remove(e.path());
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    sp::init_log_names();
    Outputs o;
    testing::internal::CaptureStdout();
    try {
        const sp::Config conf = sp::load_config();
        sp::BriefInfo brief = sp::load_brief(conf);
        sp::apply_buying_conditions(brief, conf);
        sp::log_brief_block(brief);
        sp::TvShowsInfo shows = sp::load_shows(conf, brief);
        if (spoil) spoil(shows);
        auto out = sp::open_output();
        o.planned = sp::plan_channels_with(conf, brief, shows, *out, settings, figures);
        sp::save_output(*out);
        if (o.planned.non_ok_status) sp::log_closing_warning(o.planned.failures);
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

// By default the cores the channels leave over become their solver
// threads, shared out evenly and the first channels getting the rest; with
// more channels than cores each has one. The plans stay those of one
// thread each, the channels being solved whole to their optimum.
TEST_F(ParallelRun, ChannelsShareTheCoresAsSolverThreads) {
    const Outputs a = run_stages(seq.path(), sequential());
    const struct {
        int cores, workers;
        std::vector<int> threads;
    } cases[] = {{10, 0, {3, 3, 2, 2}}, {3, 0, {1, 1, 1, 1}}, {9, 1, {3, 2, 2, 2}}};
    for (const auto& c : cases) {
        sp::PlanSettings settings;
        settings.cores = c.cores;
        settings.workers = c.workers;
        std::vector<sp::ChannelFigures> figures;
        const Outputs b = run_stages(par.path(), settings, nullptr, &figures);
        EXPECT_EQ(b.error, "");
        std::vector<int> threads;
        for (const sp::ChannelFigures& f : figures) threads.push_back(f.threads);
        EXPECT_EQ(threads, c.threads) << c.cores << " cores, " << c.workers << " workers";
        EXPECT_EQ(b.results_log, a.results_log) << c.cores;
        EXPECT_EQ(b.plan_out, a.plan_out) << c.cores;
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

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The run-log lines of one channel, from its "TV ... shows:" line to the next
// channel's or the end.
std::string channel_section(const std::string& run_log, const std::string& tv) {
    const std::string header = "TV " + tv + " shows:\n";
    const std::size_t from = run_log.find(header);
    EXPECT_NE(from, std::string::npos) << tv;
    if (from == std::string::npos) return "";
    const std::size_t next = run_log.find(" shows:\n", from + header.size());
    const std::size_t to = next == std::string::npos ? run_log.size() : run_log.rfind('\n', next) + 1;
    return run_log.substr(from, to - from);
}

const std::string kFirstEnd =
    "TV channel02: the process that solved this channel was ended by signal 9 (Killed) before it sent its result; "
    "the channel is planned once more in a new process.";
const std::string kSecondEnd =
    "TV channel02: the process that tried this channel again was ended by signal 9 (Killed) before it sent its "
    "result; the channel has no plan.";
const std::string kNoPlanResults =
    "TV:channel02        Status: Undefined  Obj:       nan  Buy budget:      nan  Sell budget:      nan"
    "  Margin:     nan  PT grps diff:   nan  Daily diff:  nan  Max grps per show:   nan";

void drop_second_channel(sp::TvShowsInfo& shows) {
    sp::TvShowsInfo kept;
    for (auto& [tv, cs] : shows)
        if (tv != "channel02") kept.set(tv, std::move(cs));
    shows = std::move(kept);
}

// The second channel's first worker is killed after it planned the channel:
// a second one plans it, and the run is the one of a run without the kill
// but for the run-log line of the first worker's end.
TEST_F(ParallelRun, WorkerKilledOnceIsPlannedAgain) {
    const Outputs a = run_stages(seq.path(), sequential());
    EnvSetting kill("SPOTPLAN_TEST_WORKER_KILL", "once:channel02");
    const Outputs b = run_stages(par.path(), side_by_side(2));
    EXPECT_EQ(b.error, "");
    EXPECT_EQ(b.console, a.console);
    EXPECT_EQ(b.results_log, a.results_log);
    EXPECT_EQ(b.plan_out, a.plan_out);
    EXPECT_EQ(b.run_log, replaced(a.run_log, "TV channel02 shows:\n", kFirstEnd + "\nTV channel02 shows:\n"));
    EXPECT_FALSE(b.planned.non_ok_status);
}

// Every worker of the second channel is killed: that channel alone fails,
// with the console and results lines of a channel without a plan, its
// processes' ends in the run log and with the closing warning, and its
// cells as the plan had them; the other channels are planned and written.
TEST_F(ParallelRun, WorkerKilledTwiceCostsOnlyItsChannel) {
    const Outputs a = run_stages(seq.path(), sequential());
    const Outputs without = run_stages(seq.path(), sequential(), drop_second_channel);
    EnvSetting kill("SPOTPLAN_TEST_WORKER_KILL", "always:channel02");
    for (const int workers : {2, 4}) {
        const Outputs b = run_stages(par.path(), side_by_side(workers));
        EXPECT_EQ(b.error, "");
        const std::string warning = "Warning: " + sp::closing_warning_text() + "\n" + kSecondEnd + "\n";
        EXPECT_EQ(b.console, replaced(a.console, "channel02      \tSuccess", "channel02      \tFailed") + warning);
        const std::string solved = a.results_log.substr(a.results_log.find("TV:channel02"));
        EXPECT_EQ(b.results_log, replaced(a.results_log, solved.substr(0, solved.find('\n')), kNoPlanResults));
        EXPECT_EQ(b.run_log, replaced(a.run_log, channel_section(a.run_log, "channel02"),
                                      kFirstEnd + "\n" + kSecondEnd + "\n") +
                                 warning);
        EXPECT_TRUE(b.planned.non_ok_status);
        EXPECT_EQ(b.planned.failures, std::vector<std::string>{kSecondEnd});
        // The others' labels, and none for the lost channel.
        EXPECT_EQ(b.plan_out, without.plan_out) << workers;
        EXPECT_NE(b.plan_out, a.plan_out);
    }
}

// The same through the program: exit status 0, one status line per channel
// and the closing warning as the last message.
TEST_F(ParallelRun, ProgramEndsNormallyWhenAWorkerIsKilledTwice) {
    if (sp::available_cores() < 2) GTEST_SKIP() << "one core: the channels are planned in this process";
    EnvSetting kill("SPOTPLAN_TEST_WORKER_KILL", "always:channel02");
    const e2e::RunResult r = e2e::run_spotplan(par.path());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> out = e2e::split_lines(r.out);
    ASSERT_GE(out.size(), 6u) << r.out;
    EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 4),
              (std::vector<std::string>{"channel01      \tSuccess", "channel02      \tFailed", "channel03      \tSuccess",
                                        "channel04      \tSuccess"}));
    EXPECT_EQ(out[4], "Warning: " + e2e::split_lines(sp::closing_warning_text()).front());
    EXPECT_EQ(out.back(), kSecondEnd);
    ASSERT_EQ(r.results_log.size(), 4u);
    EXPECT_EQ(r.results_log[1], kNoPlanResults);
    for (const int c : {0, 2, 3}) EXPECT_NE(r.results_log[static_cast<std::size_t>(c)].find("Status: Optimal"), std::string::npos);
    EXPECT_NE(std::find(r.run_log.begin(), r.run_log.end(), kFirstEnd), r.run_log.end());
}

// A solver that throws: every channel fails, the text of what it threw is
// in the run log, and the console's closing warning names each channel but
// carries no solver text.
TEST_F(ParallelRun, SolverFailureTextGoesToTheRunLog) {
    EnvSetting fail("SPOTPLAN_TEST_SOLVER_FAILS", "throw");
    for (const sp::PlanSettings& settings : {sequential(), side_by_side(4)}) {
        const Outputs b = run_stages(par.path(), settings);
        EXPECT_EQ(b.error, "");
        std::vector<std::string> named;
        for (const char* tv : {"channel01", "channel02", "channel03", "channel04"}) {
            const std::string line = "TV " + std::string(tv) +
                                     ": the solver failed: a failure asked for by the test hook (in milp::Model::solve).";
            EXPECT_NE(channel_section(b.run_log, tv).find(line + "\n"), std::string::npos) << tv;
            EXPECT_NE(b.console.find(std::string(tv) + std::string(15 - std::string(tv).size(), ' ') + "\tFailed\n"),
                      std::string::npos);
            EXPECT_NE(b.results_log.find("TV:" + std::string(tv) + "        Status: Undefined  Obj:       nan"),
                      std::string::npos);
            named.push_back("TV " + std::string(tv) + ": the solver failed; the run log has its message.");
        }
        EXPECT_EQ(b.planned.failures, named);
        EXPECT_EQ(b.console.find("test hook"), std::string::npos) << b.console;
        std::string warning = "Warning: " + sp::closing_warning_text();
        for (const std::string& line : named) warning += "\n" + line;
        EXPECT_TRUE(b.console.ends_with(warning + "\n")) << b.console;
    }
}

// The progress channel on a file for one scope, and the events written to it.
class ProgressFile {
public:
    ProgressFile()
        : fd_(::open((dir_.path() / "progress").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
          env_("SPOTPLAN_PROGRESS_FD", std::to_string(fd_)) {}
    ~ProgressFile() { ::close(fd_); }
    ProgressFile(const ProgressFile&) = delete;
    ProgressFile& operator=(const ProgressFile&) = delete;
    std::vector<nlohmann::ordered_json> events() const { return e2e::progress_events(fx::read_lines(dir_ / "progress")); }

private:
    fx::ScratchDir dir_;
    int fd_;
    EnvSetting env_;
};

const std::vector<std::string> kChannels{"channel01", "channel02", "channel03", "channel04"};

// The events of a run: the channels first, then per channel its starts
// (attempts 1, 2, ...) before its figures, the figures in channel order.
// Returns the planned events by channel and the attempts of each.
struct Progress {
    std::vector<nlohmann::ordered_json> planned;
    std::map<std::string, std::vector<int>> attempts;
};
Progress check_order(const std::vector<nlohmann::ordered_json>& events) {
    Progress p;
    EXPECT_FALSE(events.empty());
    if (events.empty()) return p;
    EXPECT_EQ(events[0], (nlohmann::ordered_json{{"event", "channels"}, {"channels", kChannels}}));
    for (std::size_t n = 1; n < events.size(); ++n) {
        const auto& e = events[n];
        const std::string tv = e.value("tv", "");
        if (e["event"] == "planning") {
            p.attempts[tv].push_back(e["attempt"].get<int>());
        } else {
            EXPECT_EQ(e["event"], "planned") << e;
            EXPECT_TRUE(p.attempts.count(tv)) << tv;
            p.planned.push_back(e);
        }
    }
    EXPECT_EQ(p.planned.size(), kChannels.size());
    for (std::size_t c = 0; c < p.planned.size() && c < kChannels.size(); ++c) EXPECT_EQ(p.planned[c]["tv"], kChannels[c]);
    return p;
}

// Both loops send the same figures, each as its results line has it and at
// its console line; one start per channel. With the channel every output is
// the one without it.
TEST_F(ParallelRun, ProgressEventsOfBothLoops) {
    const Outputs without = run_stages(seq.path(), sequential());
    std::vector<nlohmann::ordered_json> first;
    for (const sp::PlanSettings& settings : {sequential(), side_by_side(4)}) {
        ProgressFile file;
        const Outputs o = run_stages(seq.path(), settings);
        EXPECT_EQ(o.console, without.console);
        EXPECT_EQ(o.run_log, without.run_log);
        EXPECT_EQ(o.results_log, without.results_log);
        EXPECT_EQ(o.plan_out, without.plan_out);
        const auto events = file.events();
        const Progress p = check_order(events);
        ASSERT_EQ(events.size(), 9u);
        for (const auto& tv : kChannels) EXPECT_EQ(p.attempts.at(tv), std::vector<int>{1}) << tv;
        if (settings.workers == 1) {
            // One process: each channel starts as the one before it is written.
            for (std::size_t c = 0; c < 4; ++c) {
                EXPECT_EQ(events[1 + 2 * c]["event"], "planning");
                EXPECT_EQ(events[1 + 2 * c]["tv"], kChannels[c]);
            }
        }
        const auto results = e2e::split_lines(o.results_log);
        ASSERT_EQ(results.size(), 4u);
        for (std::size_t c = 0; c < 4; ++c) {
            const auto& e = p.planned[c];
            const auto get = [&](const char* key) { return e[key].get<double>(); };
            EXPECT_EQ(sp::results_line(kChannels[c], sp::ResultFigures{e["status"], get("objective"), get("buy"),
                                                                       get("sell"), get("pt_diff"), get("daily_diff"),
                                                                       get("max_show_grp")}),
                      results[c]);
            EXPECT_EQ(e["success"], true);
            EXPECT_EQ(get("margin"), get("sell") - get("buy"));
        }
        if (first.empty()) {
            first = p.planned;
        } else {
            EXPECT_EQ(p.planned, first);
        }
    }
}

// A channel whose processes are both lost, and a solver that fails: each
// failed channel's figures are null, with its line of the closing warning.
TEST_F(ParallelRun, ProgressNamesTheFailedChannels) {
    {
        EnvSetting kill("SPOTPLAN_TEST_WORKER_KILL", "always:channel02");
        ProgressFile file;
        run_stages(par.path(), side_by_side(2));
        const Progress p = check_order(file.events());
        ASSERT_EQ(p.planned.size(), 4u);
        EXPECT_EQ(p.attempts.at("channel02"), (std::vector<int>{1, 2}));
        EXPECT_EQ(p.attempts.at("channel03"), std::vector<int>{1});
        const nlohmann::ordered_json lost{{"event", "planned"}, {"tv", "channel02"}, {"status", "Undefined"},
                                          {"success", false},   {"objective", nullptr}, {"buy", nullptr},
                                          {"sell", nullptr},    {"margin", nullptr},    {"pt_diff", nullptr},
                                          {"daily_diff", nullptr}, {"max_show_grp", nullptr}, {"failure", kSecondEnd}};
        EXPECT_EQ(p.planned[1], lost);
        for (const std::size_t c : {0u, 2u, 3u}) {
            EXPECT_EQ(p.planned[c]["success"], true);
            EXPECT_FALSE(p.planned[c].contains("failure"));
        }
    }
    EnvSetting fail("SPOTPLAN_TEST_SOLVER_FAILS", "throw");
    for (const sp::PlanSettings& settings : {sequential(), side_by_side(4)}) {
        ProgressFile file;
        const Outputs o = run_stages(par.path(), settings);
        const Progress p = check_order(file.events());
        ASSERT_EQ(p.planned.size(), 4u);
        for (std::size_t c = 0; c < 4; ++c) {
            EXPECT_EQ(p.planned[c]["status"], "Undefined");
            EXPECT_EQ(p.planned[c]["success"], false);
            EXPECT_TRUE(p.planned[c]["objective"].is_null());
            EXPECT_EQ(p.planned[c]["failure"], o.planned.failures.at(c));
            EXPECT_EQ(p.planned[c]["failure"], "TV " + kChannels[c] + ": the solver failed; the run log has its message.");
        }
    }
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
        const sp::Config conf = sp::load_config();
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
