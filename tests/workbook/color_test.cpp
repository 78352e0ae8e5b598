// Fill colours: rgb as stored, palette entries, theme colours with tint,
// automatic colours, and the row and column styles of empty positions.
#include <gtest/gtest.h>

#include "support/fixture.h"
#include "support/wb_fixtures.h"
#include "workbook/internal.h"
#include "workbook/workbook.h"

namespace {

using wb::Mode;

// A sheet whose B1, B2, B3 carry three solid fills; returns the styles part.
std::string make_filled(const std::filesystem::path& p) {
    fx::Book book(p);
    book.sheet("S").set(1, 1, std::string("plain")).fill(1, 2, 0xFF0000).fill(2, 2, 0x00FF00).fill(3, 2, 0x0000FF);
    book.close();
    return fx::part_text(p, "xl/styles.xml");
}

void replace_once(std::string& s, const std::string& from, const std::string& to) {
    const auto at = s.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    s.replace(at, from.size(), to);
}

TEST(Fill, RgbAndNoFill) {
    fx::ScratchDir dir;
    const auto p = dir / "rgb.xlsx";
    make_filled(p);
    auto w = wb::Workbook::open(p.string(), Mode::Values);
    auto& s = w->sheet(0);
    EXPECT_EQ(s.fill_color(1, 1), "00000000");  // a cell without a fill
    EXPECT_EQ(s.fill_color(9, 9), "00000000");  // no cell at all
    EXPECT_EQ(s.fill_color(1, 2), "FFFF0000");
    EXPECT_EQ(s.fill_color(2, 2), "FF00FF00");
    EXPECT_EQ(s.fill_color(3, 2), "FF0000FF");
}

TEST(Fill, IndexedThemeTintAndAuto) {
    fx::ScratchDir dir;
    const auto p = dir / "kinds.xlsx";
    std::string styles = make_filled(p);
    replace_once(styles, "<fgColor rgb=\"FFFF0000\"/>", "<fgColor indexed=\"10\"/>");
    replace_once(styles, "<fgColor rgb=\"FF00FF00\"/>", "<fgColor theme=\"4\" tint=\"0.39997558519241921\"/>");
    replace_once(styles, "<fgColor rgb=\"FF0000FF\"/>", "<fgColor auto=\"1\"/>");
    fx::set_part(p, "xl/styles.xml", styles);
    {
        auto w = wb::Workbook::open(p.string(), Mode::Values);
        auto& s = w->sheet(0);
        EXPECT_EQ(s.fill_color(1, 2), "FFFF0000");  // palette entry 10
        // accent1 of the default theme (4F81BD) lightened by 40%.
        EXPECT_EQ(s.fill_color(2, 2), "FF95B3D7");
        const std::string a = s.fill_color(3, 2);
        EXPECT_FALSE(a.size() == 8 && a.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos) << a;
    }
    // The workbook's own palette wins over the default one; 64 is automatic.
    replace_once(styles, "</styleSheet>",
                 "<colors><indexedColors>" + std::string(10 * 23, ' ') + "</indexedColors></colors></styleSheet>");
    std::string pal;
    for (int i = 0; i < 11; ++i) pal += i == 10 ? "<rgbColor rgb=\"FF123456\"/>" : "<rgbColor rgb=\"FF000000\"/>";
    replace_once(styles, std::string(10 * 23, ' '), pal);
    replace_once(styles, "<fgColor auto=\"1\"/>", "<fgColor indexed=\"64\"/>");
    fx::set_part(p, "xl/styles.xml", styles);
    auto w = wb::Workbook::open(p.string(), Mode::Values);
    EXPECT_EQ(w->sheet(0).fill_color(1, 2), "FF123456");
    EXPECT_NE(w->sheet(0).fill_color(3, 2).size(), 8u);
}

TEST(Fill, TintRule) {
    using wb::detail::apply_tint;
    struct Case {
        const char* rgb;
        double tint;
        const char* want;
    };
    // Theme colours of the default theme and the shades a spreadsheet program
    // offers for them.
    const Case cases[] = {
        {"4F81BD", 0, "4F81BD"},
        {"4F81BD", 0.3999755851924192, "95B3D7"},
        {"4F81BD", 0.5999938962981048, "B9CDE5"},
        {"4F81BD", 0.7999816888943144, "DCE6F2"},
        {"C0504D", 0.7999816888943144, "F2DCDB"},
        {"1F497D", 0.7999816888943144, "C6D9F1"},
        {"EEECE1", -0.249977111117893, "C4BD97"},
        {"FFFFFF", -0.0499893185216834, "F2F2F2"},
        {"FFFFFF", -0.1499984740745262, "D9D9D9"},
        {"000000", 0.499984740745262, "7F7F7F"},
        {"000000", 0.3499862666707358, "595959"},
    };
    for (const auto& c : cases) EXPECT_EQ(apply_tint(c.rgb, c.tint), c.want) << c.rgb << " " << c.tint;
}

TEST(Fill, RowAndColumnStylesOfEmptyPositions) {
    fx::ScratchDir dir;
    const auto p = dir / "rowcol.xlsx";
    make_filled(p);
    // B1's style (a red fill) becomes row 5's style and column D's style.
    std::string xml = fx::part_text(p, "xl/worksheets/sheet1.xml");
    const auto at = xml.find("<c r=\"B1\" s=\"");
    ASSERT_NE(at, std::string::npos);
    const std::string s = xml.substr(at + 13, xml.find('"', at + 13) - at - 13);
    replace_once(xml, "<sheetData>", "<cols><col min=\"4\" max=\"5\" width=\"9\" style=\"" + s +
                                         "\" customWidth=\"1\"/></cols><sheetData>");
    replace_once(xml, "</sheetData>", "<row r=\"5\" s=\"" + s + "\" customFormat=\"1\"/></sheetData>");
    fx::set_part(p, "xl/worksheets/sheet1.xml", xml);
    auto w = wb::Workbook::open(p.string(), Mode::Values);
    auto& sh = w->sheet(0);
    EXPECT_EQ(sh.fill_color(5, 1), "FFFF0000");  // the row's style
    EXPECT_EQ(sh.fill_color(7, 4), "FFFF0000");  // the column's style
    EXPECT_EQ(sh.fill_color(7, 5), "FFFF0000");
    EXPECT_EQ(sh.fill_color(7, 6), "00000000");
    EXPECT_EQ(sh.fill_color(1, 1), "00000000");  // a cell of its own keeps its own style
    EXPECT_EQ(sh.last_row(), 5);
}

}  // namespace
