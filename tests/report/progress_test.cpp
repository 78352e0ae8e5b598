// spotplan-report with the progress channel on the example campaign, one
// channel's budget raised after planning and one channel without its sheet:
// the report event says what the console table says, and the console and
// plan_report.xlsx are those of a report without the channel.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/run.h"
#include "optimizer/optimizer.h"
#include "report/report.h"
#include "support/fixture.h"
#include "workbook/workbook.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

struct ReportRun {
    int exit_code = -1;
    std::string out;
    std::vector<std::string> progress;
};

ReportRun run_report(const fs::path& dir, bool progress) {
    ReportRun r;
    r.exit_code = e2e::shell("cd '" + dir.string() + "' && " + (progress ? "SPOTPLAN_PROGRESS_FD=3 " : "") + "'" +
                             SPOTPLAN_REPORT_BIN + "' > .stdout 2>&1" + (progress ? " 3> .progress" : ""));
    r.out = fx::read_file(dir / ".stdout");
    if (progress) r.progress = fx::read_lines(dir / ".progress");
    return r;
}

// The table's rows as the console prints them, from the event's figures.
std::string table_of(const Json& channels) {
    std::string out;
    for (const Json& c : channels) {
        out += sp::pad_right_utf8(c["tv"].get<std::string>(), 15) + " ";
        if (c["has_shows"].get<bool>()) {
            using sp::pad_right_utf8, sp::report::amount;
            out += pad_right_utf8(std::to_string(c["airings"].get<int>()), 9) +
                   pad_right_utf8(amount(c["grp"].get<double>(), 1), 10) +
                   pad_right_utf8(amount(c["figures"][0]["value"].get<double>(), 3), 10) +
                   pad_right_utf8(amount(c["figures"][2]["value"].get<double>(), 1) + " %", 10) +
                   pad_right_utf8(amount(c["sell"].get<double>()), 16);
        } else {
            out += std::string(55, ' ');
        }
        out += c["summary"].get<std::string>() + "\n";
        for (const Json& b : c["breaks"]) out += "    breaks: " + b.get<std::string>() + "\n";
        for (const Json& d : c["diagnosis"]) out += "    " + d.get<std::string>() + "\n";
    }
    return out;
}

// A workbook's parts but for the time it was written.
std::vector<std::pair<std::string, std::string>> book_parts(const fs::path& path) {
    auto parts = fx::zip_entries(path);
    std::erase_if(parts, [](const auto& part) { return part.first == "docProps/core.xml"; });
    return parts;
}

// The row of the brief's channel table that names `tv`.
int channel_row(const wb::Sheet& ws, const std::string& tv) {
    for (int row = 1; row <= ws.last_row(); ++row)
        if (ws.value(row, 1) == wb::CellValue(tv)) return row;
    ADD_FAILURE() << tv << " is not in the brief";
    return 1;
}

TEST(ProgressChannel, ReportEventSaysWhatTheConsoleTableSays) {
    fx::ScratchDir dir;
    fs::copy(SPOTPLAN_SOURCE_DIR "/examples/demo", dir.path(), fs::copy_options::recursive);
    const e2e::RunResult plan = e2e::run_spotplan(dir.path());
    ASSERT_EQ(plan.exit_code, 0) << plan.out << plan.err;
    {
        // riversidetv's budget tripled after the plan was written: its plan
        // sells far under the band.
        auto brief = wb::Workbook::open((dir / "brief.xlsx").string(), wb::Mode::Formulas);
        wb::Sheet& ws = brief->active_sheet();
        const int row = channel_row(ws, "Riverside TV");
        ws.write(row, 4, wb::CellValue(3 * wb::as_double(ws.value(row, 4))));
        brief->save((dir / "brief.xlsx").string());
    }
    // valley24 without its sheet: no shows in the plan.
    Json conf = Json::parse(fx::read_file(dir / "config.json"));
    conf["tv_sheet_mappings"].erase("valley24");
    fx::write_file(dir / "config.json", conf.dump(2));

    const ReportRun plain = run_report(dir.path(), false);
    ASSERT_EQ(plain.exit_code, 0) << plain.out;
    const auto plain_book = book_parts(dir / "plan_report.xlsx");
    const ReportRun r = run_report(dir.path(), true);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, plain.out);
    const auto book = book_parts(dir / "plan_report.xlsx");
    ASSERT_EQ(book.size(), plain_book.size());
    for (std::size_t n = 0; n < book.size(); ++n) EXPECT_TRUE(book[n] == plain_book[n]) << book[n].first;

    const std::vector<Json> events = e2e::progress_events(r.progress);
    ASSERT_EQ(events.size(), 1u);
    const Json& event = events[0];
    EXPECT_EQ(event["event"], "report");
    const Json& channels = event["channels"];
    ASSERT_EQ(channels.size(), 4u);

    // The console's table, row for row, from the event.
    const std::size_t head = r.out.find("Channel ");
    const std::size_t end = r.out.find("Wrote plan_report.xlsx.");
    ASSERT_NE(head, std::string::npos) << r.out;
    ASSERT_NE(end, std::string::npos) << r.out;
    const std::size_t rows = r.out.find('\n', head) + 1;
    EXPECT_EQ(r.out.substr(rows, end - rows), table_of(channels));

    std::vector<std::string> summaries;
    for (const Json& c : channels) summaries.push_back(c["summary"]);
    ASSERT_EQ(summaries.size(), 4u);
    EXPECT_EQ(summaries[0], "every rule within");
    EXPECT_EQ(summaries[1], "every rule within");
    EXPECT_NE(summaries[2].find(" broken"), std::string::npos) << summaries[2];
    EXPECT_EQ(summaries[3], "no shows in the plan");

    for (const Json& c : channels) {
        const std::string tv = c["tv"];
        if (!c["has_shows"].get<bool>()) {
            // Nothing the console does not show.
            EXPECT_EQ(c, (Json{{"tv", tv},           {"has_shows", false}, {"airings", nullptr},
                               {"grp", nullptr},     {"trp", nullptr},     {"sell", nullptr},
                               {"buy", nullptr},     {"summary", "no shows in the plan"},
                               {"figures", Json::array()}, {"weeks", Json::array()}, {"breaks", Json::array()},
                               {"diagnosis", Json::array()}, {"checked", false}, {"minimal", false}}));
            continue;
        }
        // The five figures of the channel, then one cap per spot.
        const Json& figures = c["figures"];
        ASSERT_EQ(figures.size(), 5u + 3u) << tv;
        EXPECT_EQ(figures[2]["hard"], false);
        EXPECT_EQ(figures[3]["value"], c["sell"]);
        EXPECT_FALSE(c["weeks"].empty());
        // Each hard rule marked under or over, and each week off its band,
        // is one of the breaks the console lists.
        std::size_t off = 0;
        for (const Json& f : figures) {
            const std::string mark = f["mark"];
            EXPECT_TRUE(mark == "within" || mark == "under" || mark == "over" || mark == "") << mark;
            if (f["hard"].get<bool>() && (mark == "under" || mark == "over")) {
                ++off;
                bool listed = false;
                for (const Json& b : c["breaks"]) listed = listed || b.get<std::string>().rfind(f["name"].get<std::string>() + " ", 0) == 0;
                EXPECT_TRUE(listed) << tv << " " << f;
            }
        }
        for (const Json& w : c["weeks"]) off += w["mark"] != "within";
        EXPECT_EQ(off, c["breaks"].size()) << tv;
        EXPECT_EQ(c["diagnosis"].empty(), c["breaks"].empty()) << tv;
    }
    // The raised budget: the selling cost under its band, and a diagnosis.
    const Json& raised = channels[2];
    EXPECT_EQ(raised["figures"][3]["mark"], "under");
    EXPECT_GT(raised["figures"][3]["lower"].get<double>(), raised["sell"].get<double>());
}

}  // namespace
