// Reading a sheet part for cached values: one streaming pass over the XML
// into the cell store, without building a document. It finds what the
// document reader finds (the first <cols> and <sheetData>, a cell's last
// <v>, <is> and <f>, an element's first text) and leaves the checks to the
// ones both readers share.
#include <algorithm>

#include "workbook/book_impl.h"
#include "workbook/scan.h"

namespace wb {

using namespace detail;

namespace {

// A plain loop: the names are short, too short for a library search.
std::string_view local(std::string_view n) {
    for (std::size_t i = 0; i < n.size(); ++i)
        if (n[i] == ':') return n.substr(i + 1);
    return n;
}

// One-letter attribute names, the common case in cell elements.
char short_name(std::string_view n) { return n.size() == 1 ? n[0] : '\0'; }

class FastReader {
public:
    FastReader(Sheet::Impl& s, XmlScan& x) : s_(s), x_(x) {}

    void run() {
        for (XmlScan::Kind k = x_.next(); k != XmlScan::Eof; k = x_.next()) {
            if (k == XmlScan::Start) {
                path_.push_back(start(local(x_.name()), path_.empty() ? Other : path_.back()));
            } else if (k == XmlScan::Text) {
                text();
            } else {
                const Where w = path_.back();
                path_.pop_back();
                if (w == Cell) end_cell();
                else if (w == Row) end_row();
            }
        }
    }

private:
    enum Where { Other, Cols, Data, Row, Cell, V, F, Is, IsT, IsR, IsRT };

    Where start(std::string_view ln, Where up);
    Where start_in_cell(std::string_view ln);
    // An element whose first text is read.
    Where text_element(Where w) {
        text_seen_ = false;
        return w;
    }
    void text();
    void start_col();
    void start_row();
    void start_cell();
    void start_formula();
    void end_cell();
    void end_row();

    Sheet::Impl& s_;
    XmlScan& x_;
    std::vector<Where> path_;  // per open element
    bool seen_cols_ = false, seen_data_ = false;
    int prev_row_ = 0, prev_col_ = 0;
    bool row_pending_ = false;  // a row without a number, not yet placed
    bool row_styled_ = false;
    std::string row_style_;
    std::size_t prev_cells_ = 0;
    RowRec row_;
    CellRec cell_;
    CellParts parts_;
    std::string type_, v_, is_, is_decoded_, f_type_, f_si_, f_text_;
    bool text_seen_ = false;  // the open <v>, <f> or <t> has had its first text
    bool run_t_seen_ = false;  // the open rich-text run has had its <t>
};

FastReader::Where FastReader::start(std::string_view ln, Where up) {
    if (path_.size() == 1) {
        bool& seen = ln == "cols" ? seen_cols_ : seen_data_;
        if ((ln != "cols" && ln != "sheetData") || seen) return Other;
        seen = true;
        return ln == "cols" ? Cols : Data;
    }
    switch (up) {
        case Cols:
            if (ln == "col") start_col();
            return Other;
        case Data:
            if (ln != "row") return Other;
            start_row();
            return Row;
        case Row:
            if (ln != "c") return Other;
            start_cell();
            return Cell;
        case Cell:
            return start_in_cell(ln);
        case Is:
            if (ln == "t") return text_element(IsT);
            if (ln != "r") return Other;
            run_t_seen_ = false;
            return IsR;
        case IsR:
            if (ln != "t" || run_t_seen_) return Other;
            run_t_seen_ = true;
            return text_element(IsRT);
        default:
            return Other;
    }
}

FastReader::Where FastReader::start_in_cell(std::string_view ln) {
    if (ln == "v") {
        parts_.has_v = true;
        v_.clear();
        return text_element(V);
    }
    if (ln == "f") {
        start_formula();
        return text_element(F);
    }
    if (ln != "is") return Other;
    parts_.has_is = true;
    is_.clear();
    return Is;
}

void FastReader::text() {
    const Where w = path_.empty() ? Other : path_.back();
    if ((w != V && w != F && w != IsT && w != IsRT) || text_seen_) return;
    text_seen_ = true;
    std::string& out = w == V ? v_ : w == F ? f_text_ : is_;
    if (x_.text_is_cdata()) out.append(x_.raw_text());
    else x_.decode(x_.raw_text(), out);
}

void FastReader::start_col() {
    std::string_view mn, mx, st;
    bool has_style = false;
    for (const auto& a : x_.attrs()) {
        if (a.name == "min") mn = x_.value(a);
        else if (a.name == "max") mx = x_.value(a);
        else if (a.name == "style") {
            st = x_.value(a);
            has_style = true;
        }
    }
    s_.add_cols(mn, mx, has_style ? &st : nullptr);
}

void FastReader::start_row() {
    row_ = RowRec{};
    row_.cells.reserve(prev_cells_);
    prev_col_ = 0;
    bool has_r = false, custom = false, has_s = false;
    for (const auto& a : x_.attrs()) {
        if (a.name == "r") {
            row_.row = s_.row_number(x_.value(a));
            has_r = true;
        } else if (a.name == "hidden") {
            row_.hidden = truthy(x_.value(a));
        } else if (a.name == "customFormat") {
            custom = truthy(x_.value(a));
        } else if (a.name == "s") {
            row_style_ = x_.value(a);
            has_s = true;
        }
    }
    if (has_r) prev_row_ = row_.row;
    row_pending_ = !has_r;
    row_styled_ = custom && has_s;  // checked when the row is complete
}

void FastReader::start_cell() {
    cell_ = CellRec{};
    parts_ = CellParts{};
    std::string_view ref, style;
    bool has_ref = false, has_s = false;
    for (const auto& a : x_.attrs()) {
        const char n = short_name(a.name);
        if (n == 'r') {
            ref = x_.value(a);
            has_ref = true;
        } else if (n == 's') {
            style = x_.value(a);
            has_s = true;
        } else if (n == 't') {
            // The text outlives the cell; a decoded value is kept here.
            parts_.type = a.has_entity ? std::string_view(type_ = x_.value(a)) : a.raw;
        }
    }
    if (row_pending_) {
        row_.row = s_.implied_row(prev_row_, has_ref ? &ref : nullptr);
        prev_row_ = row_.row;
        row_pending_ = false;
    }
    cell_.col = s_.cell_column(has_ref ? &ref : nullptr, row_.row, prev_col_);
    prev_col_ = cell_.col;
    if (has_s) cell_.style = s_.style_index(style, row_.row, cell_.col);
}

void FastReader::start_formula() {
    parts_.has_f = true;
    parts_.f_ref = false;
    f_type_.clear();
    f_si_.clear();
    f_text_.clear();
    for (const auto& a : x_.attrs()) {
        if (a.name == "t") f_type_ = x_.value(a);
        else if (a.name == "si") f_si_ = x_.value(a);
        else if (a.name == "ref") parts_.f_ref = true;
    }
}

void FastReader::end_cell() {
    parts_.v = v_;
    if (parts_.has_is) {
        is_decoded_ = decode_escapes(is_);
        parts_.inline_text = is_decoded_;
    }
    parts_.f_type = f_type_;
    parts_.f_si = f_si_;
    parts_.f_text = f_text_;
    cell_.value = s_.cell_value(parts_, row_.row, cell_.col, cell_.style);
    row_.cells.push_back(std::move(cell_));
}

void FastReader::end_row() {
    if (row_pending_) {
        row_.row = s_.implied_row(prev_row_, nullptr);
        prev_row_ = row_.row;
        row_pending_ = false;
    }
    if (row_styled_) row_.style = s_.row_style(row_style_, row_.row);
    prev_cells_ = row_.cells.size();
    const int limit = s_.book->row_limit;
    if (limit > 0 && row_.row > limit)
        s_.drop_row(row_);
    else
        s_.rows.push_back(std::move(row_));
}

}  // namespace

void Sheet::Impl::load_fast(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    XmlScan x(text);
    try {
        FastReader(*this, x).run();
    } catch (const XmlScan::ScanError& e) {
        throw malformed(text, e);
    }
    finish_rows();
}

}  // namespace wb
