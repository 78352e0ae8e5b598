// Reading: value kinds, dates and times, shared strings, hidden rows, sheet
// lookup, rows and cells without references, a file saved by another
// spreadsheet program.
#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/wb_fixtures.h"
#include "workbook/workbook.h"

namespace {

using wb::CellValue;
using wb::Date;
using wb::DateTime;
using wb::Mode;
using wb::TimeOfDay;

constexpr std::int64_t kSec = 1'000'000;

DateTime dt(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
    return DateTime{Date{y, m, d}, ((hh * 60 + mm) * 60 + ss) * kSec};
}
TimeOfDay tod(int hh, int mm, int ss = 0) { return TimeOfDay{((hh * 60 + mm) * 60 + ss) * kSec}; }

// One sheet with every kind of value, as libxlsxwriter writes them.
void make_kinds(const std::filesystem::path& p) {
    fx::Book book(p);
    book.sheet("Kinds")
        .set(1, 1, std::string("text"))
        .set(1, 2, 42)
        .set(1, 3, 2.5)
        .set(1, 4, true)
        .set(1, 5, false)
        .set(2, 1, fx::Date{2024, 3, 1})
        .set(2, 2, fx::DateTime{2024, 3, 1, 20, 45, 0})
        .set(2, 3, fx::Time{20, 45, 0})
        .set(2, 4, fx::FormulaStr{"\"a\"&\"b\"", "ab"})
        .set(2, 5, fx::Formula{"B1*2", 84})
        .set(3, 1, std::string("  padded "))
        .set(3, 2, -7)
        .set(3, 3, 1e20)
        .set(3, 4, std::string("   "))
        .set(4, 2, std::monostate{}, fx::Style{0xFF0000, {}});
    book.close();
}

TEST(Read, EveryValueKind) {
    fx::ScratchDir dir;
    const auto p = dir / "kinds.xlsx";
    make_kinds(p);
    auto book = wb::Workbook::open(p.string(), Mode::Values);
    wb::Sheet& s = book->active_sheet();
    EXPECT_EQ(s.name(), "Kinds");
    struct Case {
        int row, col;
        CellValue want;
    };
    const std::vector<Case> cases = {
        {1, 1, std::string("text")},
        {1, 2, std::int64_t{42}},
        {1, 3, 2.5},
        {1, 4, true},
        {1, 5, false},
        {2, 1, dt(2024, 3, 1)},
        {2, 2, dt(2024, 3, 1, 20, 45)},
        {2, 3, tod(20, 45)},
        {2, 4, std::string("ab")},
        {2, 5, std::int64_t{84}},
        {3, 1, std::string("  padded ")},
        {3, 2, std::int64_t{-7}},
        {3, 3, 1e20},
        {3, 4, std::string("   ")},  // white space only
        {4, 2, CellValue{}},   // a styled blank cell
        {9, 9, CellValue{}},   // no cell at all
        {1, 200, CellValue{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.value(c.row, c.col), c.want) << "row " << c.row << " col " << c.col;
    EXPECT_EQ(s.last_row(), 4);
}

TEST(Read, NumberTextDecidesWholeOrFloat) {
    fx::ScratchDir dir;
    const auto p = dir / "n.xlsx";
    fx::Book book(p);
    book.sheet("S").set(1, 1, 1).set(1, 2, 2).set(1, 3, 3).set(1, 4, 4);
    book.close();
    // Rewrite the stored texts the way other producers write numbers.
    std::string xml = fx::part_text(p, "xl/worksheets/sheet1.xml");
    auto put = [&](const std::string& from, const std::string& to) { xml.replace(xml.find(from), from.size(), to); };
    put("<v>1</v>", "<v>3.0</v>");
    put("<v>2</v>", "<v>1E3</v>");
    put("<v>3</v>", "<v>9007199254740993</v>");
    put("<v>4</v>", "<v>99999999999999999999</v>");
    fx::set_part(p, "xl/worksheets/sheet1.xml", xml);
    auto wbk = wb::Workbook::open(p.string(), Mode::Values);
    auto& s = wbk->sheet(0);
    EXPECT_EQ(s.value(1, 1), CellValue(3.0));
    EXPECT_EQ(s.value(1, 2), CellValue(1000.0));
    EXPECT_EQ(s.value(1, 3), CellValue(std::int64_t{9007199254740993}));
    EXPECT_EQ(s.value(1, 4), CellValue(1e20));  // too big for 64 bits: floating point
}

TEST(Read, DateSerialsOfBothSystems) {
    fx::ScratchDir dir;
    const auto p = dir / "d.xlsx";
    fx::Book book(p);
    const fx::Style date{-1, "yyyy-mm-dd"};
    const fx::Style time{-1, "[h]:mm"};
    const fx::Style text_fmt{-1, "0.00\" days\""};
    book.sheet("S")
        .set(1, 1, 1, date)
        .set(1, 2, 59, date)
        .set(1, 3, 60, date)
        .set(1, 4, 61, date)
        .set(1, 5, 45352.5, date)
        .set(2, 1, 0.8645833333333334, time)
        .set(2, 2, 0.999999999, time)
        .set(2, 3, 3.5, text_fmt)
        .set(2, 4, -1, date);
    book.close();
    {
        auto w = wb::Workbook::open(p.string(), Mode::Values);
        auto& s = w->sheet(0);
        EXPECT_EQ(s.value(1, 1), CellValue(dt(1900, 1, 1)));
        EXPECT_EQ(s.value(1, 2), CellValue(dt(1900, 2, 28)));
        EXPECT_EQ(s.value(1, 3), CellValue(dt(1900, 2, 28)));  // the fictitious 1900-02-29
        EXPECT_EQ(s.value(1, 4), CellValue(dt(1900, 3, 1)));
        EXPECT_EQ(s.value(1, 5), CellValue(dt(2024, 3, 1, 12)));
        EXPECT_EQ(s.value(2, 1), CellValue(tod(20, 45)));
        EXPECT_EQ(s.value(2, 2), CellValue(TimeOfDay{86'399'999'000}));
        EXPECT_EQ(s.value(2, 3), CellValue(3.5));            // "days" is quoted text
        EXPECT_EQ(s.value(2, 4), CellValue(std::int64_t{-1}));  // before the calendar: left a number
    }
    fx::patch_part(p, "xl/workbook.xml", "<workbookPr", "<workbookPr date1904=\"1\"");
    auto w = wb::Workbook::open(p.string(), Mode::Values);
    auto& s = w->sheet(0);
    EXPECT_EQ(s.value(1, 1), CellValue(dt(1904, 1, 2)));
    EXPECT_EQ(s.value(1, 4), CellValue(dt(1904, 3, 2)));
    EXPECT_EQ(s.value(2, 1), CellValue(tod(20, 45)));
}

TEST(Read, DateFormatDetection) {
    fx::ScratchDir dir;
    const auto p = dir / "f.xlsx";
    fx::Book book(p);
    const std::vector<std::pair<std::string, bool>> formats = {
        {"dd/mm/yyyy", true},  {"h:mm AM/PM", true},     {"[$-409]mmm d", true},  {"0.0", false},
        {"#,##0 \"ms\"", false}, {"[Red]0.00", false},    {"0\\h", false},         {"General", false},
        {"yy", true},          {"_(* #,##0_)", false},
    };
    int col = 1;
    for (const auto& f : formats) book.sheet("S").set(1, col++, 45000, fx::Style{-1, f.first});
    book.close();
    auto w = wb::Workbook::open(p.string(), Mode::Values);
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const CellValue v = w->sheet(0).value(1, static_cast<int>(i) + 1);
        EXPECT_EQ(std::holds_alternative<DateTime>(v), formats[i].second) << formats[i].first;
    }
}

TEST(Read, IsoDateCellsInlineStringsAndErrors) {
    fx::ScratchDir dir;
    const auto p = dir / "iso.xlsx";
    fx::Book book(p);
    book.sheet("S").set(1, 1, 1).set(1, 2, 2).set(1, 3, 3).set(1, 4, 4);
    book.close();
    std::string xml = fx::part_text(p, "xl/worksheets/sheet1.xml");
    auto put = [&](const std::string& from, const std::string& to) { xml.replace(xml.find(from), from.size(), to); };
    put("<c r=\"A1\"><v>1</v></c>", "<c r=\"A1\" t=\"d\"><v>2024-03-01T20:45:00</v></c>");
    put("<c r=\"B1\"><v>2</v></c>", "<c r=\"B1\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c>");
    put("<c r=\"C1\"><v>3</v></c>", "<c r=\"C1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>");
    put("<c r=\"D1\"><v>4</v></c>", "<c r=\"D1\" t=\"d\"><v>2024-02-29</v></c>");
    fx::set_part(p, "xl/worksheets/sheet1.xml", xml);
    auto w = wb::Workbook::open(p.string(), Mode::Values);
    auto& s = w->sheet(0);
    EXPECT_EQ(s.value(1, 1), CellValue(dt(2024, 3, 1, 20, 45)));
    EXPECT_EQ(s.value(1, 2), CellValue(std::string("inline")));
    EXPECT_EQ(s.value(1, 3), CellValue(std::string("#DIV/0!")));
    EXPECT_EQ(s.value(1, 4), CellValue(dt(2024, 2, 29)));
}

TEST(Read, SharedStringsWithRichTextAndPhonetics) {
    fx::ScratchDir dir;
    const auto p = dir / "sst.xlsx";
    fx::Book book(p);
    book.sheet("S").set(1, 1, std::string("plain")).set(1, 2, std::string("rich"));
    book.close();
    fx::patch_part(p, "xl/sharedStrings.xml", "<si><t>rich</t></si>",
                   "<si><r><rPr><b/></rPr><t>Bold</t></r><r><t xml:space=\"preserve\"> and plain</t></r>"
                   "<rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh><phoneticPr fontId=\"1\"/></si>");
    fx::patch_part(p, "xl/sharedStrings.xml", "<si><t>plain</t></si>", "<si><t>line_x000D_break</t></si>");
    auto w = wb::Workbook::open(p.string(), Mode::Values);
    EXPECT_EQ(w->sheet(0).value(1, 1), CellValue(std::string("line\rbreak")));
    EXPECT_EQ(w->sheet(0).value(1, 2), CellValue(std::string("Bold and plain")));
}

TEST(Read, SheetsHiddenRowsAndActiveSheet) {
    fx::ScratchDir dir;
    const auto p = dir / "sheets.xlsx";
    fx::Book book(p);
    book.sheet("First").set(1, 1, std::string("a"));
    book.sheet("Second Sheet").set(2, 1, std::string("b")).set(3, 1, std::string("c")).hide_row(3).hide_row(7);
    book.sheet("Third");
    book.activate("Second Sheet");
    book.close();
    auto w = wb::Workbook::open(p.string(), Mode::Values);
    EXPECT_EQ(w->sheet_names(), (std::vector<std::string>{"First", "Second Sheet", "Third"}));
    wb::Sheet& act = w->active_sheet();
    EXPECT_EQ(act.name(), "Second Sheet");
    EXPECT_EQ(&act, w->find_sheet("Second Sheet"));
    EXPECT_EQ(w->find_sheet("second sheet"), nullptr);
    EXPECT_FALSE(act.row_hidden(2));
    EXPECT_TRUE(act.row_hidden(3));
    EXPECT_TRUE(act.row_hidden(7));  // a hidden empty row
    EXPECT_FALSE(act.row_hidden(8));
    EXPECT_EQ(act.last_row(), 7);
    EXPECT_EQ(w->sheet(2).last_row(), 0);
    EXPECT_THROW(w->sheet(3), wb::Error);

    // "true" counts as well, and without activeTab the first sheet is active.
    fx::patch_part(p, "xl/worksheets/sheet2.xml", "hidden=\"1\"", "hidden=\"true\"");
    std::string wbxml = fx::part_text(p, "xl/workbook.xml");
    const auto at = wbxml.find(" activeTab=\"1\"");
    ASSERT_NE(at, std::string::npos);
    wbxml.erase(at, std::string(" activeTab=\"1\"").size());
    fx::set_part(p, "xl/workbook.xml", wbxml);
    auto w2 = wb::Workbook::open(p.string(), Mode::Values);
    EXPECT_EQ(w2->active_sheet().name(), "First");
    EXPECT_TRUE(w2->sheet(1).row_hidden(3));
}

TEST(Read, RelationshipTargetsMayBeAbsolute) {
    fx::ScratchDir dir;
    const auto p = dir / "abs.xlsx";
    fx::Book book(p);
    book.sheet("S").set(1, 1, std::string("x"));
    book.close();
    fx::patch_part(p, "xl/_rels/workbook.xml.rels", "Target=\"worksheets/sheet1.xml\"",
                   "Target=\"/xl/worksheets/sheet1.xml\"");
    fx::patch_part(p, "xl/_rels/workbook.xml.rels", "Target=\"sharedStrings.xml\"",
                   "Target=\"../xl/./sharedStrings.xml\"");
    auto w = wb::Workbook::open(p.string(), Mode::Values);
    EXPECT_EQ(w->sheet(0).value(1, 1), CellValue(std::string("x")));
}

TEST(Read, RowsAndCellsWithoutReferences) {
    fx::ScratchDir dir;
    const auto p = dir / "noref.xlsx";
    fx::Book book(p);
    book.sheet("S").set(1, 1, 1);
    book.close();
    std::string xml = fx::part_text(p, "xl/worksheets/sheet1.xml");
    const auto a = xml.find("<sheetData>");
    const auto b = xml.find("</sheetData>");
    xml.replace(a, b - a,
                "<sheetData><row><c><v>1</v></c><c><v>2</v></c><c r=\"E1\"><v>5</v></c><c><v>6</v></c></row>"
                "<row r=\"4\"><c><v>41</v></c></row><row hidden=\"1\"><c><v>51</v></c></row>"
                "<row><c r=\"C9\"><v>93</v></c></row>");
    fx::set_part(p, "xl/worksheets/sheet1.xml", xml);
    auto w = wb::Workbook::open(p.string(), Mode::Values);
    auto& s = w->sheet(0);
    EXPECT_EQ(s.value(1, 1), CellValue(std::int64_t{1}));
    EXPECT_EQ(s.value(1, 2), CellValue(std::int64_t{2}));
    EXPECT_EQ(s.value(1, 5), CellValue(std::int64_t{5}));
    EXPECT_EQ(s.value(1, 6), CellValue(std::int64_t{6}));
    EXPECT_EQ(s.value(4, 1), CellValue(std::int64_t{41}));
    EXPECT_EQ(s.value(5, 1), CellValue(std::int64_t{51}));
    EXPECT_TRUE(s.row_hidden(5));
    EXPECT_EQ(s.value(9, 3), CellValue(std::int64_t{93}));
    EXPECT_EQ(s.last_row(), 9);
}

// A workbook made with libxlsxwriter and saved again by LibreOffice Calc
// (see data/README.md) reads like the original.
TEST(Read, OtherProducerReadsAlike) {
    const std::filesystem::path dir = std::filesystem::path(SPOTPLAN_SOURCE_DIR) / "tests/workbook/data";
    auto ours = wb::Workbook::open((dir / "mixed_xlsxwriter.xlsx").string(), Mode::Values);
    auto theirs = wb::Workbook::open((dir / "mixed_libreoffice.xlsx").string(), Mode::Values);
    ASSERT_EQ(ours->sheet_names(), theirs->sheet_names());
    for (std::size_t i = 0; i < ours->sheet_names().size(); ++i) {
        auto& a = ours->sheet(i);
        auto& b = theirs->sheet(i);
        for (int r = 1; r <= 12; ++r) {
            EXPECT_EQ(a.row_hidden(r), b.row_hidden(r)) << a.name() << " row " << r;
            for (int c = 1; c <= 8; ++c) {
                EXPECT_TRUE(wb::same_value(a.value(r, c), b.value(r, c))) << a.name() << " r" << r << " c" << c;
                EXPECT_EQ(a.fill_color(r, c), b.fill_color(r, c)) << a.name() << " r" << r << " c" << c;
            }
        }
    }
    EXPECT_EQ(ours->active_sheet().name(), theirs->active_sheet().name());
    auto f1 = wb::Workbook::open((dir / "mixed_xlsxwriter.xlsx").string(), Mode::Formulas);
    auto f2 = wb::Workbook::open((dir / "mixed_libreoffice.xlsx").string(), Mode::Formulas);
    EXPECT_EQ(f1->sheet(0).value(5, 1), CellValue(std::string("=SUM(B1:C1)")));
    EXPECT_EQ(f2->sheet(0).value(5, 1), CellValue(std::string("=SUM(B1:C1)")));
}

}  // namespace

namespace {

// Markup that one reader could take otherwise than the other: both readers
// read it alike. The first sheetData counts; of a cell, its last <v> and the
// first text in it; of a rich-text run, its first <t>; attribute values with
// their entities decoded.
TEST(Read, BothReadersReadOddMarkupAlike) {
    fx::ScratchDir dir;
    const auto p = dir / "odd.xlsx";
    make_kinds(p);
    const std::string xml = fx::part_text(p, "xl/worksheets/sheet1.xml");
    const auto open = xml.find("<sheetData");
    const auto close = xml.find("</sheetData>") + 12;
    fx::set_part(p, "xl/worksheets/sheet1.xml",
                 xml.substr(0, open) +
                     "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v><v>2<!-- x -->3</v></c>"
                     "<c r=\"&#66;1\" t=\"inline&#83;tr\"><is><t>a</t><r><t>b</t><t>c</t></r></is></c>"
                     "<c r=\"C1\" t=\"str\"><v><![CDATA[<x>]]>y</v></c>"
                     "<c r=\"D1\"><f t=\"&#115;hared\" ref=\"D1:E1\" si=\"0\">A1</f><v>2</v></c>"
                     "<c r=\"E1\"><f t=\"shared\" si=\"0\"/><v>7</v></c></row></sheetData>"
                     "<sheetData><row r=\"2\"><c r=\"A2\"><v>9</v></c></row></sheetData>" +
                     xml.substr(close));
    for (Mode mode : {Mode::Values, Mode::Formulas}) {
        auto book = wb::Workbook::open(p.string(), mode);
        wb::Sheet& s = book->sheet(0);
        EXPECT_EQ(s.value(1, 1), CellValue(std::int64_t{2}));
        EXPECT_EQ(s.value(1, 2), CellValue(std::string("ab")));
        EXPECT_EQ(s.value(1, 3), CellValue(std::string("<x>")));
        EXPECT_EQ(s.value(1, 5), mode == Mode::Values ? CellValue(std::int64_t{7}) : CellValue(std::string("=B1")));
        EXPECT_EQ(s.last_row(), 1);
    }
}

}  // namespace
