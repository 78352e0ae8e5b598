// Internals of the workbook layer, shared by its source files only: the zip
// package, XML helpers, cell references and formula shifting, styles and
// colours, and date serials.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/value.h"
#include "workbook/workbook.h"

struct zip;

namespace wb::detail {

constexpr int kMaxRow = 1048576;
constexpr int kMaxCol = 16384;
// The largest uncompressed part the reader accepts.
constexpr std::uint64_t kMaxPartSize = 1ull << 30;

// --- package ----------------------------------------------------------------

struct Entry {
    std::string name;
    std::uint64_t index = 0;
    std::uint64_t size = 0;  // declared uncompressed size
    std::uint16_t method = 0;
    std::int64_t mtime = -1;  // the entry's time stamp, -1 when it has none
};

// A zip package held in memory. Entries are read on demand; their names are
// never used as file-system paths.
class Package {
public:
    // `label` names the file in messages.
    Package(std::string label, std::string bytes);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    const std::vector<Entry>& entries() const { return entries_; }
    const Entry* find(std::string_view name) const;
    // The uncompressed bytes of an entry, checked against its declared size
    // and CRC.
    std::string read(const Entry& e) const;
    std::optional<std::string> read(std::string_view name) const;
    // The uncompressed bytes of an entry in pieces, with the same checks.
    void stream(const Entry& e, const std::function<void(const char*, std::size_t)>& sink) const;

    // Builds a new package: every entry in its order, unchanged ones copied
    // raw, those in `replaced` written from their new bytes, those in
    // `removed` left out, then `added` at the end.
    std::string rebuild(const std::map<std::string, std::string>& replaced,
                        const std::vector<std::string>& removed,
                        const std::vector<std::pair<std::string, std::string>>& added) const;

    const std::string& label() const { return label_; }

private:
    void list_entries();

    std::string label_;
    std::string bytes_;
    struct zip* za_ = nullptr;
    std::vector<Entry> entries_;
};

// Writes `bytes` to `path` through a temporary file beside it, flushed and
// renamed over the target.
void write_atomically(const std::string& path, const std::string& bytes);
// For tests of a failing save: when set, called before each step of
// write_atomically ("create", "write", "flush", "close", "rename"); a true
// result makes that step fail as with an I/O error.
extern bool (*save_fault)(std::string_view step);

// --- XML --------------------------------------------------------------------

// Parse options: `keep` preserves everything needed to write the part back.
pugi::xml_document parse_xml(const std::string& label, const std::string& part, const std::string& bytes,
                             bool keep);
// Parses `bytes` in place (they must outlive the document); false when the
// text is not well-formed, which parse_xml then reports.
bool parse_xml_inplace(pugi::xml_document& doc, std::string& bytes, bool keep,
                       pugi::xml_encoding encoding = pugi::encoding_auto);
std::string save_xml(const pugi::xml_document& doc);
// The element name without its namespace prefix.
std::string_view local_name(const pugi::xml_node& n);
std::string_view prefix_of(const pugi::xml_node& n);
pugi::xml_node child(const pugi::xml_node& n, std::string_view local);
// The name for a new child element of `parent`: the parent's prefix, so that
// the child stands in the parent's namespace.
std::string child_name(const pugi::xml_node& parent, std::string_view local);
// The namespace a prefix ("x:" or "") stands for at a node; empty when unbound.
std::string_view namespace_of(const pugi::xml_node& n, std::string_view prefix);
// The element children of a node as a reader of markup compatibility sees
// them: each mc:AlternateContent gives way to the children of its first
// mc:Choice whose required namespaces are all understood here, else of its
// mc:Fallback, else to nothing.
std::vector<pugi::xml_node> elements(const pugi::xml_node& n);
// An attribute by local name (any prefix).
pugi::xml_attribute attr_local(const pugi::xml_node& n, std::string_view local);
// Decodes the _xHHHH_ escapes of spreadsheet text.
std::string decode_escapes(std::string_view s);
// Encodes characters that XML cannot carry, and literal "_xHHHH_" texts.
std::string encode_escapes(std::string_view s);
// True when a text begins or ends with white space.
bool needs_preserve_space(std::string_view s);
// The text of a string item (<si> or <is>): plain <t> or the runs joined,
// phonetic runs left out.
std::string string_item_text(const pugi::xml_node& si);

// --- relationships ----------------------------------------------------------

// The folder of a part ("xl/" for "xl/workbook.xml").
std::string part_folder(std::string_view part);
// The part a relationship target names, seen from `folder`.
std::string resolve_target(std::string_view folder, std::string_view target);
// The rels part of a part ("xl/_rels/workbook.xml.rels").
std::string rels_part(std::string_view part);

// --- cell references --------------------------------------------------------

struct CellRef {
    int row = 0;
    int col = 0;
};
// Parses "B7"; false unless it is a valid reference within XFD1048576.
bool parse_ref(std::string_view s, CellRef& out);
std::string col_name(int col);
std::string ref_name(int row, int col);
// A1 references shifted by (drow, dcol): relative parts move, $-absolute
// parts stay, string literals and quoted sheet names are left alone. A
// reference pushed off the sheet becomes #REF!.
std::string shift_formula(std::string_view formula, int drow, int dcol);

// --- styles -----------------------------------------------------------------

struct ColorSpec {
    enum Kind { None, Rgb, Indexed, Theme, Auto } kind = None;
    std::string rgb;
    int index = 0;
    double tint = 0;
};

struct Fill {
    std::string pattern;  // patternType; empty when absent
    ColorSpec fg;
};

struct Xf {
    int num_fmt = 0;
    int fill = 0;
};

struct Styles {
    std::vector<Xf> xfs;
    std::vector<Fill> fills;
    std::map<int, std::string> num_fmts;
    std::vector<std::string> indexed;  // the workbook's own palette, if any
    std::vector<std::string> theme;    // RRGGBB in theme index order
    std::vector<char> is_date;         // per xf: the number format shows a date or time
};

Styles parse_styles(const std::string& label, const std::string& styles_xml, const std::string& theme_xml);
bool is_date_format(int id, const std::string& code);
std::string resolve_color(const Styles& st, const ColorSpec& c);
// An RRGGBB colour with a tint applied.
std::string apply_tint(const std::string& rrggbb, double tint);
const std::vector<std::string>& default_palette();

// --- dates ------------------------------------------------------------------

// A serial number read under a date format: a date-time, or a time of day
// for 0 <= serial < 1. Nothing for serials outside the calendar.
std::optional<CellValue> serial_to_value(double serial, bool date1904);
double value_to_serial(const CellValue& v, bool date1904);
// An ISO 8601 date cell ("2024-03-01", "2024-03-01T20:45:00", "20:45:00").
std::optional<CellValue> parse_iso(std::string_view s);

}  // namespace wb::detail
