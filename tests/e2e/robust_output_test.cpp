// What the run leaves behind when things go wrong around the output: a save
// that fails part way, a working directory that cannot be written, labels
// that look like formulas, and a plan sheet far longer than the rows read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/run.h"
#include "support/fixture.h"
#include "support/wb_fixtures.h"
#include "workbook/internal.h"
#include "workbook/workbook.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Restores the save hook however the test ends.
struct FaultAt {
    explicit FaultAt(const char* step) {
        target = step;
        wb::detail::save_fault = [](std::string_view s) { return s == target; };
    }
    ~FaultAt() { wb::detail::save_fault = nullptr; }
    static inline std::string target;
};

TEST(SaveFailure, EveryStepLeavesThePreviousFileAndNoTemporaryFile) {
    fx::ScratchDir dir;
    {
        fx::Book book(dir / "plan.xlsx");
        book.sheet("Plan").set(1, 1, std::string("Show")).set(2, 1, std::string("News")).set(2, 3, 1.5);
    }
    fs::copy_file(dir / "plan.xlsx", dir / "plan_out.xlsx");
    const std::string previous = fx::read_file(dir / "plan_out.xlsx");
    const auto files = listing(dir.path());

    for (const char* step : {"create", "write", "flush", "close", "rename"}) {
        SCOPED_TRACE(step);
        auto out = wb::Workbook::open((dir / "plan_out.xlsx").string(), wb::Mode::Formulas);
        out->sheet(0).write(2, 2, wb::CellValue(std::string("A")));
        FaultAt fault(step);
        EXPECT_THROW(out->save((dir / "plan_out.xlsx").string()), wb::Error);
        EXPECT_EQ(fx::read_file(dir / "plan_out.xlsx"), previous);
        EXPECT_EQ(listing(dir.path()), files);
    }

    // Without a failure the same save replaces the file, and nothing else is left.
    auto out = wb::Workbook::open((dir / "plan_out.xlsx").string(), wb::Mode::Formulas);
    out->sheet(0).write(2, 2, wb::CellValue(std::string("A")));
    out->save((dir / "plan_out.xlsx").string());
    EXPECT_EQ(listing(dir.path()), files);
    auto back = wb::Workbook::open((dir / "plan_out.xlsx").string(), wb::Mode::Values);
    EXPECT_EQ(back->sheet(0).value(2, 2), wb::CellValue(std::string("A")));
    EXPECT_EQ(back->sheet(0).value(2, 3), wb::CellValue(1.5));
}

TEST(SaveFailure, TheMessageNamesTheFileAndTheStep) {
    fx::ScratchDir dir;
    {
        fx::Book book(dir / "plan.xlsx");
        book.sheet("Plan").set(1, 1, std::string("Show"));
    }
    auto out = wb::Workbook::open((dir / "plan.xlsx").string(), wb::Mode::Formulas);
    out->sheet(0).write(1, 2, wb::CellValue(std::string("B")));
    FaultAt fault("write");
    const std::string target = (dir / "plan_out.xlsx").string();
    try {
        out->save(target);
        FAIL() << "the save did not fail";
    } catch (const wb::Error& e) {
        EXPECT_EQ(std::string(e.what()), target + ": cannot save: writing the temporary file (Input/output error)");
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"plan.xlsx"});
}

TEST(FormulaLikeLabels, AreWrittenAsText) {
    // Written through the layer: each leading character that a spreadsheet
    // program would take for a formula.
    fx::ScratchDir dir;
    {
        fx::Book book(dir / "plan.xlsx");
        book.sheet("Plan").set(1, 1, std::string("Show"));
    }
    const std::vector<std::string> labels = {"=SUM(A1:A3)", "+1", "-2", "@x", "=", "-"};
    {
        auto out = wb::Workbook::open((dir / "plan.xlsx").string(), wb::Mode::Formulas);
        for (std::size_t i = 0; i < labels.size(); ++i)
            out->sheet(0).write(2, static_cast<int>(i) + 1, wb::CellValue(labels[i]));
        out->save((dir / "plan_out.xlsx").string());
    }
    auto back = wb::Workbook::open((dir / "plan_out.xlsx").string(), wb::Mode::Values);
    for (std::size_t i = 0; i < labels.size(); ++i)
        EXPECT_EQ(back->sheet(0).value(2, static_cast<int>(i) + 1), wb::CellValue(labels[i])) << labels[i];
    EXPECT_EQ(fx::part_text(dir / "plan_out.xlsx", "xl/worksheets/sheet1.xml").find("<f"), std::string::npos);
}

class Campaign : public testing::Test {
protected:
    void SetUp() override {
        e2e::generate("--demo --out '" + dir.path().string() + "'");
        // One channel keeps the run short; the others are passed over.
        Json conf = Json::parse(fx::read_file(dir / "config.json"));
        conf["tv_sheet_mappings"] = Json{{"lumentv", "National"}};
        fx::write_file(dir / "config.json", conf.dump(2));
    }
    fx::ScratchDir dir;
};

TEST_F(Campaign, SpotLabelsThatLookLikeFormulasArriveAsText) {
    const std::vector<std::string> labels = {"=A1", "+1", "@x"};
    Json conf = Json::parse(fx::read_file(dir / "config.json"));
    conf["brief"]["spot_labels"] = labels;
    fx::write_file(dir / "config.json", conf.dump(2));
    // The plan's preselected spot carries the first label.
    fx::patch_part(dir / "plan.xlsx", "xl/sharedStrings.xml", "<si><t>A</t></si>", "<si><t>=A1</t></si>");

    const auto r = e2e::run_spotplan(dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");

    auto out = wb::Workbook::open((dir / "plan_out.xlsx").string(), wb::Mode::Values);
    wb::Sheet* ws = out->find_sheet("National");
    ASSERT_NE(ws, nullptr);
    std::set<std::string> seen;
    for (int row = 4; row <= ws->last_row(); ++row)
        for (int col = 10; col <= 39; ++col) {
            const wb::CellValue v = ws->value(row, col);
            if (const auto* s = std::get_if<std::string>(&v); s && !s->empty()) {
                EXPECT_NE(std::find(labels.begin(), labels.end(), *s), labels.end()) << *s;
                seen.insert(*s);
            }
        }
    EXPECT_GE(seen.size(), 2u);
    EXPECT_TRUE(seen.count("=A1"));
    // No formula was added: the sheet holds the formulas it had.
    auto formulas = [](const std::string& xml) {
        std::size_t n = 0;
        for (std::size_t at = xml.find("<f>"); at != std::string::npos; at = xml.find("<f>", at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(formulas(fx::part_text(dir / "plan_out.xlsx", "xl/worksheets/sheet1.xml")),
              formulas(fx::part_text(dir / "plan.xlsx", "xl/worksheets/sheet1.xml")));
}

TEST_F(Campaign, RowsBelowTheReadRowsAreKeptInTheOutput) {
    // Far below the rows the plan readers look at: a row that would be a
    // show of the channel, and a row at the last row of a worksheet.
    fx::patch_part(dir / "plan.xlsx", "xl/worksheets/sheet1.xml", "</sheetData>",
                   R"(<row r="2001"><c r="A2001" t="inlineStr"><is><t>Lumen TV</t></is></c></row>)"
                   R"(<row r="1048576"><c r="B1048576"><v>7</v></c></row></sheetData>)");
    const auto r = e2e::run_spotplan(dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.results_log.size(), 1u);
    auto out = wb::Workbook::open((dir / "plan_out.xlsx").string(), wb::Mode::Values);
    wb::Sheet* ws = out->find_sheet("National");
    ASSERT_NE(ws, nullptr);
    EXPECT_EQ(ws->value(2001, 1), wb::CellValue(std::string("Lumen TV")));
    EXPECT_TRUE(wb::is_absent(ws->value(2001, 10)));  // not walked, so not written
    EXPECT_EQ(ws->value(1048576, 2), wb::CellValue(std::int64_t{7}));
    EXPECT_EQ(ws->last_row(), 1048576);
}

TEST_F(Campaign, StrictNamespaceWorkbooksArePlanned) {
    // The same campaign in the strict spelling of the spreadsheet namespaces.
    const std::vector<std::pair<std::string, std::string>> strict = {
        {"http://schemas.openxmlformats.org/spreadsheetml/2006/main", "http://purl.oclc.org/ooxml/spreadsheetml/main"},
        {"http://schemas.openxmlformats.org/officeDocument/2006/relationships",
         "http://purl.oclc.org/ooxml/officeDocument/relationships"}};
    for (const char* file : {"brief.xlsx", "buying_conditions.xlsx", "plan.xlsx"}) {
        std::map<std::string, std::string> parts;
        for (auto [name, text] : fx::zip_entries(dir / file)) {
            for (const auto& [from, to] : strict)
                for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                    text.replace(at, from.size(), to);
            parts[name] = text;
        }
        fx::zip_rewrite(dir / file, dir / "strict.zip", parts);
        fs::rename(dir / "strict.zip", dir / file);
    }
    ASSERT_NE(fx::part_text(dir / "plan.xlsx", "xl/workbook.xml").find("purl.oclc.org"), std::string::npos);

    const auto r = e2e::run_spotplan(dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.results_log.size(), 1u);
    auto out = wb::Workbook::open((dir / "plan_out.xlsx").string(), wb::Mode::Values);
    wb::Sheet* ws = out->find_sheet("National");
    ASSERT_NE(ws, nullptr);
    int labels = 0;
    for (int row = 4; row <= ws->last_row(); ++row)
        for (int col = 10; col <= 39; ++col) {
            const wb::CellValue v = ws->value(row, col);
            if (const auto* t = std::get_if<std::string>(&v); t && !t->empty()) ++labels;
        }
    EXPECT_GT(labels, 0);
    EXPECT_NE(fx::part_text(dir / "plan_out.xlsx", "xl/worksheets/sheet1.xml").find("purl.oclc.org"), std::string::npos);
}

TEST(RowLimit, RowsPastTheLimitAreCheckedButNotKept) {
    fx::ScratchDir dir;
    {
        fx::Book book(dir / "b.xlsx");
        book.sheet("S").set(1, 1, std::string("top")).set(3000, 2, 5).set(9000, 1, std::string("deep"));
    }
    wb::OpenOptions top;
    top.row_limit = 2000;
    auto book = wb::Workbook::open((dir / "b.xlsx").string(), wb::Mode::Values, top);
    wb::Sheet& ws = book->sheet(0);
    EXPECT_EQ(ws.value(1, 1), wb::CellValue(std::string("top")));
    EXPECT_TRUE(wb::is_absent(ws.value(3000, 2)));
    EXPECT_EQ(ws.last_row(), 9000);

    // A damaged row past the limit is still reported.
    fx::patch_part(dir / "b.xlsx", "xl/worksheets/sheet1.xml", R"(<c r="B3000")", R"(<c r="B3000" s="99")");
    EXPECT_THROW(wb::Workbook::open((dir / "b.xlsx").string(), wb::Mode::Values, top)->sheet(0), wb::Error);
}

TEST(RowLimit, ARowGivenTwicePastTheLimitIsReported) {
    fx::ScratchDir dir;
    {
        fx::Book book(dir / "b.xlsx");
        book.sheet("S").set(1, 1, 1).set(3000, 1, 2);
    }
    fx::patch_part(dir / "b.xlsx", "xl/worksheets/sheet1.xml", "</sheetData>",
                   R"(<row r="3000"><c r="C3000"><v>3</v></c></row></sheetData>)");
    wb::OpenOptions top;
    top.row_limit = 10;
    try {
        wb::Workbook::open((dir / "b.xlsx").string(), wb::Mode::Values, top)->sheet(0);
        FAIL() << "no error";
    } catch (const wb::Error& e) {
        EXPECT_EQ(std::string(e.what()), (dir / "b.xlsx").string() + ": sheet 'S': row 3000 appears twice");
    }
}

TEST(RowLimit, WithFormulasKeptTheRowsPastTheLimitGoBackAsTheyWere) {
    fx::ScratchDir dir;
    {
        fx::Book book(dir / "b.xlsx");
        book.sheet("S")
            .set(1, 1, std::string("top"))
            .set(3, 1, fx::Formula{"A1&\"x\"", 0})
            .set(3000, 2, 5)
            .set(3001, 1, fx::Formula{"B3000*2", 10})
            .set(9000, 1, std::string("deep"));
    }
    const std::string part = "xl/worksheets/sheet1.xml";
    const std::string before = fx::part_text(dir / "b.xlsx", part);
    wb::OpenOptions top;
    top.row_limit = 2000;
    {
        auto book = wb::Workbook::open((dir / "b.xlsx").string(), wb::Mode::Formulas, top);
        wb::Sheet& ws = book->sheet(0);
        EXPECT_EQ(ws.last_row(), 9000);
        EXPECT_TRUE(wb::is_absent(ws.value(3000, 2)));
        ws.write(1, 2, wb::CellValue(std::string("A")));
        ws.write(5, 3, wb::CellValue(std::string("B")));  // a new row, above the carried ones
        EXPECT_THROW(ws.write(3000, 3, wb::CellValue(std::string("C"))), wb::Error);
        book->save((dir / "out.xlsx").string());
    }
    const std::string after = fx::part_text(dir / "out.xlsx", part);
    const std::string carried = before.substr(before.find("<row r=\"3000\""),
                                              before.find("</sheetData>") - before.find("<row r=\"3000\""));
    EXPECT_NE(after.find(carried), std::string::npos);
    EXPECT_LT(after.find("<row r=\"5\""), after.find("<row r=\"3000\""));
    EXPECT_EQ(after.find("<!--"), std::string::npos);
    auto back = wb::Workbook::open((dir / "out.xlsx").string(), wb::Mode::Formulas);
    EXPECT_EQ(back->sheet(0).value(5, 3), wb::CellValue(std::string("B")));
    EXPECT_EQ(back->sheet(0).value(3001, 1), wb::CellValue(std::string("=B3000*2")));
    EXPECT_EQ(back->sheet(0).value(9000, 1), wb::CellValue(std::string("deep")));
    EXPECT_EQ(back->sheet(0).value(3, 1), wb::CellValue(std::string("=A1&\"x\"")));
}

TEST(RowLimit, ASharedFormulaPastTheLimitKeepsTheSheetWhole) {
    fx::ScratchDir dir;
    {
        fx::Book book(dir / "b.xlsx");
        book.sheet("S").set(1, 1, 1).set(3000, 1, 2).set(3001, 1, 3);
    }
    fx::patch_part(dir / "b.xlsx", "xl/worksheets/sheet1.xml", "</sheetData>",
                   R"(<row r="3002"><c r="A3002"><f t="shared" ref="A3002:A3003" si="0">A3000+1</f><v>3</v></c></row>)"
                   R"(<row r="3003"><c r="A3003"><f t="shared" si="0"/><v>4</v></c></row></sheetData>)");
    wb::OpenOptions top;
    top.row_limit = 10;
    auto book = wb::Workbook::open((dir / "b.xlsx").string(), wb::Mode::Formulas, top);
    EXPECT_EQ(book->sheet(0).value(3003, 1), wb::CellValue(std::string("=A3001+1")));
    book->sheet(0).write(3002, 1, wb::CellValue(std::string("x")));  // whole, so writable
    book->save((dir / "out.xlsx").string());
    auto back = wb::Workbook::open((dir / "out.xlsx").string(), wb::Mode::Formulas);
    EXPECT_EQ(back->sheet(0).value(3003, 1), wb::CellValue(std::string("=A3001+1")));
}

// The run log cannot be created: the working directory is read-only for the
// user that runs the program. As root every directory is writable, so the
// program then runs as "nobody".
TEST(UnwritableDirectory, SaysSoOnStandardErrorAndEndsWithStatus1) {
    fx::ScratchDir campaign;
    e2e::generate("--demo --out '" + campaign.path().string() + "'");
    fx::ScratchDir outputs;  // stdout and stderr, somewhere writable
    std::string as;
    if (::geteuid() == 0) {
        if (e2e::shell("command -v setpriv > /dev/null 2>&1") != 0) GTEST_SKIP() << "setpriv is not installed";
        as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        fs::permissions(outputs.path(), fs::perms::all);
    }
    fs::permissions(campaign.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string cmd = "cd '" + campaign.path().string() + "' && " + as + "'" SPOTPLAN_BIN "' > '" +
                            (outputs / "out").string() + "' 2> '" + (outputs / "err").string() + "'";
    const int status = e2e::shell(cmd);
    fs::permissions(campaign.path(), fs::perms::owner_all);
    EXPECT_EQ(status, 1);
    const std::string err = fx::read_file(outputs / "err");
    EXPECT_EQ(err.rfind("Error: cannot write the log file log_", 0), 0u) << err;
    EXPECT_NE(err.find(" in the working directory."), std::string::npos) << err;
    const auto names = listing(campaign.path());
    EXPECT_EQ(names, (std::vector<std::string>{"brief.xlsx", "buying_conditions.xlsx", "config.json", "plan.xlsx"}));
}

}  // namespace
