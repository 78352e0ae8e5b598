// Reading a sheet part for cached values: one streaming pass over the XML
// into the cell store, without building a document.
#include <algorithm>
#include <charconv>

#include "workbook/book_impl.h"
#include "workbook/scan.h"

namespace wb {

using namespace detail;

namespace {

bool whole(std::string_view s, long lo, long hi, long& out) {
    long v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi) return false;
    out = v;
    return true;
}

std::string_view local(std::string_view n) {
    for (std::size_t i = 0; i < n.size(); ++i)
        if (n[i] == ':') return n.substr(i + 1);
    return n;
}

// One-letter attribute names, the common case in cell elements.
char short_name(std::string_view n) { return n.size() == 1 ? n[0] : '\0'; }

bool truthy(std::string_view v) { return v == "1" || v == "true"; }

}  // namespace

int Sheet::Impl::cell_column(std::string_view ref, bool has_ref, int row, int prev_col) const {
    auto place = [&] { return book->path + ": sheet '" + name + "'"; };
    if (!has_ref) {
        if (prev_col + 1 > kMaxCol) throw Error(place() + " row " + std::to_string(row) + ": a cell beyond column XFD");
        return prev_col + 1;
    }
    CellRef r;
    if (!parse_ref(ref, r))
        throw Error(place() + ": cell reference \"" + std::string(ref) + "\" is not valid or beyond XFD1048576");
    if (r.row != row) throw Error(place() + ": cell " + std::string(ref) + " stands in row " + std::to_string(row));
    return r.col;
}

int Sheet::Impl::style_index(std::string_view s, int row, int col) const {
    long st = 0;
    if (!whole(s, 0, 1L << 30, st))
        throw Error(where(row, col) + ": style index \"" + std::string(s) + "\" is not valid");
    if (static_cast<std::size_t>(st) >= book->styles.xfs.size()) check_style(st, where(row, col));
    return static_cast<int>(st);
}

void Sheet::Impl::load_fast(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    const std::string place = book->path + ": sheet '" + name + "'";
    XmlScan x(text);
    enum Where { Other, Cols, Data, Row, Cell, V, Is, IsT, IsR, IsRT };
    std::vector<Where> path;  // per open element
    int prev_row = 0, prev_col = 0;
    bool row_pending = false;  // a row without a number, not yet placed
    RowRec row;
    CellRec cell;
    std::string_view cell_t, cell_ref;
    bool has_v = false, has_is = false;
    std::string vtext, istext;
    std::size_t prev_cells = 0;

    auto place_row = [&](std::string_view first_ref, bool has_ref) {
        long r = prev_row + 1;
        CellRef ref;
        if (has_ref && parse_ref(first_ref, ref)) r = ref.row;
        if (r > kMaxRow) throw Error(place + ": a row beyond row " + std::to_string(kMaxRow));
        row.row = static_cast<int>(r);
        prev_row = row.row;
        row_pending = false;
    };

    try {
        for (XmlScan::Kind k = x.next(); k != XmlScan::Eof; k = x.next()) {
            if (k == XmlScan::Start) {
                const std::string_view ln = local(x.name());
                const Where up = path.empty() ? Other : path.back();
                Where w = Other;
                if (path.size() == 1 && ln == "cols") {
                    w = Cols;
                } else if (path.size() == 1 && ln == "sheetData") {
                    w = Data;
                } else if (up == Cols && ln == "col") {
                    std::string_view mn_s, mx_s, st_s;
                    bool has_style = false;
                    for (const auto& a : x.attrs()) {
                        if (a.name == "min") mn_s = a.raw;
                        else if (a.name == "max") mx_s = a.raw;
                        else if (a.name == "style") {
                            st_s = a.raw;
                            has_style = true;
                        }
                    }
                    long mn = 0, mx = 0, st = 0;
                    if (!whole(mn_s, 1, kMaxCol, mn) || !whole(mx_s, mn, kMaxCol, mx))
                        throw Error(place + ": a column range (<col min max>) is not valid");
                    if (has_style) {
                        if (!whole(st_s, 0, 1L << 30, st)) throw Error(place + ": a column style is not valid");
                        check_style(st, place + " columns " + col_name(static_cast<int>(mn)) + ":" +
                                            col_name(static_cast<int>(mx)));
                        if (st != 0)
                            cols.push_back({static_cast<int>(mn), static_cast<int>(mx), static_cast<int>(st)});
                    }
                } else if (up == Data && ln == "row") {
                    w = Row;
                    row = RowRec{};
                    row.cells.reserve(prev_cells);
                    prev_col = 0;
                    bool has_r = false, custom = false;
                    std::string_view s_attr;
                    bool has_s = false;
                    for (const auto& a : x.attrs()) {
                        if (a.name == "r") {
                            long r = 0;
                            if (!whole(a.raw, 1, kMaxRow, r))
                                throw Error(place + ": row number \"" + std::string(a.raw) +
                                            "\" is not valid or beyond row " + std::to_string(kMaxRow));
                            row.row = static_cast<int>(r);
                            has_r = true;
                        } else if (a.name == "hidden") {
                            row.hidden = truthy(a.raw);
                        } else if (a.name == "customFormat") {
                            custom = truthy(a.raw);
                        } else if (a.name == "s") {
                            s_attr = a.raw;
                            has_s = true;
                        }
                    }
                    if (has_r) prev_row = row.row;
                    row_pending = !has_r;
                    if (custom && has_s) {
                        long st = 0;
                        if (!whole(s_attr, 0, 1L << 30, st))
                            throw Error(place + " row " + std::to_string(row.row) + ": the style \"" +
                                        std::string(s_attr) + "\" is not valid");
                        row.style = static_cast<int>(st);  // checked when the row is complete
                    }
                } else if (up == Row && ln == "c") {
                    w = Cell;
                    cell = CellRec{};
                    cell_t = {};
                    bool has_ref = false;
                    std::string_view s_attr;
                    bool has_s = false;
                    for (const auto& a : x.attrs()) {
                        const char n = short_name(a.name);
                        if (n == 'r') {
                            cell_ref = a.raw;
                            has_ref = true;
                        } else if (n == 's') {
                            s_attr = a.raw;
                            has_s = true;
                        } else if (n == 't') {
                            cell_t = a.raw;
                        }
                    }
                    if (row_pending) place_row(cell_ref, has_ref);
                    cell.col = cell_column(cell_ref, has_ref, row.row, prev_col);
                    prev_col = cell.col;
                    if (has_s) cell.style = style_index(s_attr, row.row, cell.col);
                    has_v = has_is = false;
                    vtext.clear();
                    istext.clear();
                } else if (up == Cell && ln == "v") {
                    w = V;
                    has_v = true;
                } else if (up == Cell && ln == "is") {
                    w = Is;
                    has_is = true;
                } else if (up == Is && ln == "t") {
                    w = IsT;
                } else if (up == Is && ln == "r") {
                    w = IsR;
                } else if (up == IsR && ln == "t") {
                    w = IsRT;
                }
                path.push_back(w);
            } else if (k == XmlScan::Text) {
                const Where w = path.empty() ? Other : path.back();
                if (w == V || w == IsT || w == IsRT) {
                    std::string& out = w == V ? vtext : istext;
                    if (x.text_is_cdata()) out.append(x.raw_text());
                    else x.decode(x.raw_text(), out);
                }
            } else {  // End
                const Where w = path.back();
                path.pop_back();
                if (w == Cell) {
                    const std::string_view t = cell_t;
                    if (t.find('&') != std::string_view::npos) {
                        const std::string td = x.decoded(t);
                        cell.value = value_of(td, has_v, vtext,
                                              has_is ? decode_escapes(istext) : std::string(), row.row, cell.col,
                                              cell.style);
                    } else if (t == "inlineStr") {
                        cell.value = has_is ? CellValue(decode_escapes(istext)) : CellValue{};
                    } else {
                        cell.value = value_of(t, has_v, vtext, {}, row.row, cell.col, cell.style);
                    }
                    row.cells.push_back(std::move(cell));
                } else if (w == Row) {
                    if (row_pending) place_row({}, false);
                    if (row.style >= 0) check_style(row.style, place + " row " + std::to_string(row.row));
                    prev_cells = row.cells.size();
                    if (book->row_limit > 0 && row.row > book->row_limit)
                        drop_row(row, place);
                    else
                        rows.push_back(std::move(row));
                }
            }
        }
    } catch (const XmlScan::ScanError& e) {
        throw malformed(text, e);
    }
    finish_rows();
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

// A row past the row limit: the checks that finish_rows makes, then it is
// forgotten.
void Sheet::Impl::drop_row(RowRec& row, const std::string& place) {
    auto by_col = [](const CellRec& a, const CellRec& b) { return a.col < b.col; };
    if (!std::is_sorted(row.cells.begin(), row.cells.end(), by_col))
        std::stable_sort(row.cells.begin(), row.cells.end(), by_col);
    for (std::size_t i = 1; i < row.cells.size(); ++i)
        if (row.cells[i].col == row.cells[i - 1].col)
            throw Error(where(row.row, row.cells[i].col) + ": the cell appears twice");
    if (dropped_rows.empty()) dropped_rows.assign(static_cast<std::size_t>(kMaxRow) + 1, false);
    if (dropped_rows[static_cast<std::size_t>(row.row)])
        throw Error(place + ": row " + std::to_string(row.row) + " appears twice");
    dropped_rows[static_cast<std::size_t>(row.row)] = true;
    last_dropped_row = std::max(last_dropped_row, row.row);
    row.cells.clear();
}

void Sheet::Impl::finish_rows() {
    const std::string place = book->path + ": sheet '" + name + "'";
    auto by_col = [](const CellRec& a, const CellRec& b) { return a.col < b.col; };
    for (RowRec& row : rows) {
        if (!std::is_sorted(row.cells.begin(), row.cells.end(), by_col))
            std::stable_sort(row.cells.begin(), row.cells.end(), by_col);
        for (std::size_t i = 1; i < row.cells.size(); ++i)
            if (row.cells[i].col == row.cells[i - 1].col)
                throw Error(where(row.row, row.cells[i].col) + ": the cell appears twice");
    }
    auto by_row = [](const RowRec& a, const RowRec& b) { return a.row < b.row; };
    if (!std::is_sorted(rows.begin(), rows.end(), by_row)) std::stable_sort(rows.begin(), rows.end(), by_row);
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i].row == rows[i - 1].row)
            throw Error(place + ": row " + std::to_string(rows[i].row) + " appears twice");
    reindex();
}

}  // namespace wb
