// End-to-end runs of spotplan-report on small generated campaigns: the
// figures of a solved channel against an independent recomputation, and the
// diagnosis of a channel made infeasible in each of the closing warning's
// six ways.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "e2e/checker.h"
#include "e2e/run.h"
#include "inputs/inputs.h"
#include "report/report.h"
#include "support/fixture.h"
#include "workbook/workbook.h"

namespace {

namespace fs = std::filesystem;

struct ReportRun {
    int exit_code = -1;
    std::string out;
};

ReportRun run_report(const fs::path& dir) {
    const fs::path out = dir / "report_console.txt";
    ReportRun r;
    r.exit_code = e2e::shell("cd '" + dir.string() + "' && '" SPOTPLAN_REPORT_BIN "' > '" + out.string() + "' 2>&1");
    r.out = fx::read_file(out);
    return r;
}

// The row of the first cell in column `col` of the active sheet whose text is `text`.
int find_row(const fs::path& book, int col, const std::string& text) {
    auto wb = wb::Workbook::open(book.string(), wb::Mode::Values);
    const wb::Sheet& ws = wb->active_sheet();
    for (int row = 1; row <= ws.last_row(); ++row) {
        const wb::CellValue v = ws.value(row, col);
        if (wb::is_text(v) && std::get<std::string>(v) == text) return row;
    }
    ADD_FAILURE() << text << " not found in " << book;
    return 1;
}

void set_cell(const fs::path& book, const std::string& sheet, int row, int col, const wb::CellValue& v) {
    auto wb = wb::Workbook::open(book.string(), wb::Mode::Formulas);
    wb::Sheet* ws = sheet.empty() ? &wb->active_sheet() : wb->find_sheet(sheet);
    ASSERT_NE(ws, nullptr);
    ws->write(row, col, v);
    wb->save(book.string());
}

// The brief's layout of the generated campaigns: the channel row holds the
// client budget in column 4, the GRP target in 8 and the target affinity in
// 10; the marker rows hold their value one column to the right.
constexpr int kBudgetCol = 4, kGrpCol = 8, kAffCol = 10;

class SmallCampaign : public testing::Test {
public:
    void SetUp() override {
        e2e::generate("--channels 1 --shows 6 --days 14 --spots 2 --seed 3 --out '" + dir.path().string() + "'");
    }
    fs::path brief() const { return dir / "brief.xlsx"; }
    int tv_row() const { return find_row(brief(), 1, "Channel 01"); }
    fx::ScratchDir dir;
};

TEST_F(SmallCampaign, SolvedChannelFiguresAgreeWithRecomputation) {
    e2e::generate("--channels 2 --shows 5 --days 10 --spots 2 --seed 2 --out '" + dir.path().string() + "'");
    ASSERT_EQ(e2e::run_spotplan(dir.path()).exit_code, 0);
    const ReportRun r = run_report(dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("every rule within"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("gives way"), std::string::npos) << r.out;

    const auto checks = e2e::check_campaign(dir.path());
    ASSERT_EQ(checks.size(), 2u);
    auto book = wb::Workbook::open((dir / "plan_report.xlsx").string(), wb::Mode::Values);
    wb::Sheet* summary = book->find_sheet("Summary");
    ASSERT_NE(summary, nullptr);
    for (const auto& c : checks) {
        EXPECT_TRUE(c.violations.empty()) << c.violations.front();
        int row = 0;
        for (int n = 1; n <= summary->last_row(); ++n)
            if (summary->value(n, 1) == wb::CellValue(c.tv)) row = n;
        ASSERT_GT(row, 0) << c.tv;
        const auto at = [&](int col) { return wb::as_double(summary->value(row, col)); };
        EXPECT_EQ(summary->value(row, 2), wb::CellValue(std::string("planned")));
        EXPECT_EQ(at(3), c.airings);
        EXPECT_NEAR(at(4), c.grp, 1e-6);
        EXPECT_NEAR(at(5), c.trp, 1e-6);
        EXPECT_NEAR(at(6), c.grp > 0 ? c.trp / c.grp : 0.0, 1e-9);
        EXPECT_NEAR(at(10), c.sell, 1e-6 * std::max(1.0, c.sell));
        EXPECT_NEAR(at(14), c.buy, 1e-6 * std::max(1.0, c.buy));
        EXPECT_NEAR(at(15), c.sell - c.buy, 1e-6 * std::max(1.0, c.sell));
        // One sheet per channel with its figures.
        EXPECT_NE(book->find_sheet(c.tv), nullptr) << c.tv;
    }
}

TEST_F(SmallCampaign, ReportOpensInLibreOffice) {
    if (e2e::shell("command -v soffice > /dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice is not installed";
    ASSERT_EQ(e2e::run_spotplan(dir.path()).exit_code, 0);
    ASSERT_EQ(run_report(dir.path()).exit_code, 0);
    const fs::path profile = dir / "lo-profile";
    const int rc = e2e::shell("cd '" + dir.path().string() +
                              "' && timeout 120 soffice -env:UserInstallation=file://" + profile.string() +
                              " --headless --convert-to pdf plan_report.xlsx > lo.txt 2>&1");
    ASSERT_EQ(rc, 0) << fx::read_file(dir / "lo.txt");
    ASSERT_TRUE(fs::exists(dir / "plan_report.pdf")) << fx::read_file(dir / "lo.txt");
    EXPECT_GT(fs::file_size(dir / "plan_report.pdf"), 1000u);
}

TEST_F(SmallCampaign, BrokenPlanIsMarkedAndDiagnosed) {
    // A plan written before the brief's budget was raised: the written
    // labels now sell far under the band.
    ASSERT_EQ(e2e::run_spotplan(dir.path()).exit_code, 0);
    const double budget = wb::as_double(
        wb::Workbook::open(brief().string(), wb::Mode::Values)->active_sheet().value(tv_row(), kBudgetCol));
    set_cell(brief(), "", tv_row(), kBudgetCol, 3 * budget);
    const ReportRun r = run_report(dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("rules broken"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("breaks: selling cost"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("is under its rule (from " + sp::report::amount(0.98 * 3 * budget)), std::string::npos)
        << r.out;
    // The written plan is not what the elastic model proposes: the report
    // still explains what must give way for the raised budget.
    EXPECT_NE(r.out.find("gives way: "), std::string::npos) << r.out;
}

// A channel made infeasible in each of the six ways names the one input
// that must change, with the rules of the matching check.
struct Infeasible {
    const char* name;
    std::function<void(SmallCampaign&)> edit;
    const char* expected;  // the start of the cause's line
    int check;
};

class SixWays : public SmallCampaign, public testing::WithParamInterface<int> {};

void preselect_on_excluded_day(const fs::path& dir) {
    const sp::Config conf = sp::parse_config(sp::read_config((dir / "config.json").string()));
    auto bw = wb::Workbook::open((dir / "brief.xlsx").string(), wb::Mode::Values);
    const sp::BriefInfo brief = sp::extract_brief(bw->active_sheet(), conf.brief);
    auto plan = wb::Workbook::open((dir / "plan.xlsx").string(), wb::Mode::Values);
    const std::string tv = brief.tvs_info.begin()->first;
    const sp::PlanPlace place = sp::get_conf_sheet(tv, conf, *plan);
    ASSERT_TRUE(place);
    std::vector<int> rows;
    const auto shows = sp::extract_tv_shows_info(*place.ws, tv, *place.layout, brief, &rows);
    const int col0 = place.layout->col_plan_start.value_or(1);
    for (std::size_t i = 0; i < shows.size(); ++i)
        for (std::size_t j = 0; j < shows[i].allowed_dates.size(); ++j)
            if (!shows[i].allowed_dates[j]) {
                const std::string sheet = place.ws->name();
                plan.reset();
                set_cell(dir / "plan.xlsx", sheet, rows[i], col0 + static_cast<int>(j), std::string("B"));
                return;
            }
    FAIL() << "the generated plan has no excluded day cell";
}

const Infeasible kWays[] = {
    {"GrpTarget", [](SmallCampaign& t) { set_cell(t.brief(), "", t.tv_row(), kGrpCol, 400.0); }, "cause: lower the GRP target of channel01 (brief.xlsx, sheet Brief, cell H", 1},
    {"Affinity", [](SmallCampaign& t) { set_cell(t.brief(), "", t.tv_row(), kAffCol, 3.0); }, "cause: lower the target affinity of channel01 (brief.xlsx, sheet Brief, cell J", 2},
    {"Preselected", [](SmallCampaign& t) { preselect_on_excluded_day(t.dir.path()); },
     "cause: clear the preselected spot B on ", 3},
    {"ThreeDays",
     [](SmallCampaign& t) {
         set_cell(t.brief(), "", find_row(t.brief(), 1, "Max spots of one show in 3 days"), 2, std::int64_t{0});
     },
     "cause: raise the max airings in 3 days (brief.xlsx, sheet Brief, cell ", 4},
    {"Budget", [](SmallCampaign& t) { set_cell(t.brief(), "", t.tv_row(), kBudgetCol, 300.0); }, "cause: raise the client budget of channel01 (brief.xlsx, sheet Brief, cell D", 5},
    {"Weeks",
     [](SmallCampaign& t) {
         // Nine days from a Monday: ISO week 10 has two campaign days, too
         // few to sell nine tenths of the budget.
         e2e::generate("--channels 1 --shows 6 --days 9 --spots 2 --seed 3 --out '" + t.dir.path().string() + "'");
         const int row = find_row(t.brief(), 4, "ISO week") + 1;
         set_cell(t.brief(), "", row, 5, 10.0);
         set_cell(t.brief(), "", row, 6, 90.0);
     },
     "cause: change the weekly GRP budgets (brief.xlsx, sheet Brief, row ", 6},
};

TEST_P(SixWays, FailedChannelGetsTheMatchingDiagnosis) {
    const Infeasible& way = kWays[GetParam()];
    way.edit(*this);
    const auto run = e2e::run_spotplan(dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    ASSERT_NE(run.out.find("Failed"), std::string::npos) << way.name << "\n" << run.out;
    const ReportRun r = run_report(dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // Exactly the one input, with the rule of its check that gives way, a
    // checked value and the proof that the change is needed.
    const std::string check = "(check " + std::to_string(way.check) + ")";
    int causes = 0;
    bool found = false, named = false;
    for (const auto& line : e2e::split_lines(r.out)) {
        if (line.find("cause") != std::string::npos && line.find("gives way") == std::string::npos) ++causes;
        found = found || line.find(way.expected) != std::string::npos;
        named = named || (line.find("gives way: ") != std::string::npos && line.find(check) != std::string::npos);
    }
    EXPECT_EQ(causes, 1) << way.name << "\n" << r.out;
    EXPECT_TRUE(found && named) << way.name << "\n" << r.out;
    EXPECT_NE(r.out.find("checked: a re-solve of the inputs with this change finds a plan"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("proven needed: "), std::string::npos) << r.out;
    // The diagnosis reaches the workbook too.
    auto book = wb::Workbook::open((dir / "plan_report.xlsx").string(), wb::Mode::Values);
    const wb::CellValue notes = book->find_sheet("Summary")->value(5, 16);
    ASSERT_TRUE(wb::is_text(notes));
    EXPECT_NE(std::get<std::string>(notes).find(check), std::string::npos) << std::get<std::string>(notes);
}

INSTANTIATE_TEST_SUITE_P(Report, SixWays, testing::Range(0, 6),
                         [](const testing::TestParamInfo<int>& p) { return std::string(kWays[p.param].name); });

TEST(Amount, GroupsThousandsAndRounds) {
    const struct {
        double x;
        int decimals;
        const char* text;
    } cases[] = {{1830.0, 2, "1,830.00"}, {2250.5, 2, "2,250.50"}, {0.0, 2, "0.00"}, {999.999, 2, "1,000.00"},
                 {-1234567.891, 2, "-1,234,567.89"}, {-0.001, 2, "0.00"}, {12.0, 0, "12"}, {0.9512, 3, "0.951"}};
    for (const auto& c : cases) EXPECT_EQ(sp::report::amount(c.x, c.decimals), c.text) << c.x;
}

}  // namespace
