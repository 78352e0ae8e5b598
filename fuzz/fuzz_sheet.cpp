// The sheet reader on the bytes of one sheet part, inside a fixed package
// with styles (a date format among them) and a shared-string table: it is
// read for cached values and with formulas kept, and both readings must
// agree; then cells are written and the package saved and read again.
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "fuzz_support.h"
#include "workbook/workbook.h"

namespace {

const std::vector<std::pair<std::string, std::string>>& fixed_parts() {
    static const std::vector<std::pair<std::string, std::string>> parts = {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
         R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
         R"(</Types>)"},
        {"_rels/.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
         R"(</Relationships>)"},
        {"xl/workbook.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
         R"(<sheets><sheet name="Plan" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
         R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
         R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
         R"(</Relationships>)"},
        {"xl/styles.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
         R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd"/></numFmts>)"
         R"(<fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>)"
         R"(<fill><patternFill patternType="solid"><fgColor rgb="FFFF0000"/></patternFill></fill></fills>)"
         R"(<cellXfs count="4"><xf numFmtId="0" fillId="0"/><xf numFmtId="164" fillId="0" applyNumberFormat="1"/>)"
         R"(<xf numFmtId="20" fillId="2" applyFill="1"/><xf numFmtId="0" fillId="2" applyFill="1"/></cellXfs></styleSheet>)"},
        {"xl/sharedStrings.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="3" uniqueCount="3">)"
         R"(<si><t>TV</t></si><si><t xml:space="preserve"> Show _x0041_ </t></si><si><r><t>20:45</t></r><r><t> - 21:30</t></r></si></sst>)"},
    };
    return parts;
}

std::string build_package(const std::uint8_t* data, std::size_t size) {
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &ze);
    if (!out) std::abort();
    zip_source_keep(out);
    zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, &ze);
    if (!za) std::abort();
    auto add = [&](const std::string& name, const void* bytes, std::size_t n) {
        zip_source_t* s = zip_source_buffer(za, bytes, n, 0);
        const zip_int64_t idx = zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8);
        if (idx < 0) std::abort();
        zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
    };
    for (const auto& [name, text] : fixed_parts()) add(name, text.data(), text.size());
    add("xl/worksheets/sheet1.xml", data, size);
    if (zip_close(za) != 0) std::abort();
    std::string bytes;
    if (zip_source_open(out) != 0) std::abort();
    char buf[65536];
    for (zip_int64_t got; (got = zip_source_read(out, buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(got));
    zip_source_close(out);
    zip_source_free(out);
    zip_error_fini(&ze);
    return bytes;
}

// What one mode reads of the sheet: the error, or the rows' hidden flags,
// fill colours and values.
struct Reading {
    bool ok = false;
    std::string error;
    int last_row = 0;
    std::vector<std::string> cells;  // per row and column: hidden flag, fill, value
    std::vector<wb::CellValue> values;
};

constexpr int kRows = 40, kCols = 12;

std::string fill_of(wb::Sheet& ws, int r, int c) {
    try {
        return ws.fill_color(r, c);
    } catch (const wb::Error&) {
        return "(no fill)";
    }
}

Reading read(const std::string& path, wb::Mode mode, int limit, std::unique_ptr<wb::Workbook>& book) {
    Reading out;
    try {
        wb::OpenOptions options;
        options.row_limit = limit;
        book = wb::Workbook::open(path, mode, options);
        wb::Sheet& ws = book->sheet(0);
        out.last_row = ws.last_row();
        // Rows past the limit read as empty only for cached values.
        const int last = limit > 0 ? std::min(limit, out.last_row) : std::min(out.last_row, kRows) + 1;
        for (int r = 1; r <= last; ++r)
            for (int c = 1; c <= kCols; ++c) {
                out.cells.push_back((ws.row_hidden(r) ? "h " : "- ") + fill_of(ws, r, c));
                out.values.push_back(ws.value(r, c));
            }
        out.ok = true;
    } catch (const wb::Error& e) {
        out.error = e.what();
        book.reset();
    }
    return out;
}

bool is_formula(const wb::CellValue& v) {
    const auto* s = std::get_if<std::string>(&v);
    return s && !s->empty() && (*s)[0] == '=';
}

[[noreturn]] void differ(const char* what, int limit, const Reading& a, const Reading& b) {
    std::fprintf(stderr, "the two modes differ (%s, row limit %d)\nvalues: %s\nformulas: %s\n", what, limit,
                 a.ok ? "read" : a.error.c_str(), b.ok ? "read" : b.error.c_str());
    std::abort();
}

// Both modes accept or refuse alike (without a row limit; with one, the
// rows past it are carried unread with formulas kept) and read the same
// flags, fills and values but for formula cells.
void compare(int limit, const Reading& a, const Reading& b) {
    if (limit == 0 && a.ok != b.ok) differ("one refuses", limit, a, b);
    if (!a.ok || !b.ok) return;
    if (a.last_row != b.last_row) differ("last row", limit, a, b);
    if (a.cells != b.cells) differ("hidden flags or fills", limit, a, b);
    for (std::size_t i = 0; i < a.values.size(); ++i)
        if (!is_formula(b.values[i]) && !(a.values[i] == b.values[i]))
            differ(("value at " + std::to_string(i / kCols + 1) + "," + std::to_string(i % kCols + 1)).c_str(), limit,
                   a, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string pkg = build_package(data, size);
    const std::string& path = fuzz::scratch_path(".xlsx");
    fuzz::write_bytes(path, reinterpret_cast<const std::uint8_t*>(pkg.data()), pkg.size());
    // Whole, and with the rows past row 3 left out of the cell store.
    for (const int limit : {0, 3}) {
        std::unique_ptr<wb::Workbook> values, formulas;
        const Reading a = read(path, wb::Mode::Values, limit, values);
        const Reading b = read(path, wb::Mode::Formulas, limit, formulas);
        compare(limit, a, b);
        if (!formulas) continue;
        try {
            wb::Sheet& ws = formulas->sheet(0);
            ws.write(1, 1, wb::CellValue(std::string("=SUM(A1)")));
            ws.write(3, 2, wb::CellValue(std::string("")));
            ws.write(2, 5, wb::CellValue(std::string("label")));
            formulas->save(fuzz::scratch_path("-out.xlsx"));
            auto again = wb::Workbook::open(fuzz::scratch_path("-out.xlsx"), wb::Mode::Formulas);
            (void)again->sheet(0).value(2, 5);
        } catch (const wb::Error&) {
        }
    }
    return 0;
}
