// spotplan with the progress channel on the example campaign: the events of
// the run agree with its console and results log, and every other output is
// the one of a run without the channel.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "e2e/run.h"
#include "optimizer/optimizer.h"
#include "support/fixture.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

double number(const Json& v) { return v.is_null() ? std::numeric_limits<double>::quiet_NaN() : v.get<double>(); }

// The results line that a planned event's figures give.
std::string results_line_of(const Json& planned) {
    return sp::results_line(planned["tv"].get<std::string>(),
                            sp::ResultFigures{planned["status"].get<std::string>(), number(planned["objective"]),
                                              number(planned["buy"]), number(planned["sell"]),
                                              number(planned["pt_diff"]), number(planned["daily_diff"]),
                                              number(planned["max_show_grp"])});
}

TEST(ProgressChannel, DemoRunEventsAgreeWithTheConsoleAndTheResultsLog) {
    fx::ScratchDir dir;
    fs::copy(SPOTPLAN_SOURCE_DIR "/examples/demo", dir.path(), fs::copy_options::recursive);
    const e2e::RunResult plain = e2e::run_spotplan(dir.path());
    ASSERT_EQ(plain.exit_code, 0) << plain.out << plain.err;
    const std::string plain_out = fx::read_file(dir / "plan_out.xlsx");
    const e2e::RunResult r = e2e::run_spotplan(dir.path(), true);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    // Nothing else changes.
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.err, plain.err);
    EXPECT_EQ(r.run_log, plain.run_log);
    EXPECT_EQ(r.results_log, plain.results_log);
    EXPECT_TRUE(fx::read_file(dir / "plan_out.xlsx") == plain_out) << "plan_out.xlsx differs";
    EXPECT_TRUE(plain.progress.empty());

    const std::vector<std::string> tvs{"lumentv", "orbisone", "riversidetv", "valley24"};
    const std::vector<std::string> console = e2e::split_lines(r.out);
    ASSERT_EQ(r.results_log.size(), tvs.size());
    ASSERT_GE(console.size(), tvs.size());
    const std::vector<Json> events = e2e::progress_events(r.progress);
    ASSERT_EQ(events.size(), 1 + 2 * tvs.size()) << fx::read_file(dir / ".progress");
    EXPECT_EQ(events[0], (Json{{"event", "channels"}, {"channels", tvs}}));

    // Per channel one start and then its figures; the figures in channel order.
    std::map<std::string, std::size_t> started;
    std::vector<Json> planned;
    for (std::size_t n = 1; n < events.size(); ++n) {
        const Json& e = events[n];
        const std::string tv = e.value("tv", "");
        if (e["event"] == "planning") {
            EXPECT_EQ(e, (Json{{"event", "planning"}, {"tv", tv}, {"attempt", 1}}));
            EXPECT_TRUE(started.emplace(tv, n).second) << tv;
        } else {
            ASSERT_EQ(e["event"], "planned") << e;
            EXPECT_TRUE(started.count(tv)) << tv << " has its figures before its start";
            planned.push_back(e);
        }
    }
    EXPECT_EQ(started.size(), tvs.size());
    ASSERT_EQ(planned.size(), tvs.size());
    for (std::size_t c = 0; c < tvs.size(); ++c) {
        const Json& p = planned[c];
        EXPECT_EQ(p["tv"], tvs[c]);
        // The status and figures of the results line, the success of the console's.
        EXPECT_EQ(results_line_of(p), r.results_log[c]);
        EXPECT_EQ(p["success"], true);
        EXPECT_EQ(console[c], sp::console_line(tvs[c], milp::Status::Optimal));
        EXPECT_FALSE(p.contains("failure"));
        EXPECT_EQ(number(p["margin"]), number(p["sell"]) - number(p["buy"]));
    }
}

}  // namespace
