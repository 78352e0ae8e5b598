// Formula cells in both modes, shared formulas, and the shifting of
// references.
#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/wb_fixtures.h"
#include "workbook/internal.h"
#include "workbook/workbook.h"

namespace {

using wb::CellValue;
using wb::Mode;

TEST(Formula, ShiftRelativeReferences) {
    struct Case {
        const char* in;
        int drow, dcol;
        const char* out;
    };
    const Case cases[] = {
        {"A1+B2", 1, 0, "A2+B3"},
        {"$A$1+A$1+$A1", 2, 3, "$A$1+D$1+$A3"},
        {"SUM(A1:B2)*2", 1, 1, "SUM(B2:C3)*2"},
        {"Sheet2!B1&\"A1\"", 1, 0, "Sheet2!B2&\"A1\""},
        {"'My Sheet'!C3+'A1''s'!A1", 0, 1, "'My Sheet'!D3+'A1''s'!B1"},
        {"LOG10(A1)+ATAN2(B1,1)", 1, 0, "LOG10(A2)+ATAN2(B2,1)"},
        {"SUM(A:A)+SUM(1:1)", 1, 1, "SUM(B:B)+SUM(2:2)"},
        {"A1*1E+5+TRUE", 1, 0, "A2*1E+5+TRUE"},
        {"A1", -1, 0, "#REF!"},
        {"Table1[Col A1]+A1", 1, 0, "Table1[Col A1]+A2"},
        {"XFD1+A1048576", 0, 0, "XFD1+A1048576"},
    };
    for (const auto& c : cases) EXPECT_EQ(wb::detail::shift_formula(c.in, c.drow, c.dcol), c.out) << c.in;
}

void make_formulas(const std::filesystem::path& p) {
    fx::Book book(p);
    book.sheet("S")
        .row(1, 1, {1, 2, 3})
        .row(2, 1, {10, 20, 30})
        .set(3, 1, fx::Formula{"A1+A2", 11})
        .set(3, 2, fx::Formula{"B1+B2", 22})
        .set(3, 3, fx::Formula{"C1+C2", 33})
        .set(4, 1, fx::FormulaStr{"\"x\"&A1", "x1"})
        .set(4, 2, fx::Formula{"A1/0", 0});
    book.close();
    // B3:C3 become a shared formula anchored at A3; B4 an error result; A5
    // a formula without a stored result.
    std::string xml = fx::part_text(p, "xl/worksheets/sheet1.xml");
    auto put = [&](const std::string& from, const std::string& to) {
        const auto at = xml.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        xml.replace(at, from.size(), to);
    };
    put("<f>A1+A2</f>", "<f t=\"shared\" ref=\"A3:C3\" si=\"0\">A1+A2</f>");
    put("<f>B1+B2</f>", "<f t=\"shared\" si=\"0\"/>");
    put("<f>C1+C2</f>", "<f t=\"shared\" si=\"0\"/>");
    put("<c r=\"B4\"><f>A1/0</f><v>0</v></c>", "<c r=\"B4\" t=\"e\"><f>A1/0</f><v>#DIV/0!</v></c>");
    put("</sheetData>", "<row r=\"5\"><c r=\"A5\"><f>A1*5</f></c></row></sheetData>");
    fx::set_part(p, "xl/worksheets/sheet1.xml", xml);
}

TEST(Formula, BothModes) {
    fx::ScratchDir dir;
    const auto p = dir / "f.xlsx";
    make_formulas(p);
    auto v = wb::Workbook::open(p.string(), Mode::Values);
    auto f = wb::Workbook::open(p.string(), Mode::Formulas);
    auto& vs = v->sheet(0);
    auto& fs = f->sheet(0);
    struct Case {
        int row, col;
        CellValue values, formulas;
    };
    const std::vector<Case> cases = {
        {3, 1, std::int64_t{11}, std::string("=A1+A2")},
        {3, 2, std::int64_t{22}, std::string("=B1+B2")},
        {3, 3, std::int64_t{33}, std::string("=C1+C2")},
        {4, 1, std::string("x1"), std::string("=\"x\"&A1")},
        {4, 2, std::string("#DIV/0!"), std::string("=A1/0")},
        {5, 1, CellValue{}, std::string("=A1*5")},
        {1, 1, std::int64_t{1}, std::int64_t{1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vs.value(c.row, c.col), c.values) << c.row << "," << c.col;
        EXPECT_EQ(fs.value(c.row, c.col), c.formulas) << c.row << "," << c.col;
    }
}

}  // namespace
