// End-to-end runs of the built program on the example campaign and on
// variations of its configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "e2e/checker.h"
#include "e2e/run.h"
#include "support/fixture.h"
#include "workbook/workbook.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

class Demo : public testing::Test {
protected:
    void SetUp() override { e2e::generate("--demo --out '" + dir.path().string() + "'"); }
    Json config() const { return Json::parse(fx::read_file(dir / "config.json")); }
    void set_config(const Json& j) const { fx::write_file(dir / "config.json", j.dump(2)); }
    fx::ScratchDir dir;
};

bool contains(const std::vector<std::string>& lines, const std::string& needle) {
    for (const auto& l : lines)
        if (l.find(needle) != std::string::npos) return true;
    return false;
}

TEST_F(Demo, CompleteRunKeepsEveryRuleAndTheRestOfThePlan) {
    const auto r = e2e::run_spotplan(dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;

    // One status line per channel, in brief order, each a success.
    const std::regex status(R"(^(\S+) *\t(Success|Failed)$)");
    std::vector<std::string> channels;
    for (const auto& line : e2e::split_lines(r.out)) {
        std::smatch m;
        if (std::regex_match(line, m, status)) {
            channels.push_back(m[1]);
            EXPECT_EQ(m[2], "Success") << line;
        }
    }
    ASSERT_EQ(channels.size(), 4u) << r.out;
    ASSERT_EQ(r.results_log.size(), 4u);
    for (std::size_t i = 0; i < channels.size(); ++i)
        EXPECT_EQ(r.results_log[i].rfind("TV:" + channels[i], 0), 0u) << r.results_log[i];

    // The run log: the brief block before the channels, then each channel's heading.
    ASSERT_FALSE(r.run_log.empty());
    EXPECT_TRUE(contains(r.run_log, "tvs_info:"));
    EXPECT_TRUE(contains(r.run_log, "TV " + channels[0] + " shows:"));
    EXPECT_TRUE(contains(r.run_log, "Solving TV " + channels[0] + "."));

    // Every hard rule holds in what was written.
    const auto checks = e2e::check_campaign(dir.path());
    ASSERT_EQ(checks.size(), 4u);
    for (const auto& c : checks) {
        EXPECT_GT(c.airings, 0) << c.tv;
        for (const auto& v : c.violations) ADD_FAILURE() << v;
    }

    // Parts the run did not need to change are byte for byte the same.
    const auto before = fx::zip_entries(dir / "plan.xlsx");
    const auto after = fx::zip_entries(dir / "plan_out.xlsx");
    std::map<std::string, std::string> out(after.begin(), after.end());
    for (const auto& [name, data] : before) {
        if (name.rfind("xl/worksheets/sheet", 0) == 0 || name == "xl/sharedStrings.xml" || name == "xl/workbook.xml" ||
            name == "xl/calcChain.xml" || name == "[Content_Types].xml" || name == "xl/_rels/workbook.xml.rels")
            continue;
        ASSERT_TRUE(out.count(name)) << name;
        EXPECT_EQ(out[name], data) << name;
    }
}

TEST_F(Demo, FormulasAndFillsSurviveTheRun) {
    ASSERT_EQ(e2e::run_spotplan(dir.path()).exit_code, 0);
    auto in = wb::Workbook::open((dir / "plan.xlsx").string(), wb::Mode::Formulas);
    auto out = wb::Workbook::open((dir / "plan_out.xlsx").string(), wb::Mode::Formulas);
    ASSERT_EQ(in->sheet_names(), out->sheet_names());
    const Json conf = config();
    int formulas = 0, fills = 0;
    for (std::size_t s = 0; s < in->sheet_names().size(); ++s) {
        wb::Sheet& a = in->sheet(s);
        wb::Sheet& b = out->sheet(s);
        for (int row = 1; row <= a.last_row(); ++row)
            for (int col = 1; col <= 80; ++col) {
                EXPECT_EQ(a.fill_color(row, col), b.fill_color(row, col)) << a.name() << " r" << row << "c" << col;
                if (a.fill_color(row, col) != "00000000") ++fills;
                const wb::CellValue v = a.value(row, col);
                if (wb::is_text(v) && std::get<std::string>(v).rfind("=", 0) == 0) {
                    ++formulas;
                    const wb::CellValue w = b.value(row, col);
                    // A formula outside the day cells is still the same formula.
                    if (wb::is_text(w) && std::get<std::string>(w).rfind("=", 0) == 0) {
                        EXPECT_EQ(v, w) << a.name() << " r" << row << "c" << col;
                    }
                }
            }
    }
    EXPECT_GT(formulas, 0) << "the example plan has formula totals";
    EXPECT_GT(fills, 0) << "the example plan has excluded day cells";
}

TEST_F(Demo, LibreOfficeShowsTheLabels) {
    if (e2e::shell("command -v soffice > /dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice is not installed";
    ASSERT_EQ(e2e::run_spotplan(dir.path()).exit_code, 0);
    const fs::path csv_dir = dir / "csv";
    fs::create_directories(csv_dir);
    const std::string cmd = "cd '" + dir.path().string() + "' && HOME='" + dir.path().string() +
                            "' timeout 180 soffice --headless --norestore --convert-to csv --outdir csv plan_out.xlsx > /dev/null 2>&1";
    ASSERT_EQ(e2e::shell(cmd), 0);
    const std::string csv = fx::read_file(csv_dir / "plan_out.csv");
    // The first sheet's labels, as LibreOffice reads them from the file.
    auto out = wb::Workbook::open((dir / "plan_out.xlsx").string(), wb::Mode::Values);
    wb::Sheet& first = out->sheet(0);
    int labels = 0;
    const Json conf = config();
    std::set<std::string> spot_labels;
    for (const auto& l : conf["brief"]["spot_labels"]) spot_labels.insert(l.get<std::string>());
    for (int row = 1; row <= first.last_row(); ++row)
        for (int col = 1; col <= 80; ++col) {
            const wb::CellValue v = first.value(row, col);
            if (wb::is_text(v) && spot_labels.count(std::get<std::string>(v))) ++labels;
        }
    ASSERT_GT(labels, 0);
    int in_csv = 0;
    for (const auto& line : e2e::split_lines(csv))
        for (const auto& label : spot_labels) {
            std::size_t pos = 0;
            const std::string cell = "," + label + ",";
            std::string padded = "," + line + ",";
            while ((pos = padded.find(cell, pos)) != std::string::npos) {
                ++in_csv;
                pos += cell.size() - 1;
            }
        }
    EXPECT_EQ(in_csv, labels);
}

TEST_F(Demo, NoChannelPlacedStillWritesTheOutput) {
    Json conf = config();
    conf["tv_sheet_mappings"] = Json::object();
    set_config(conf);
    const auto r = e2e::run_spotplan(dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(contains(e2e::split_lines(r.out), "Warning: Missing sheet mapping for tv "));
    EXPECT_TRUE(r.results_log.empty());
    EXPECT_FALSE(contains(e2e::split_lines(r.out), "Some of TVs were not solved"));
    EXPECT_TRUE(fs::exists(dir / "plan_out.xlsx"));
}

TEST_F(Demo, ErrorBeforeTheCopyLeavesAnEarlierOutputAlone) {
    fx::write_file(dir / "plan_out.xlsx", "from an earlier run");
    Json conf = config();
    for (auto& [name, layout] : conf.items())
        if (layout.is_object() && layout.contains("col_pt")) layout.erase("col_pt");
    set_config(conf);
    const auto r = e2e::run_spotplan(dir.path());
    EXPECT_EQ(r.exit_code, 1);
    ASSERT_FALSE(r.run_log.empty());
    EXPECT_EQ(r.run_log.back().rfind("Error: There is no way to determine if show ", 0), 0u) << r.run_log.back();
    EXPECT_EQ(fx::read_file(dir / "plan_out.xlsx"), "from an earlier run");
}

TEST_F(Demo, LayoutWithoutPlanStartStopsBeforeAnySolve) {
    Json conf = config();
    for (auto& [name, layout] : conf.items())
        if (layout.is_object() && layout.contains("col_plan_start")) layout.erase("col_plan_start");
    set_config(conf);
    const auto r = e2e::run_spotplan(dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("has no \"col_plan_start\""), std::string::npos) << r.out;
    EXPECT_TRUE(r.results_log.empty());
    EXPECT_FALSE(fs::exists(dir / "plan_out.xlsx"));
}

TEST_F(Demo, FailedChannelsStillGetTheirLabelsAndTheClosingWarning) {
    // Marking every unfilled day cell as excluded leaves no allowed cell, so no
    // channel can reach its budget band.
    Json conf = config();
    for (auto& [name, layout] : conf.items())
        if (layout.is_object() && layout.contains("col_plan_start")) layout["color_to_avoid"] = "00000000";
    set_config(conf);
    const auto r = e2e::run_spotplan(dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const auto lines = e2e::split_lines(r.out);
    int failed = 0;
    for (const auto& l : lines) failed += l.size() > 7 && l.substr(l.size() - 7) == "\tFailed";
    EXPECT_EQ(failed, 4) << r.out;
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[lines.size() - 7], "Warning: Some of TVs were not solved, for all those that failed, check following: ");
    EXPECT_EQ(lines.back(), "6) check if budgets per ISO week are too tight, this can be problematic when budgets are low; ");
    EXPECT_EQ(r.run_log.back(), lines.back());
    EXPECT_TRUE(fs::exists(dir / "plan_out.xlsx"));
    EXPECT_EQ(r.results_log.size(), 4u);
}

TEST_F(Demo, BriefBlockStandsBetweenTheInputWarningsAndTheShowLines) {
    // A channel left out of every buying group gets its warning while the
    // buying conditions are applied, before the brief block; the plan's
    // hidden-row lines come after it; the channel keeps buying prices 0 and 1.
    Json conf = config();
    auto& regional = conf["tv_groups"]["regional"];
    regional.erase(std::remove(regional.begin(), regional.end(), Json("valley24")), regional.end());
    set_config(conf);
    const auto r = e2e::run_spotplan(dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const auto& log = r.run_log;
    auto index_of = [&](const std::string& prefix) {
        for (std::size_t i = 0; i < log.size(); ++i)
            if (log[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
        return -1L;
    };
    const long warning = index_of("Warning: TV \"valley24\" is not associated with any TV group inside config.json. Skipping it.");
    const long block = index_of("start_date: ");
    const long start = index_of("Start\t2027-03-15");
    const long hidden = index_of("Row ");
    ASSERT_GE(warning, 0);
    EXPECT_EQ(block, warning + 2) << "the warning, the separator line, then the brief";
    EXPECT_EQ(log[static_cast<std::size_t>(warning + 1)], std::string(35, '-'));
    ASSERT_GT(start, block);
    EXPECT_EQ(log[static_cast<std::size_t>(start + 1)], "End\t2027-04-13");
    EXPECT_EQ(log[static_cast<std::size_t>(start + 2)], std::string(35, '-'));
    EXPECT_GT(hidden, start);
    // The channel without a group shows the buying defaults in the brief block.
    const long valley = index_of("name: valley24");
    ASSERT_GT(valley, block);
    EXPECT_EQ(log[static_cast<std::size_t>(valley + 5)], "cpp_buying_npt_eur: 0");
    EXPECT_EQ(log[static_cast<std::size_t>(valley + 6)], "cpp_buying_pt_eur: 0");
    EXPECT_EQ(log[static_cast<std::size_t>(valley + 8)], "scoef_buying: 1");
}

}  // namespace
