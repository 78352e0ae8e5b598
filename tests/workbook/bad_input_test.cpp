// Damaged and foreign packages: each gives a wb::Error that names the file
// and the problem.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/fixture.h"
#include "support/wb_fixtures.h"
#include "workbook/workbook.h"

namespace {

using wb::Mode;

void make_good(const std::filesystem::path& p) {
    fx::Book book(p);
    book.sheet("S").set(1, 1, std::string("hello")).set(2, 1, 2);
    book.close();
}

// Opens the file and reads its first sheet; gives the error's message.
std::string failure(const std::filesystem::path& p, Mode mode = Mode::Values) {
    try {
        auto w = wb::Workbook::open(p.string(), mode);
        for (std::size_t i = 0; i < w->sheet_names().size(); ++i) w->sheet(i).value(1, 1);
    } catch (const wb::Error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(BadInput, DamagedPackages) {
    fx::ScratchDir dir;
    const auto good = dir / "good.xlsx";
    make_good(good);
    const std::string bytes = fx::read_file(good);
    const std::string sheet = fx::part_text(good, "xl/worksheets/sheet1.xml");

    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> make;
        std::string says;
    };
    auto patched = [&](const std::string& part, const std::string& from, const std::string& to) {
        return [=](const std::filesystem::path& p) {
            std::filesystem::copy_file(good, p);
            fx::patch_part(p, part, from, to);
        };
    };
    auto without = [&](const std::string& part) {
        return [=](const std::filesystem::path& p) { fx::zip_rewrite(good, p, {}, {part}); };
    };
    auto raw = [&](std::string data) { return [=](const std::filesystem::path& p) { fx::write_file(p, data); }; };
    std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    ole += std::string(504, '\0');

    std::vector<Case> cases = {
        {"missing", [](const std::filesystem::path&) {}, "file not found"},
        {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, "folder"},
        {"empty", raw(""), "empty"},
        {"text", raw("Show;Time\nNews;20:00\n"), "not an xlsx package"},
        {"ole", raw(ole), "is encrypted or not an xlsx package"},
        {"truncated_10", raw(bytes.substr(0, 10)), "not an xlsx package"},
        {"truncated_half", raw(bytes.substr(0, bytes.size() / 2)), "not an xlsx package"},
        {"truncated_tail", raw(bytes.substr(0, bytes.size() - 5)), "not an xlsx package"},
        {"no_content_types", without("[Content_Types].xml"), "[Content_Types].xml"},
        {"no_root_rels", without("_rels/.rels"), "_rels/.rels"},
        {"no_workbook", without("xl/workbook.xml"), "xl/workbook.xml"},
        {"no_sheet", without("xl/worksheets/sheet1.xml"), "xl/worksheets/sheet1.xml"},
        {"no_sst", without("xl/sharedStrings.xml"), "xl/sharedStrings.xml"},
        {"bad_workbook_xml", patched("xl/workbook.xml", "<sheets>", "<sheets"), "xl/workbook.xml is not well-formed"},
        {"bad_sheet_xml", patched("xl/worksheets/sheet1.xml", "<sheetData>", "<sheetData><row r=\"1\"></rowx>"),
         "xl/worksheets/sheet1.xml is not well-formed XML (line 2, column"},
        {"bad_sst_index", patched("xl/worksheets/sheet1.xml", "<v>0</v>", "<v>7</v>"), "shared string index 7"},
        {"bad_style_index", patched("xl/worksheets/sheet1.xml", "<c r=\"A2\"", "<c r=\"A2\" s=\"40\""),
         "style index 40"},
        {"ref_beyond_sheet", patched("xl/worksheets/sheet1.xml", "r=\"A2\"", "r=\"XFE2\""), "XFE2"},
        {"row_beyond_sheet", patched("xl/worksheets/sheet1.xml", "<row r=\"2\"", "<row r=\"1048577\""),
         "1048577"},
        {"bad_number", patched("xl/worksheets/sheet1.xml", "<v>2</v>", "<v>2x</v>"), "cell A2"},
        // Formula cells: in both modes, their cached value and their shared formula.
        {"bad_cached_value", patched("xl/worksheets/sheet1.xml", "<v>2</v>", "<f>1+1</f><v>2x</v>"), "cell A2"},
        {"shared_formula_without_anchor",
         patched("xl/worksheets/sheet1.xml", "<v>2</v>", "<f t=\"shared\" si=\"4\"/><v>2</v>"),
         "cell A2: shared formula 4 has no anchor cell"},
        {"no_sheet_rel", patched("xl/workbook.xml", "r:id=\"rId1\"", "r:id=\"rId77\""), "rId77"},
    };
    for (const auto& c : cases) {
        const auto p = dir / (c.name + ".xlsx");
        c.make(p);
        for (Mode mode : {Mode::Values, Mode::Formulas}) {
            const std::string msg = failure(p, mode);
            EXPECT_NE(msg.find(p.string()), std::string::npos) << c.name << ": " << msg;
            EXPECT_NE(msg.find(c.says), std::string::npos) << c.name << ": " << msg;
        }
    }
}

// Finds the local and central headers of an entry in a zip file.
std::vector<std::size_t> headers_of(const std::string& zip, const std::string& name, const char* sig) {
    std::vector<std::size_t> out;
    for (std::size_t at = zip.find(sig); at != std::string::npos; at = zip.find(sig, at + 1)) {
        const bool central = sig[2] == 1;
        const std::size_t name_off = central ? 46 : 30;
        const std::size_t len_off = central ? 28 : 26;
        const auto len = static_cast<std::size_t>(static_cast<unsigned char>(zip[at + len_off])) |
                         static_cast<std::size_t>(static_cast<unsigned char>(zip[at + len_off + 1])) << 8;
        if (zip.compare(at + name_off, len, name) == 0 && len == name.size()) out.push_back(at);
    }
    return out;
}

void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST(BadInput, DeclaredSizesAndChecksums) {
    fx::ScratchDir dir;
    const auto good = dir / "good.xlsx";
    make_good(good);
    const std::string bytes = fx::read_file(good);
    const std::string part = "xl/worksheets/sheet1.xml";
    const auto local = headers_of(bytes, part, "PK\x03\x04");
    const auto central = headers_of(bytes, part, "PK\x01\x02");
    ASSERT_EQ(local.size(), 1u);
    ASSERT_EQ(central.size(), 1u);

    struct Case {
        std::string name;
        std::uint32_t size;  // declared uncompressed size, 0: keep
        bool flip_crc;
        std::string says;
    };
    const Case cases[] = {
        {"huge", 0x50000000u, false, "too large"},
        {"short", 10, false, "damaged"},
        {"crc", 0, true, "damaged"},
    };
    for (const auto& c : cases) {
        std::string z = bytes;
        if (c.size) {
            put32(z, local[0] + 22, c.size);
            put32(z, central[0] + 24, c.size);
        }
        if (c.flip_crc) {
            z[local[0] + 14] = static_cast<char>(z[local[0] + 14] ^ 0x55);
            z[central[0] + 16] = static_cast<char>(z[central[0] + 16] ^ 0x55);
        }
        const auto p = dir / (c.name + ".xlsx");
        fx::write_file(p, z);
        const std::string msg = failure(p);
        EXPECT_NE(msg.find(p.string()), std::string::npos) << c.name << ": " << msg;
        EXPECT_NE(msg.find(c.says), std::string::npos) << c.name << ": " << msg;
        EXPECT_NE(msg.find(part), std::string::npos) << c.name << ": " << msg;
    }
}

TEST(BadInput, DuplicateEntryNames) {
    fx::ScratchDir dir;
    const auto good = dir / "good.xlsx";
    make_good(good);
    std::string z = fx::read_file(good);
    // The theme part takes the name of the content types part: same length.
    for (const char* sig : {"PK\x03\x04", "PK\x01\x02"}) {
        const auto at = headers_of(z, "xl/theme/theme1.xml", sig);
        ASSERT_EQ(at.size(), 1u);
        const std::size_t off = sig[2] == 1 ? 46 : 30;
        z.replace(at[0] + off, 19, "[Content_Types].xml");
    }
    const auto p = dir / "dup.xlsx";
    fx::write_file(p, z);
    const std::string msg = failure(p);
    EXPECT_NE(msg.find(p.string()), std::string::npos) << msg;
    EXPECT_NE(msg.find("damaged"), std::string::npos) << msg;
}

}  // namespace

namespace {

// Malformed sheet text is caught by both readers, with its place.
TEST(BadInput, MalformedSheetXmlInBothModes) {
    fx::ScratchDir dir;
    const auto good = dir / "good.xlsx";
    make_good(good);
    const std::string part = "xl/worksheets/sheet1.xml";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<v>2</v>", "<v>2</x>"},                  // end tag does not match
        {"<v>2</v>", "<v>2 &bogus; </v>"},         // unknown entity
        {"<c r=\"A2\"", "<c r=A2"},                // unquoted attribute
        {"<c r=\"A2\"", "<c r=\"A2\" r=\"A2\""},   // duplicate attribute
        {"</worksheet>", "</worksheet>trailing"},  // text after the root
        {"</sheetData>", ""},                      // unclosed element
        {"<sheetData>", "<sheetData><!ROW>"},      // not a comment, CDATA or document type
        {"standalone=\"yes\"?>", "standalone=\"yes\"-?>"},  // a declaration's attributes
        {"<sheetData>", "<sheetData><?xml version=\"1.0\"?>"},  // a declaration inside
        {"<v>2</v>", std::string("<v>2\0</v>", 9)},  // a NUL character
        {"<worksheet", "<!DOCTYPE<?x?><worksheet"},     // a document type holding markup
        {"<worksheet", "<!DOCTYPE w 'a><worksheet"},    // ... or an unterminated literal
    };
    int n = 0;
    for (const auto& [from, to] : cases) {
        const auto p = dir / ("m" + std::to_string(n++) + ".xlsx");
        std::filesystem::copy_file(good, p);
        fx::patch_part(p, part, from, to);
        for (Mode mode : {Mode::Values, Mode::Formulas}) {
            std::string msg = "(no error)";
            try {
                wb::Workbook::open(p.string(), mode)->sheet(0);
            } catch (const wb::Error& e) {
                msg = e.what();
            }
            EXPECT_NE(msg.find(p.string() + ": " + part + " is not well-formed XML (line "), std::string::npos)
                << to << ": " << msg;
        }
    }
}

}  // namespace
