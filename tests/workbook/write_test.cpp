// Writing and saving: values written keep their styles, formulas removed,
// untouched entries copied byte for byte, shared strings appended or created,
// calcChain dropped, atomic saves.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <ctime>
#include <map>

#include "support/fixture.h"
#include "support/wb_fixtures.h"
#include "workbook/workbook.h"

namespace {

using wb::CellValue;
using wb::Mode;

std::string text(const char* s) { return s; }

void make_plan(const std::filesystem::path& p) {
    fx::Book book(p);
    book.sheet("Plan")
        .row(1, 1, {text("Show"), text("d1"), text("d2"), text("d3")})
        .set(2, 1, text("News"))
        .fill(2, 2, 0xFF0000)
        .set(2, 3, fx::Formula{"A1&\"x\"", 0})
        .set(2, 5, 99)
        .set(4, 1, text("Late"));
    book.sheet("Other").set(1, 1, text("untouched"));
    book.close();
}

TEST(Write, RoundTripKeepsStylesAndUntouchedEntries) {
    fx::ScratchDir dir;
    const auto in = dir / "plan.xlsx";
    const auto out = dir / "plan_out.xlsx";
    make_plan(in);
    {
        auto w = wb::Workbook::open(in.string(), Mode::Formulas);
        auto& s = *w->find_sheet("Plan");
        s.write(2, 2, text("A"));          // a filled blank cell
        s.write(2, 3, text("=not a formula"));  // over a formula
        s.write(2, 5, text(""));           // the empty text clears the value
        s.write(3, 2, text(" B "));        // a missing row
        s.write(2, 4, text("A"));          // a missing cell between others
        s.write(4, 7, std::int64_t{5});
        s.write(4, 8, 2.25);
        s.write(4, 9, true);
        EXPECT_EQ(s.value(2, 2), CellValue(text("A")));
        EXPECT_EQ(s.value(2, 5), CellValue{});
        w->save(out.string());
    }
    auto r = wb::Workbook::open(out.string(), Mode::Formulas);
    auto& s = *r->find_sheet("Plan");
    EXPECT_EQ(s.value(2, 2), CellValue(text("A")));
    EXPECT_EQ(s.fill_color(2, 2), "FFFF0000");
    EXPECT_EQ(s.value(2, 3), CellValue(text("=not a formula")));
    EXPECT_EQ(s.value(2, 4), CellValue(text("A")));
    EXPECT_EQ(s.value(2, 5), CellValue{});
    EXPECT_EQ(s.value(3, 2), CellValue(text(" B ")));
    EXPECT_EQ(s.value(4, 7), CellValue(std::int64_t{5}));
    EXPECT_EQ(s.value(4, 8), CellValue(2.25));
    EXPECT_EQ(s.value(4, 9), CellValue(true));
    EXPECT_EQ(s.value(1, 1), CellValue(text("Show")));
    EXPECT_EQ(s.value(4, 1), CellValue(text("Late")));
    EXPECT_EQ(r->find_sheet("Other")->value(1, 1), CellValue(text("untouched")));

    const std::string xml = fx::part_text(out, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0), 0u);
    // Rows and cells stand in order; the emptied cell keeps its style only.
    EXPECT_LT(xml.find("<row r=\"2\""), xml.find("<row r=\"3\""));
    EXPECT_LT(xml.find("<row r=\"3\""), xml.find("<row r=\"4\""));
    EXPECT_LT(xml.find("r=\"C2\""), xml.find("r=\"D2\""));
    EXPECT_LT(xml.find("r=\"D2\""), xml.find("r=\"E2\""));
    EXPECT_NE(xml.find("<c r=\"E2\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<dimension ref=\"A1:I4\"/>"), std::string::npos);
    EXPECT_NE(fx::part_text(out, "xl/sharedStrings.xml").find("<t xml:space=\"preserve\"> B </t>"),
              std::string::npos);
    EXPECT_NE(fx::part_text(out, "xl/workbook.xml").find("fullCalcOnLoad=\"1\""), std::string::npos);

    // Entries not written again are byte for byte the same, in order.
    const auto a = fx::raw_entries(in);
    const auto b = fx::raw_entries(out);
    ASSERT_EQ(a.size(), b.size());
    const std::set<std::string> changed = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/workbook.xml"};
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        if (changed.count(a[i].name)) continue;
        EXPECT_EQ(a[i].method, b[i].method) << a[i].name;
        EXPECT_EQ(a[i].crc, b[i].crc) << a[i].name;
        EXPECT_EQ(a[i].compressed, b[i].compressed) << a[i].name;
    }
}

TEST(Write, SharedStringsAppendOnly) {
    fx::ScratchDir dir;
    const auto p = dir / "p.xlsx";
    make_plan(p);
    const std::string before = fx::part_text(p, "xl/sharedStrings.xml");
    auto w = wb::Workbook::open(p.string(), Mode::Formulas);
    w->sheet(0).write(5, 1, text("News"));  // an existing entry
    w->sheet(0).write(5, 2, text("a<b & \"c\""));
    w->sheet(0).write(5, 3, text("_x0041_"));
    w->save(p.string());
    const std::string after = fx::part_text(p, "xl/sharedStrings.xml");
    // The old entries stand as they were, the new ones follow them.
    const auto old_end = before.find("</sst>");
    EXPECT_EQ(after.substr(after.find("<si>"), old_end - before.find("<si>")),
              before.substr(before.find("<si>"), old_end - before.find("<si>")));
    EXPECT_NE(after.find("uniqueCount=\"9\""), std::string::npos) << after;
    auto r = wb::Workbook::open(p.string(), Mode::Values);
    EXPECT_EQ(r->sheet(0).value(5, 1), CellValue(text("News")));
    EXPECT_EQ(r->sheet(0).value(5, 2), CellValue(text("a<b & \"c\"")));
    EXPECT_EQ(r->sheet(0).value(5, 3), CellValue(text("_x0041_")));
    EXPECT_EQ(r->sheet(0).value(1, 1), CellValue(text("Show")));
}

TEST(Write, SharedStringsCreatedWhenAbsent) {
    fx::ScratchDir dir;
    const auto p = dir / "nums.xlsx";
    {
        fx::Book book(p);
        book.sheet("S").set(1, 1, 1);
        book.close();
    }
    ASSERT_FALSE(fx::has_part(p, "xl/sharedStrings.xml"));
    auto w = wb::Workbook::open(p.string(), Mode::Formulas);
    w->sheet(0).write(1, 2, text("new"));
    w->save(p.string());
    EXPECT_NE(fx::part_text(p, "[Content_Types].xml").find("/xl/sharedStrings.xml"), std::string::npos);
    EXPECT_NE(fx::part_text(p, "xl/_rels/workbook.xml.rels").find("Target=\"sharedStrings.xml\""),
              std::string::npos);
    auto r = wb::Workbook::open(p.string(), Mode::Values);
    EXPECT_EQ(r->sheet(0).value(1, 2), CellValue(text("new")));
    EXPECT_EQ(r->sheet(0).value(1, 1), CellValue(std::int64_t{1}));
}

// Every entry's time stamp in a package, by name.
std::map<std::string, std::time_t> entry_times(const std::filesystem::path& p) {
    std::map<std::string, std::time_t> times;
    zip_t* z = zip_open(p.c_str(), ZIP_RDONLY, nullptr);
    if (!z) return times;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) == 0) times[st.name] = st.mtime;
    }
    zip_discard(z);
    return times;
}

// The same edits of the same file give the same bytes whenever they are
// saved: rewritten and new parts take the package's time stamps, not the
// clock's.
TEST(Write, SavedPartsKeepThePackagesTimeStamps) {
    fx::ScratchDir dir;
    const auto p = dir / "stamped.xlsx";
    {
        fx::Book book(p);
        book.sheet("S").set(1, 1, 1);
        book.close();
    }
    std::tm when{};
    when.tm_year = 2021 - 1900, when.tm_mon = 5, when.tm_mday = 1, when.tm_hour = 12;
    const std::time_t stamp = std::mktime(&when);
    zip_t* z = zip_open(p.c_str(), 0, nullptr);
    ASSERT_NE(z, nullptr);
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        zip_file_set_mtime(z, static_cast<zip_uint64_t>(i), stamp, 0);
    ASSERT_EQ(zip_close(z), 0);

    auto w = wb::Workbook::open(p.string(), Mode::Formulas);
    w->sheet(0).write(1, 2, text("new"));  // a rewritten sheet and a new shared strings part
    const auto out = dir / "out.xlsx";
    w->save(out.string());
    const auto times = entry_times(out);
    ASSERT_TRUE(times.count("xl/sharedStrings.xml"));
    ASSERT_TRUE(times.count("xl/worksheets/sheet1.xml"));
    for (const auto& [name, t] : times) EXPECT_EQ(t, stamp) << name;
}

TEST(Write, SharedFormulaAnchorOverwrittenAndCalcChainDropped) {
    fx::ScratchDir dir;
    const auto p = dir / "sf.xlsx";
    {
        fx::Book book(p);
        book.sheet("S")
            .row(1, 1, {1, 2, 3})
            .set(2, 1, fx::Formula{"A1*2", 2})
            .set(2, 2, fx::Formula{"B1*2", 4})
            .set(2, 3, fx::Formula{"C1*2", 6});
        book.close();
    }
    fx::patch_part(p, "xl/worksheets/sheet1.xml", "<f>A1*2</f>", "<f t=\"shared\" ref=\"A2:C2\" si=\"0\">A1*2</f>");
    fx::patch_part(p, "xl/worksheets/sheet1.xml", "<f>B1*2</f>", "<f t=\"shared\" si=\"0\"/>");
    fx::patch_part(p, "xl/worksheets/sheet1.xml", "<f>C1*2</f>", "<f t=\"shared\" si=\"0\"/>");
    // A calculation chain, as spreadsheet programs keep one.
    const auto tmp = dir / "sf2.xlsx";
    fx::zip_rewrite(p, tmp, {{"xl/calcChain.xml", "<?xml version=\"1.0\"?><calcChain xmlns=\"http://schemas."
                                                   "openxmlformats.org/spreadsheetml/2006/main\"><c r=\"A2\" "
                                                   "i=\"1\"/></calcChain>"}});
    std::filesystem::rename(tmp, p);
    fx::patch_part(p, "xl/_rels/workbook.xml.rels", "</Relationships>",
                   "<Relationship Id=\"rId99\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                   "relationships/calcChain\" Target=\"calcChain.xml\"/></Relationships>");
    fx::patch_part(p, "[Content_Types].xml", "</Types>",
                   "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"application/vnd.openxmlformats-"
                   "officedocument.spreadsheetml.calcChain+xml\"/></Types>");
    {
        auto w = wb::Workbook::open(p.string(), Mode::Formulas);
        w->sheet(0).write(2, 1, text("gone"));
        w->save(p.string());
    }
    auto r = wb::Workbook::open(p.string(), Mode::Formulas);
    EXPECT_EQ(r->sheet(0).value(2, 1), CellValue(text("gone")));
    EXPECT_EQ(r->sheet(0).value(2, 2), CellValue(text("=B1*2")));
    EXPECT_EQ(r->sheet(0).value(2, 3), CellValue(text("=C1*2")));
    EXPECT_FALSE(fx::has_part(p, "xl/calcChain.xml"));
    EXPECT_EQ(fx::part_text(p, "xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);
    EXPECT_EQ(fx::part_text(p, "[Content_Types].xml").find("calcChain"), std::string::npos);
    const std::string wbx = fx::part_text(p, "xl/workbook.xml");
    EXPECT_NE(wbx.find("fullCalcOnLoad=\"1\""), std::string::npos);
    EXPECT_LT(wbx.find("</sheets>"), wbx.find("<calcPr"));
}

TEST(Write, ChangedPartKeepsNamespacesExtensionsAndWhitespace) {
    fx::ScratchDir dir;
    const auto p = dir / "ns.xlsx";
    {
        fx::Book book(p);
        book.sheet("S").set(1, 1, 1);
        book.close();
    }
    std::string xml = fx::part_text(p, "xl/worksheets/sheet1.xml");
    const std::string root_open = xml.substr(xml.find("<worksheet"), xml.find('>', xml.find("<worksheet")) -
                                                                          xml.find("<worksheet") + 1);
    const std::string new_root =
        root_open.substr(0, root_open.size() - 1) +
        " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" mc:Ignorable=\"x14ac\" "
        "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\">";
    xml.replace(xml.find(root_open), root_open.size(), new_root);
    xml.replace(xml.find("</worksheet>"), 12,
                "<extLst><ext uri=\"{X}\"><x14ac:thing> \n </x14ac:thing></ext></extLst>\n</worksheet>");
    fx::set_part(p, "xl/worksheets/sheet1.xml", xml);
    auto w = wb::Workbook::open(p.string(), Mode::Formulas);
    w->sheet(0).write(1, 1, std::int64_t{2});
    w->save(p.string());
    const std::string after = fx::part_text(p, "xl/worksheets/sheet1.xml");
    EXPECT_NE(after.find(new_root), std::string::npos);
    EXPECT_NE(after.find("<extLst><ext uri=\"{X}\"><x14ac:thing> \n </x14ac:thing></ext></extLst>\n</worksheet>"),
              std::string::npos);
    EXPECT_EQ(wb::Workbook::open(p.string(), Mode::Values)->sheet(0).value(1, 1), CellValue(std::int64_t{2}));
}

TEST(Write, OnlyWithFormulasKept) {
    fx::ScratchDir dir;
    const auto p = dir / "p.xlsx";
    make_plan(p);
    auto w = wb::Workbook::open(p.string(), Mode::Values);
    EXPECT_THROW(w->sheet(0).write(1, 1, text("x")), wb::Error);
    auto f = wb::Workbook::open(p.string(), Mode::Formulas);
    EXPECT_THROW(f->sheet(0).write(0, 1, text("x")), wb::Error);
    EXPECT_THROW(f->sheet(0).write(1, 16385, text("x")), wb::Error);
}

TEST(Write, SaveFailureLeavesTheOldFile) {
    fx::ScratchDir dir;
    const auto p = dir / "p.xlsx";
    make_plan(p);
    const std::string original = fx::read_file(p);
    auto w = wb::Workbook::open(p.string(), Mode::Formulas);
    w->sheet(0).write(2, 2, text("Z"));

    // The target is a folder.
    const auto folder = dir / "out.xlsx";
    std::filesystem::create_directory(folder);
    EXPECT_THROW(w->save(folder.string()), wb::Error);
    // The folder cannot be written (unless the tests run with root rights).
    const auto ro = dir / "ro";
    std::filesystem::create_directory(ro);
    fx::write_file(ro / "p.xlsx", original);
    ::chmod(ro.c_str(), 0555);
    const bool writable = ::access(ro.c_str(), W_OK) == 0;
    if (!writable) {
        EXPECT_THROW(w->save((ro / "p.xlsx").string()), wb::Error);
    }
    EXPECT_THROW(w->save((dir / "no-such-folder" / "p.xlsx").string()), wb::Error);
    ::chmod(ro.c_str(), 0755);
    EXPECT_EQ(fx::read_file(ro / "p.xlsx"), original);
    // No temporary file is left behind anywhere.
    for (const auto& d : {dir.path(), ro})
        for (const auto& e : std::filesystem::directory_iterator(d))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    EXPECT_EQ(fx::read_file(p), original);
    w->save(p.string());
    EXPECT_EQ(wb::Workbook::open(p.string(), Mode::Values)->sheet(0).value(2, 2), CellValue(text("Z")));
}

}  // namespace
