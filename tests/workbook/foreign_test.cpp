// Files as other programs write them: each case is opened with formulas
// kept, given one new cell and one overwritten cell, saved, and read again,
// by this layer and (where it is installed) by LibreOffice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>

#include "support/fixture.h"
#include "support/wb_fixtures.h"
#include "workbook/workbook.h"

namespace {

namespace fs = std::filesystem;
using wb::CellValue;
using wb::Mode;

const std::string kSheet = "xl/worksheets/sheet1.xml";
const std::string kSstType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";

std::string text(const char* s) { return s; }

std::size_t count_of(const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// One sheet "Plan": A1 "Show", B1 "keep", A2 5, B2 filled red; a second
// sheet "Notes".
void make_book(const fs::path& p, bool strings = true) {
    fx::Book book(p);
    auto& s = book.sheet("Plan");
    if (strings) s.set(1, 1, text("Show")).set(1, 2, text("keep"));
    s.set(2, 1, 5).fill(2, 2, 0xFF0000);
    book.sheet("Notes").set(1, 1, 1);
    book.close();
}

// The first sheet of each file as LibreOffice reads it (CSV), by file name;
// empty when LibreOffice is not installed.
std::map<std::string, std::vector<std::string>> libreoffice_rows(const fs::path& dir,
                                                                 const std::vector<fs::path>& files) {
    std::map<std::string, std::vector<std::string>> out;
    if (std::system("command -v soffice > /dev/null 2>&1") != 0) return out;
    std::string cmd = "cd '" + dir.string() + "' && timeout 180 soffice -env:UserInstallation=file://" +
                      (dir / "lo-profile").string() + " --headless --norestore --convert-to csv --outdir csv";
    for (const auto& f : files) cmd += " '" + f.string() + "'";
    EXPECT_EQ(std::system((cmd + " > lo.txt 2>&1").c_str()), 0) << fx::read_file(dir / "lo.txt");
    for (const auto& f : files) {
        const fs::path csv = dir / "csv" / (f.stem().string() + ".csv");
        out[f.filename().string()] = fs::exists(csv) ? fx::read_lines(csv) : std::vector<std::string>{"(no csv)"};
    }
    return out;
}

// A case: how the input differs from the plain book, and what the saved
// file must show beyond the two written cells.
struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::function<void(const fs::path& in, const fs::path& out)> check;
};

void patch(const fs::path& p, const std::string& part, const std::string& from, const std::string& to) {
    fx::patch_part(p, part, from, to);
}

void add_part(const fs::path& p, const std::string& part, const std::string& text) {
    fx::zip_rewrite(p, p.string() + ".tmp", {{part, text}});
    fs::rename(p.string() + ".tmp", p);
}

std::string message_of(const fs::path& p, Mode mode) {
    try {
        wb::Workbook::open(p.string(), mode)->sheet(0);
    } catch (const wb::Error& e) {
        return e.what();
    }
    return "(no error)";
}

// The offset of the local header of an entry.
std::size_t local_header(const std::string& zip, const std::string& name) {
    for (std::size_t at = zip.find("PK\x03\x04"); at != std::string::npos; at = zip.find("PK\x03\x04", at + 1)) {
        const std::size_t len = static_cast<unsigned char>(zip[at + 26]) |
                                static_cast<std::size_t>(static_cast<unsigned char>(zip[at + 27])) << 8;
        if (len == name.size() && zip.compare(at + 30, len, name) == 0) return at;
    }
    throw std::runtime_error("no local header for " + name);
}

// The local header of the sheet carries another time stamp than the zip
// directory: readers take the directory's, libzip's strict check refuses it.
void stamp_local_header(const fs::path& p, bool damage_data) {
    std::string z = fx::read_file(p);
    const std::size_t at = local_header(z, kSheet);
    z[at + 10] = static_cast<char>(z[at + 10] ^ 0x21);
    if (damage_data) {
        const std::size_t data = at + 30 + kSheet.size() + (static_cast<unsigned char>(z[at + 28]) |
                                                             static_cast<std::size_t>(static_cast<unsigned char>(z[at + 29])) << 8);
        z[data + 20] = static_cast<char>(z[data + 20] ^ 0x5A);
    }
    fx::write_file(p, z);
}

void expect_raw_same(const fs::path& in, const fs::path& out, const std::string& name) {
    for (const auto& a : fx::raw_entries(in))
        for (const auto& b : fx::raw_entries(out))
            if (a.name == name && b.name == name) {
                EXPECT_EQ(a.crc, b.crc) << name;
                EXPECT_EQ(a.compressed, b.compressed) << name;
                return;
            }
    ADD_FAILURE() << name << " is not in both packages";
}

std::vector<Case> cases() {
    const std::string main_ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    return {
        {"macrosheet",
         [=](const fs::path& p) {
             // The root stands in another namespace than sheetData and its rows.
             std::string xml = fx::part_text(p, kSheet);
             xml.replace(xml.find("<worksheet"), 10,
                         "<xm:macrosheet xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\"");
             xml.replace(xml.find("</worksheet>"), 12, "</xm:macrosheet>");
             fx::set_part(p, kSheet, xml);
             patch(p, "xl/_rels/workbook.xml.rels",
                   "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                   "Target=\"worksheets/sheet1.xml\"",
                   "http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet\" "
                   "Target=\"worksheets/sheet1.xml\"");
             patch(p, "[Content_Types].xml",
                   "/xl/worksheets/sheet1.xml\" ContentType=\"application/"
                   "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"",
                   "/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.ms-excel.macrosheet+xml\"");
         },
         [](const fs::path&, const fs::path& out) {
             const std::string xml = fx::part_text(out, kSheet);
             EXPECT_EQ(xml.find("<xm:row"), std::string::npos) << xml;
             EXPECT_EQ(xml.find("<xm:c"), std::string::npos) << xml;
             EXPECT_EQ(xml.find("<xm:v"), std::string::npos) << xml;
             EXPECT_NE(xml.find("<row r=\"3\""), std::string::npos) << xml;
         }},
        {"unlinked_sst_typed",
         [=](const fs::path& p) {
             // A table another program left, with its content type but no
             // relationship; the cells hold no shared strings.
             add_part(p, "xl/sharedStrings.xml",
                      "<?xml version=\"1.0\"?><sst " + main_ns +
                          " count=\"2\" uniqueCount=\"2\"><si><t>old</t></si><si><t>Late</t></si></sst>");
             patch(p, "[Content_Types].xml", "</Types>",
                   "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + kSstType + "\"/></Types>");
         },
         [](const fs::path&, const fs::path& out) {
             EXPECT_FALSE(fx::has_part(out, "xl/sharedStrings2.xml"));
             EXPECT_EQ(count_of(fx::part_text(out, "[Content_Types].xml"), kSstType), 1u);
             const std::string sst = fx::part_text(out, "xl/sharedStrings.xml");
             EXPECT_LT(sst.find("<t>old</t>"), sst.find("<t>Late</t>"));
             EXPECT_LT(sst.find("<t>Late</t>"), sst.find("<t>new</t>"));
             EXPECT_EQ(count_of(sst, "<t>Late</t>"), 1u) << sst;  // the text written is the table's own
             EXPECT_EQ(count_of(fx::part_text(out, "xl/_rels/workbook.xml.rels"), "sharedStrings.xml"), 1u);
         }},
        {"unlinked_sst_untyped",
         [=](const fs::path& p) {
             add_part(p, "xl/sharedStrings.xml", "<?xml version=\"1.0\"?><sst " + main_ns + "><si><t>old</t></si></sst>");
         },
         [](const fs::path&, const fs::path& out) {
             EXPECT_FALSE(fx::has_part(out, "xl/sharedStrings2.xml"));
             EXPECT_EQ(count_of(fx::part_text(out, "[Content_Types].xml"), kSstType), 1u);
             EXPECT_LT(fx::part_text(out, "xl/sharedStrings.xml").find("<t>old</t>"),
                       fx::part_text(out, "xl/sharedStrings.xml").find("<t>new</t>"));
         }},
        {"unlinked_sst_unreadable",
         [=](const fs::path& p) {
             // Of the shared-strings type, but no table: it is written anew.
             add_part(p, "xl/strings.xml", "<sst " + main_ns + "><si>");
             patch(p, "[Content_Types].xml", "</Types>",
                   "<Override PartName=\"/xl/strings.xml\" ContentType=\"" + kSstType + "\"/></Types>");
         },
         [](const fs::path&, const fs::path& out) {
             EXPECT_FALSE(fx::has_part(out, "xl/sharedStrings.xml"));
             EXPECT_EQ(count_of(fx::part_text(out, "[Content_Types].xml"), kSstType), 1u);
             EXPECT_NE(fx::part_text(out, "xl/strings.xml").find("<t>new</t>"), std::string::npos);
             EXPECT_NE(fx::part_text(out, "xl/_rels/workbook.xml.rels").find("Target=\"strings.xml\""),
                       std::string::npos);
         }},
        {"local_header_stamp",
         [](const fs::path& p) { stamp_local_header(p, false); },
         [](const fs::path& in, const fs::path& out) { expect_raw_same(in, out, "xl/styles.xml"); }},
        {"empty_shared_string_value",
         [](const fs::path& p) { patch(p, kSheet, "<c r=\"B1\" t=\"s\"><v>1</v></c>", "<c r=\"B1\" t=\"s\"><v/></c>"); },
         [](const fs::path&, const fs::path& out) {
             for (Mode mode : {Mode::Values, Mode::Formulas})
                 EXPECT_EQ(wb::Workbook::open(out.string(), mode)->sheet(0).value(1, 2), CellValue{});
         }},
        {"empty_style",
         [](const fs::path& p) { patch(p, kSheet, "<c r=\"B2\" s=\"1\"/>", "<c r=\"B2\" s=\"\"/>"); },
         [](const fs::path&, const fs::path& out) {
             EXPECT_EQ(wb::Workbook::open(out.string(), Mode::Values)->sheet(0).fill_color(2, 2), "00000000");
         }},
        {"unused_sheet_without_relationship",
         [](const fs::path& p) { patch(p, "xl/workbook.xml", "r:id=\"rId2\"", "r:id=\"\""); },
         [](const fs::path&, const fs::path& out) {
             auto book = wb::Workbook::open(out.string(), Mode::Values);
             EXPECT_EQ(book->sheet_names(), (std::vector<std::string>{"Plan", "Notes"}));
             try {
                 book->sheet(1);
                 ADD_FAILURE() << "the sheet without a part was read";
             } catch (const wb::Error& e) {
                 EXPECT_NE(std::string(e.what()).find(": sheet 'Notes' has no part"), std::string::npos) << e.what();
             }
         }},
        {"alternate_content_formats",
         [](const fs::path& p) {
             // The choice needs a namespace this reader does not know: the
             // fallback, the formats as they were, is the one to read.
             std::string st = fx::part_text(p, "xl/styles.xml");
             const auto open = st.find('>', st.find("<cellXfs")) + 1;
             const auto close = st.find("</cellXfs>");
             const std::string xfs = st.substr(open, close - open);
             st.replace(open, close - open,
                        "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
                        "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
                        "<mc:Choice Requires=\"x14\"><xf numFmtId=\"0\" fillId=\"0\"/></mc:Choice><mc:Fallback>" +
                            xfs + "</mc:Fallback></mc:AlternateContent>");
             fx::set_part(p, "xl/styles.xml", st);
         },
         [](const fs::path& in, const fs::path& out) {
             expect_raw_same(in, out, "xl/styles.xml");
             EXPECT_EQ(wb::Workbook::open(out.string(), Mode::Values)->sheet(0).fill_color(2, 2), "FFFF0000");
         }},
    };
}

// Every case opens and saves; the saved file keeps what was there, holds
// the written cells, and reads the same in LibreOffice.
TEST(Foreign, OpensWritesAndSaves) {
    fx::ScratchDir dir;
    std::vector<fs::path> outputs;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const fs::path in = dir / (c.name + ".xlsx");
        const fs::path out = dir / (c.name + "_out.xlsx");
        make_book(in, c.name.rfind("unlinked_sst", 0) != 0);
        c.make(in);
        try {
            auto book = wb::Workbook::open(in.string(), Mode::Formulas);
            wb::Sheet& s = book->sheet(0);
            s.write(2, 1, text("Late"));  // overwrites the number
            s.write(3, 2, text("new"));   // a new row
            book->save(out.string());
        } catch (const wb::Error& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        for (Mode mode : {Mode::Values, Mode::Formulas}) {
            auto again = wb::Workbook::open(out.string(), mode);
            EXPECT_EQ(again->sheet(0).value(2, 1), CellValue(text("Late")));
            EXPECT_EQ(again->sheet(0).value(3, 2), CellValue(text("new")));
        }
        c.check(in, out);
        outputs.push_back(out);
    }
    const auto office = libreoffice_rows(dir.path(), outputs);
    if (!office.empty()) {
        EXPECT_EQ(office.size(), outputs.size());
    }
    for (const auto& [file, rows] : office) {
        EXPECT_GE(rows.size(), 3u) << file;
        if (rows.size() < 3) continue;
        EXPECT_EQ(rows[1].substr(0, 5), "Late,") << file;
        EXPECT_EQ(rows[2], ",new") << file;
    }
}

// Broken files stay refused with their messages, also where the lenient
// readings above apply.
TEST(Foreign, StillRefused) {
    fx::ScratchDir dir;
    struct Refused {
        std::string name;
        std::function<void(const fs::path&)> make;
        std::string says;
    };
    const std::vector<Refused> refused = {
        {"stamped_and_damaged", [](const fs::path& p) { stamp_local_header(p, true); },
         kSheet + " is damaged"},
        {"style_not_a_number", [](const fs::path& p) { patch(p, kSheet, "<c r=\"B2\" s=\"1\"/>", "<c r=\"B2\" s=\" \"/>"); },
         "style index \" \" is not valid"},
        {"shared_string_not_a_number",
         [](const fs::path& p) { patch(p, kSheet, "<v>1</v>", "<v>one</v>"); }, "shared string index one"},
        {"used_sheet_without_relationship",
         [](const fs::path& p) { patch(p, "xl/workbook.xml", "r:id=\"rId1\"", "r:id=\"\""); },
         "sheet 'Plan' has no part"},
    };
    for (const auto& r : refused) {
        const fs::path p = dir / (r.name + ".xlsx");
        make_book(p);
        r.make(p);
        for (Mode mode : {Mode::Values, Mode::Formulas}) {
            const std::string msg = message_of(p, mode);
            EXPECT_NE(msg.find(p.string() + ": "), std::string::npos) << r.name << ": " << msg;
            EXPECT_NE(msg.find(r.says), std::string::npos) << r.name << ": " << msg;
        }
    }
}

// A choice whose required prefixes are all known is the one read; the
// first such choice wins.
TEST(Foreign, AlternateContentTakesTheFirstUnderstoodChoice) {
    fx::ScratchDir dir;
    const fs::path p = dir / "choice.xlsx";
    make_book(p);
    std::string st = fx::part_text(p, "xl/styles.xml");
    const auto open = st.find('>', st.find("<cellXfs")) + 1;
    const auto close = st.find("</cellXfs>");
    // Format 1 fills with fill 2 (red) in the fallback, with fill 0 in the
    // understood choice.
    st.replace(open, close - open,
               "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
               "xmlns:q=\"urn:unknown\" xmlns:s=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
               "<mc:Choice Requires=\"q\"><xf fillId=\"2\"/><xf fillId=\"2\"/></mc:Choice>"
               "<mc:Choice Requires=\"s\"><xf fillId=\"0\"/><xf fillId=\"0\"/></mc:Choice>"
               "<mc:Choice Requires=\"s\"><xf fillId=\"2\"/><xf fillId=\"2\"/></mc:Choice>"
               "<mc:Fallback><xf fillId=\"2\"/><xf fillId=\"2\"/></mc:Fallback></mc:AlternateContent>");
    fx::set_part(p, "xl/styles.xml", st);
    EXPECT_EQ(wb::Workbook::open(p.string(), Mode::Values)->sheet(0).fill_color(2, 2), "00000000");
}

}  // namespace
