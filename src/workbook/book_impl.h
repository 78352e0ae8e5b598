// The state behind wb::Workbook and wb::Sheet (internal to the layer).
#pragma once

#include <memory>
#include <unordered_map>

#include "workbook/internal.h"
#include "workbook/scan.h"

namespace wb {

namespace detail {

// The comment that holds the place of the rows past the row limit.
constexpr const char* kTailMark = "rows past the row limit";

struct CellRec {
    int col = 0;
    int style = 0;
    CellValue value;
    pugi::xml_node node;  // kept only with formulas kept
};

struct RowRec {
    int row = 0;
    bool hidden = false;
    int style = -1;  // the row's own style (customFormat), -1 when none
    std::vector<CellRec> cells;  // by column
    pugi::xml_node node;
};

struct ColStyle {
    int min = 0, max = 0, style = 0;
};

struct SharedGroup {
    bool has_anchor = false;
    int row = 0, col = 0;
    std::string text;
    std::vector<CellRef> members;
};

struct PendingShared {
    int row, col, si;
};

// What a reader found in one cell element: its type, its last <v>, <is> and
// <f>, with entities decoded.
struct CellParts {
    std::string_view type;
    bool has_v = false;
    std::string_view v;  // the value's first text
    bool has_is = false;
    std::string_view inline_text;  // the inline string's text, escapes decoded
    bool has_f = false;
    std::string_view f_type, f_si, f_text;
    bool f_ref = false;
};

bool whole_number(std::string_view s, long lo, long hi, long& out);
bool truthy(std::string_view v);
std::string_view trim_view(std::string_view s);

}  // namespace detail

struct Sheet::Impl {
    Workbook::Impl* book = nullptr;
    std::string name;
    std::string part;
    std::vector<detail::RowRec> rows;  // by row number
    std::vector<int> row_pos;          // row number -> index into rows, -1 when none
    std::vector<detail::ColStyle> cols;
    std::map<int, detail::SharedGroup> shared;
    std::vector<detail::PendingShared> pending;
    pugi::xml_document doc;  // with formulas kept
    std::string buffer;      // the text the document was parsed from, in place
    bool changed = false;
    int last_dropped_row = 0;          // the last row parsed past the book's row limit
    std::vector<bool> dropped_rows;    // rows parsed past the limit, to find one given twice
    std::string tail;                  // with formulas kept: the rows past the limit, as written
    pugi::xml_node tail_mark;          // where they go back on save

    // Cuts the rows past the row limit out of the text; false when the
    // sheet must be parsed whole.
    bool split_tail(std::string& bytes);
    std::string serialize() const;

    void load(std::string bytes);
    void load_dom(const pugi::xml_node& root);
    void load_fast(std::string_view text);
    void reindex();
    detail::RowRec* find_row(int row);
    detail::CellRec* find(int row, int col);
    int style_at(int row, int col);
    std::string place() const;
    std::string where(int row, int col) const;

    // The checks and records both readers share. An attribute that is
    // absent is given as nullptr.
    void check_style(long s, const std::string& at) const;
    void add_cols(std::string_view min, std::string_view max, const std::string_view* style);
    int row_number(std::string_view r) const;
    int implied_row(int prev_row, const std::string_view* first_ref) const;
    int row_style(std::string_view s, int row) const;
    int cell_column(const std::string_view* ref, int row, int prev_col) const;
    int style_index(std::string_view s, int row, int col) const;
    CellValue cell_value(const detail::CellParts& p, int row, int col, int style);
    CellValue cached_value(const detail::CellParts& p, int row, int col, int style);
    std::optional<CellValue> formula(const detail::CellParts& p, int row, int col);
    CellValue value_of(std::string_view type, std::string_view v, int row, int col, int style);
    CellValue number_of(std::string_view s, int row, int col, int style) const;
    void drop_row(detail::RowRec& row);
    // Orders rows and cells, finds those given twice, and gives the
    // dependent cells of shared formulas their formulas.
    void finish_rows();
    // The same strict test of well-formedness for both readers.
    void check_well_formed(std::string_view text) const;
    Error malformed(std::string_view text, const detail::XmlScan::ScanError& e) const;

    detail::CellRec& ensure_cell(int row, int col);
    void widen(int row, int col, detail::RowRec& r);
    void release_shared(const pugi::xml_node& f, int row, int col);
};

struct Workbook::Impl {
    std::string path;
    Mode mode = Mode::Values;
    int row_limit = 0;  // see OpenOptions
    std::unique_ptr<detail::Package> pkg;
    std::string wb_part;
    std::string wb_rels_part;
    std::vector<std::string> names;
    std::vector<std::string> parts;
    std::vector<std::string> sheet_errors;  // why a sheet cannot be read; empty when it can
    std::vector<std::unique_ptr<Sheet>> sheets;  // empty until parsed
    std::size_t active = 0;
    bool date1904 = false;
    detail::Styles styles;
    std::string worksheet_rel_type;  // as this package spells it

    // Shared strings.
    std::string sst_part;  // empty when the package has none
    bool sst_loaded = false;
    std::vector<std::string> sst;
    pugi::xml_document sst_doc;  // with formulas kept
    std::unordered_map<std::string, int> sst_plain;
    bool sst_changed = false;
    bool sst_link = false;      // the table needs a relationship from the workbook
    bool sst_override = false;  // and an entry of its content type
    long sst_count_delta = 0;

    // Parts changed on save.
    std::string calc_chain_part;
    pugi::xml_document wb_doc;  // with formulas kept
    bool any_write = false;
    bool formula_removed = false;

    const std::vector<std::string>& shared_strings();
    int add_shared_string(const std::string& text);
    void index_shared_strings(pugi::xml_document doc);
    void start_shared_strings();
};

}  // namespace wb
