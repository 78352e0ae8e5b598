// The checks both sheet readers make, and the records they build: column
// ranges, row numbers and styles, cell references and styles, cell values
// and shared formulas, and the order of rows and cells once a sheet is read.
// Each reader finds the attributes and texts its own way and hands them here
// as they stand in the part, so that both accept and refuse alike.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "workbook/book_impl.h"

namespace wb {

using namespace detail;

namespace detail {

bool whole_number(std::string_view s, long lo, long hi, long& out) {
    long v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool truthy(std::string_view v) { return v == "1" || v == "true"; }

std::string_view trim_view(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace detail

namespace {

constexpr long kMaxStyle = 1L << 30;

}  // namespace

std::string Sheet::Impl::place() const { return book->path + ": sheet '" + name + "'"; }

std::string Sheet::Impl::where(int row, int col) const { return place() + " cell " + ref_name(row, col); }

void Sheet::Impl::check_style(long s, const std::string& at) const {
    if (s < 0 || static_cast<std::size_t>(s) >= book->styles.xfs.size())
        throw Error(at + ": style index " + std::to_string(s) + " is out of range (the workbook has " +
                    std::to_string(book->styles.xfs.size()) + " cell formats)");
}

void Sheet::Impl::add_cols(std::string_view min, std::string_view max, const std::string_view* style) {
    long mn = 0, mx = 0, st = 0;
    if (!whole_number(min, 1, kMaxCol, mn) || !whole_number(max, mn, kMaxCol, mx))
        throw Error(place() + ": a column range (<col min max>) is not valid");
    // An empty style is the default style, as spreadsheet programs read it.
    if (!style || style->empty()) return;
    if (!whole_number(*style, 0, kMaxStyle, st)) throw Error(place() + ": a column style is not valid");
    check_style(st, place() + " columns " + col_name(static_cast<int>(mn)) + ":" + col_name(static_cast<int>(mx)));
    if (st != 0) cols.push_back({static_cast<int>(mn), static_cast<int>(mx), static_cast<int>(st)});
}

int Sheet::Impl::row_number(std::string_view r) const {
    long n = 0;
    if (!whole_number(r, 1, kMaxRow, n))
        throw Error(place() + ": row number \"" + std::string(r) + "\" is not valid or beyond row " +
                    std::to_string(kMaxRow));
    return static_cast<int>(n);
}

int Sheet::Impl::implied_row(int prev_row, const std::string_view* first_ref) const {
    // Some producers leave the number out: the first cell's reference tells
    // it, or else the row follows the one before.
    long r = prev_row + 1;
    CellRef ref;
    if (first_ref && parse_ref(*first_ref, ref)) r = ref.row;
    if (r > kMaxRow) throw Error(place() + ": a row beyond row " + std::to_string(kMaxRow));
    return static_cast<int>(r);
}

int Sheet::Impl::row_style(std::string_view s, int row) const {
    if (s.empty()) return 0;
    long st = 0;
    if (!whole_number(s, 0, kMaxStyle, st))
        throw Error(place() + " row " + std::to_string(row) + ": the style \"" + std::string(s) + "\" is not valid");
    check_style(st, place() + " row " + std::to_string(row));
    return static_cast<int>(st);
}

int Sheet::Impl::cell_column(const std::string_view* ref, int row, int prev_col) const {
    if (!ref) {
        if (prev_col + 1 > kMaxCol)
            throw Error(place() + " row " + std::to_string(row) + ": a cell beyond column XFD");
        return prev_col + 1;
    }
    CellRef r;
    if (!parse_ref(*ref, r))
        throw Error(place() + ": cell reference \"" + std::string(*ref) + "\" is not valid or beyond XFD1048576");
    if (r.row != row) throw Error(place() + ": cell " + std::string(*ref) + " stands in row " + std::to_string(row));
    return r.col;
}

int Sheet::Impl::style_index(std::string_view s, int row, int col) const {
    if (s.empty()) return 0;
    long st = 0;
    if (!whole_number(s, 0, kMaxStyle, st))
        throw Error(where(row, col) + ": style index \"" + std::string(s) + "\" is not valid");
    if (static_cast<std::size_t>(st) >= book->styles.xfs.size()) check_style(st, where(row, col));
    return static_cast<int>(st);
}

CellValue Sheet::Impl::cell_value(const CellParts& p, int row, int col, int style) {
    if (!p.has_f) return cached_value(p, row, col, style);
    // The cached value is checked also where the formula is what is read.
    CellValue cached = cached_value(p, row, col, style);
    std::optional<CellValue> f = formula(p, row, col);
    if (book->mode == Mode::Formulas && f) return std::move(*f);
    return cached;
}

CellValue Sheet::Impl::cached_value(const CellParts& p, int row, int col, int style) {
    if (p.type == "inlineStr") return p.has_is ? CellValue(std::string(p.inline_text)) : CellValue{};
    if (!p.has_v) return {};
    return value_of(p.type, p.v, row, col, style);
}

std::optional<CellValue> Sheet::Impl::formula(const CellParts& p, int row, int col) {
    if (p.f_type != "shared") {
        if (p.f_text.empty()) return std::nullopt;
        return CellValue(std::string(1, '=').append(p.f_text));
    }
    long si = 0;
    if (!whole_number(p.f_si, 0, kMaxStyle, si)) throw Error(where(row, col) + ": a shared formula without a valid si");
    SharedGroup& g = shared[static_cast<int>(si)];
    const bool keep = book->mode == Mode::Formulas;
    if (keep) g.members.push_back({row, col});
    if (p.f_ref && !p.f_text.empty()) {
        g.has_anchor = true;
        g.row = row;
        g.col = col;
        if (keep) g.text = p.f_text;
        return CellValue(std::string(1, '=').append(p.f_text));
    }
    pending.push_back({row, col, static_cast<int>(si)});
    return CellValue{};
}

CellValue Sheet::Impl::value_of(std::string_view t, std::string_view text, int row, int col, int style) {
    const std::string_view s = trim_view(text);
    if (t.empty() || t == "n") return number_of(s, row, col, style);
    if (t == "str" || t == "e") return CellValue(std::string(text));
    // An empty value is an empty cell, as spreadsheet programs read it.
    if (s.empty()) return {};
    if (t == "s") {
        long idx = 0;
        const auto& sst = book->shared_strings();
        if (!whole_number(s, 0, 1L << 40, idx) || static_cast<std::size_t>(idx) >= sst.size())
            throw Error(where(row, col) + ": shared string index " + std::string(text) +
                        " is out of range (the table has " + std::to_string(sst.size()) + " strings)");
        return CellValue(sst[static_cast<std::size_t>(idx)]);
    }
    if (t == "b") {
        if (s == "1" || s == "true") return CellValue(true);
        if (s == "0" || s == "false") return CellValue(false);
        throw Error(where(row, col) + ": the boolean \"" + std::string(s) + "\" cannot be read");
    }
    if (t == "d") {
        if (auto dv = parse_iso(s)) return *dv;
        throw Error(where(row, col) + ": the date \"" + std::string(text) + "\" cannot be read");
    }
    throw Error(where(row, col) + ": unknown cell type \"" + std::string(t) + "\"");
}

CellValue Sheet::Impl::number_of(std::string_view s, int row, int col, int style) const {
    if (s.empty()) return {};
    CellValue num;
    if (std::none_of(s.begin(), s.end(), [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
        std::int64_t n = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), n);
        if (r.ec == std::errc() && r.ptr == s.data() + s.size()) num = n;
    }
    if (is_absent(num)) {
        double d = 0;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
        if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(d))
            throw Error(where(row, col) + ": the number \"" + std::string(s) + "\" cannot be read");
        num = d;
    }
    if (book->styles.is_date[static_cast<std::size_t>(style)]) {
        if (auto dv = serial_to_value(as_double(num), book->date1904)) return *dv;
    }
    return num;
}

namespace {

void sort_and_check_cells(RowRec& row, const Sheet::Impl& s) {
    auto by_col = [](const CellRec& a, const CellRec& b) { return a.col < b.col; };
    if (!std::is_sorted(row.cells.begin(), row.cells.end(), by_col))
        std::stable_sort(row.cells.begin(), row.cells.end(), by_col);
    for (std::size_t i = 1; i < row.cells.size(); ++i)
        if (row.cells[i].col == row.cells[i - 1].col)
            throw Error(s.where(row.row, row.cells[i].col) + ": the cell appears twice");
}

}  // namespace

// A row past the row limit: the checks that finish_rows makes, then it is
// forgotten.
void Sheet::Impl::drop_row(RowRec& row) {
    sort_and_check_cells(row, *this);
    if (dropped_rows.empty()) dropped_rows.assign(static_cast<std::size_t>(kMaxRow) + 1, false);
    if (dropped_rows[static_cast<std::size_t>(row.row)])
        throw Error(place() + ": row " + std::to_string(row.row) + " appears twice");
    dropped_rows[static_cast<std::size_t>(row.row)] = true;
    last_dropped_row = std::max(last_dropped_row, row.row);
    row.cells.clear();
}

void Sheet::Impl::finish_rows() {
    for (RowRec& row : rows) sort_and_check_cells(row, *this);
    auto by_row = [](const RowRec& a, const RowRec& b) { return a.row < b.row; };
    if (!std::is_sorted(rows.begin(), rows.end(), by_row)) std::stable_sort(rows.begin(), rows.end(), by_row);
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i].row == rows[i - 1].row)
            throw Error(place() + ": row " + std::to_string(rows[i].row) + " appears twice");
    reindex();
    // Dependent cells of shared formulas take the anchor's formula, moved.
    for (const auto& p : pending) {
        auto it = shared.find(p.si);
        if (it == shared.end() || !it->second.has_anchor)
            throw Error(where(p.row, p.col) + ": shared formula " + std::to_string(p.si) + " has no anchor cell");
        const SharedGroup& g = it->second;
        if (book->mode != Mode::Formulas) continue;
        if (CellRec* cell = find(p.row, p.col))
            cell->value = std::string(1, '=').append(shift_formula(g.text, p.row - g.row, p.col - g.col));
    }
    pending.clear();
    if (book->mode != Mode::Formulas) shared.clear();
}

Error Sheet::Impl::malformed(std::string_view text, const XmlScan::ScanError& e) const {
    std::size_t line = 1, col = 1;
    for (std::size_t i = 0; i < e.offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return Error(book->path + ": " + part + " is not well-formed XML (line " + std::to_string(line) + ", column " +
                 std::to_string(col) + ": " + e.what + ")");
}

void Sheet::Impl::check_well_formed(std::string_view text) const {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    try {
        XmlScan x(text);
        while (x.next() != XmlScan::Eof) {
        }
    } catch (const XmlScan::ScanError& e) {
        throw malformed(text, e);
    }
}

}  // namespace wb
