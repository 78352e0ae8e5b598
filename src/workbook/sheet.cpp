// Worksheets: indexing a sheet part into a compact cell store, reading
// values, hidden flags and fill colours, and writing cells in place.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "workbook/book_impl.h"

namespace wb {

using namespace detail;

namespace {

// The parts of one cell element, read from its children.
struct DomCell {
    CellParts parts;
    std::string inline_text;
};

void read_cell(const pugi::xml_node& c, DomCell& out) {
    pugi::xml_node f, v, is;
    for (pugi::xml_node n = c.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        const std::string_view ln = local_name(n);
        if (ln == "v") v = n;
        else if (ln == "f") f = n;
        else if (ln == "is") is = n;
    }
    CellParts& p = out.parts;
    p.type = c.attribute("t").value();
    if (v) {
        p.has_v = true;
        p.v = v.text().get();
    }
    if (is) {
        p.has_is = true;
        out.inline_text = string_item_text(is);
        p.inline_text = out.inline_text;
    }
    if (f) {
        p.has_f = true;
        p.f_type = f.attribute("t").value();
        p.f_si = f.attribute("si").value();
        p.f_ref = static_cast<bool>(f.attribute("ref"));
        p.f_text = f.text().get();
    }
}

// The reference of a row's first cell, for a row without a number.
const char* first_cell_ref(const pugi::xml_node& row) {
    for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || local_name(c) != "c") continue;
        pugi::xml_attribute r = c.attribute("r");
        return r ? r.value() : nullptr;
    }
    return nullptr;
}

}  // namespace

void Sheet::Impl::load(std::string bytes) {
    const bool keep = book->mode == Mode::Formulas;
    const bool utf16 = bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                                             (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
    if (!keep && !utf16) {
        load_fast(bytes);
        return;
    }
    if (!utf16) check_well_formed(bytes);
    if (keep && !utf16 && book->row_limit > 0) split_tail(bytes);
    pugi::xml_document parsed;
    buffer = std::move(bytes);  // the document points into it
    // Everything kept, so that both modes see the same texts; UTF-8 unless
    // a byte order mark says otherwise, as the streaming reader reads it.
    if (!parse_xml_inplace(parsed, buffer, true, utf16 ? pugi::encoding_auto : pugi::encoding_utf8)) {
        // Parsing in place changed the text: read it again for the place.
        parse_xml(book->path, part, book->pkg->read(*book->pkg->find(part)), true);
        throw Error(book->path + ": " + part + " is not well-formed XML");
    }
    load_dom(parsed.document_element());
    if (keep) {
        doc = std::move(parsed);
        if (!tail.empty()) {
            tail_mark = child(doc.document_element(), "sheetData").append_child(pugi::node_comment);
            tail_mark.set_value(kTailMark);
        }
    } else {
        parsed.reset();
        std::string().swap(buffer);
    }
}

void Sheet::Impl::load_dom(const pugi::xml_node& root) {
    const bool keep = book->mode == Mode::Formulas;
    for (pugi::xml_node col : child(root, "cols").children()) {
        if (col.type() != pugi::node_element || local_name(col) != "col") continue;
        const std::string_view style = col.attribute("style").value();
        add_cols(col.attribute("min").value(), col.attribute("max").value(), col.attribute("style") ? &style : nullptr);
    }
    int prev_row = 0;
    std::size_t prev_cells = 0;
    for (pugi::xml_node rn : child(root, "sheetData").children()) {
        if (rn.type() != pugi::node_element || local_name(rn) != "row") continue;
        RowRec row;
        if (pugi::xml_attribute ra = rn.attribute("r")) {
            row.row = row_number(ra.value());
        } else {
            const char* first = first_cell_ref(rn);
            const std::string_view ref = first ? first : "";
            row.row = implied_row(prev_row, first ? &ref : nullptr);
        }
        prev_row = row.row;
        row.hidden = truthy(rn.attribute("hidden").value());
        if (truthy(rn.attribute("customFormat").value()) && rn.attribute("s"))
            row.style = row_style(rn.attribute("s").value(), row.row);
        if (keep) row.node = rn;
        row.cells.reserve(prev_cells);
        int prev_col = 0;
        for (pugi::xml_node c : rn.children()) {
            if (c.type() != pugi::node_element || local_name(c) != "c") continue;
            CellRec cell;
            const pugi::xml_attribute ra = c.attribute("r"), sa = c.attribute("s");
            const std::string_view ref = ra.value();
            cell.col = cell_column(ra ? &ref : nullptr, row.row, prev_col);
            prev_col = cell.col;
            if (sa) cell.style = style_index(sa.value(), row.row, cell.col);
            DomCell parts;
            read_cell(c, parts);
            cell.value = cell_value(parts.parts, row.row, cell.col, cell.style);
            if (keep) cell.node = c;
            row.cells.push_back(std::move(cell));
        }
        prev_cells = row.cells.size();
        rows.push_back(std::move(row));
    }
    finish_rows();
}

namespace {

bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The number in the r attribute of a start tag, or 0.
long row_number_of(std::string_view tag) {
    for (std::size_t i = 1; i + 3 < tag.size(); ++i) {
        if (tag[i] != 'r' || !xml_space(tag[i - 1])) continue;
        std::size_t j = i + 1;
        while (j < tag.size() && xml_space(tag[j])) ++j;
        if (j >= tag.size() || tag[j] != '=') continue;
        ++j;
        while (j < tag.size() && xml_space(tag[j])) ++j;
        if (j >= tag.size() || (tag[j] != '"' && tag[j] != '\'')) return 0;
        const char q = tag[j];
        const std::size_t end = tag.find(q, j + 1);
        if (end == std::string_view::npos) return 0;
        long r = 0;
        return whole_number(tag.substr(j + 1, end - j - 1), 1, kMaxRow, r) ? r : 0;
    }
    return 0;
}

}  // namespace

bool Sheet::Impl::split_tail(std::string& bytes) {
    const long limit = book->row_limit;
    // Text that could hide markup from a plain search, or the mark itself.
    if (bytes.find("<![CDATA[") != std::string::npos || bytes.find(kTailMark) != std::string::npos) return false;
    std::size_t open = 0;
    std::string pre;
    for (std::size_t at = bytes.find("sheetData"); at != std::string::npos; at = bytes.find("sheetData", at + 1)) {
        std::size_t lt = at;
        while (lt > 0 && bytes[lt - 1] != '<' && bytes[lt - 1] != '>' && !xml_space(bytes[lt - 1])) --lt;
        if (lt == 0 || bytes[lt - 1] != '<') continue;
        pre = bytes.substr(lt, at - lt);
        if (!pre.empty() && pre.back() != ':') continue;
        open = at + 9;
        break;
    }
    if (open == 0) return false;
    const std::size_t open_end = bytes.find('>', open);
    if (open_end == std::string::npos || bytes[open_end - 1] == '/') return false;
    const std::size_t close = bytes.find("</" + pre + "sheetData", open_end);
    if (close == std::string::npos) return false;
    const std::string row_tag = "<" + pre + "row";
    std::size_t split = std::string::npos;
    int last = 0;
    for (std::size_t at = bytes.find(row_tag, open_end); at != std::string::npos && at < close;
         at = bytes.find(row_tag, at + row_tag.size())) {
        const char next = at + row_tag.size() < bytes.size() ? bytes[at + row_tag.size()] : '\0';
        if (!xml_space(next) && next != '>' && next != '/') continue;  // <rowBreaks> and the like
        const std::size_t end = bytes.find('>', at);
        const long r = row_number_of(std::string_view(bytes).substr(at, end - at));
        if (r == 0) return false;  // a row without its number: parse it all
        if (r > limit) {
            if (split == std::string::npos) split = at;
            last = std::max(last, static_cast<int>(r));
        } else if (split != std::string::npos) {
            return false;  // rows out of order
        }
    }
    if (split == std::string::npos) return false;
    const std::string_view rest(bytes.data() + split, close - split);
    if (rest.find("\"shared\"") != std::string_view::npos || rest.find("'shared'") != std::string_view::npos) return false;
    tail.assign(rest);
    last_dropped_row = last;
    bytes.erase(split, close - split);
    return true;
}

std::string Sheet::Impl::serialize() const {
    std::string xml = save_xml(doc);
    if (tail.empty()) return xml;
    const std::string mark = std::string("<!--") + kTailMark + "-->";
    const std::size_t at = xml.rfind(mark);
    if (at == std::string::npos) throw Error(book->path + ": sheet '" + name + "' lost its rows past the row limit");
    xml.replace(at, mark.size(), tail);
    return xml;
}

void Sheet::Impl::reindex() {
    row_pos.assign(rows.empty() ? 1 : static_cast<std::size_t>(rows.back().row) + 1, -1);
    for (std::size_t i = 0; i < rows.size(); ++i)
        row_pos[static_cast<std::size_t>(rows[i].row)] = static_cast<int>(i);
}

RowRec* Sheet::Impl::find_row(int row) {
    if (row < 1 || static_cast<std::size_t>(row) >= row_pos.size()) return nullptr;
    const int p = row_pos[static_cast<std::size_t>(row)];
    return p < 0 ? nullptr : &rows[static_cast<std::size_t>(p)];
}

CellRec* Sheet::Impl::find(int row, int col) {
    RowRec* r = find_row(row);
    if (!r || col < 1) return nullptr;
    auto& cells = r->cells;
    const auto guess = static_cast<std::size_t>(col - 1);
    if (guess < cells.size() && cells[guess].col == col) return &cells[guess];
    auto it = std::lower_bound(cells.begin(), cells.end(), col, [](const CellRec& c, int v) { return c.col < v; });
    return it != cells.end() && it->col == col ? &*it : nullptr;
}

int Sheet::Impl::style_at(int row, int col) {
    if (const CellRec* c = find(row, col)) return c->style;
    if (const RowRec* r = find_row(row); r && r->style >= 0) return r->style;
    for (const auto& c : cols)
        if (col >= c.min && col <= c.max) return c.style;
    return 0;
}

// --- Sheet ------------------------------------------------------------------

Sheet::Sheet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Sheet::~Sheet() = default;

const std::string& Sheet::name() const { return impl_->name; }

CellValue Sheet::value(int row, int col) const {
    if (const CellRec* c = impl_->find(row, col)) return c->value;
    return {};
}

bool Sheet::row_hidden(int row) const {
    const RowRec* r = impl_->find_row(row);
    return r && r->hidden;
}

int Sheet::last_row() const {
    return std::max(impl_->rows.empty() ? 0 : impl_->rows.back().row, impl_->last_dropped_row);
}

std::string Sheet::fill_color(int row, int col) const {
    const Styles& st = impl_->book->styles;
    const int s = impl_->style_at(row, col);
    const Xf& xf = st.xfs[static_cast<std::size_t>(s)];
    if (xf.fill == 0) return "00000000";
    if (static_cast<std::size_t>(xf.fill) >= st.fills.size())
        throw Error(impl_->where(row, col) + ": fill index " + std::to_string(xf.fill) +
                    " is out of range (the workbook has " + std::to_string(st.fills.size()) + " fills)");
    const Fill& f = st.fills[static_cast<std::size_t>(xf.fill)];
    if (f.pattern.empty() || f.pattern == "none") return "00000000";
    return resolve_color(st, f.fg);
}

void Sheet::write(int row, int col, const CellValue& value) {
    Impl& s = *impl_;
    Workbook::Impl& b = *s.book;
    if (b.mode != Mode::Formulas)
        throw Error(b.path + ": cannot write into sheet '" + s.name +
                    "': the workbook was opened for cached values");
    if (row < 1 || row > kMaxRow || col < 1 || col > kMaxCol)
        throw Error(b.path + ": sheet '" + s.name + "': cannot write row " + std::to_string(row) + " column " +
                    std::to_string(col) + ": beyond XFD1048576");
    if (!s.tail.empty() && row > b.row_limit)
        throw Error(b.path + ": sheet '" + s.name + "': cannot write row " + std::to_string(row) +
                    ": the workbook was opened for rows 1 to " + std::to_string(b.row_limit));
    if (const double* d = std::get_if<double>(&value); d && !std::isfinite(*d))
        throw Error(s.where(row, col) + ": cannot write a number that is not finite");
    if (std::holds_alternative<DateTime>(value) || std::holds_alternative<TimeOfDay>(value)) {
        const double serial = value_to_serial(value, b.date1904);
        if (!(serial >= 0)) throw Error(s.where(row, col) + ": cannot write a date before the workbook's epoch");
    }
    CellRec& cell = s.ensure_cell(row, col);
    pugi::xml_node c = cell.node;

    if (pugi::xml_node f = child(c, "f")) {
        if (std::string_view(f.attribute("t").value()) == "shared") s.release_shared(f, row, col);
        c.remove_child(f);
        b.formula_removed = true;
    }
    if (std::string_view(c.attribute("t").value()) == "s" && !trim_view(child(c, "v").text().get()).empty())
        b.sst_count_delta -= 1;
    while (pugi::xml_node v = child(c, "v")) c.remove_child(v);
    while (pugi::xml_node is = child(c, "is")) c.remove_child(is);
    c.remove_attribute("t");
    c.remove_attribute("cm");
    c.remove_attribute("vm");

    auto add_v = [&](const std::string& text) {
        pugi::xml_node ext = child(c, "extLst");
        pugi::xml_node v = ext ? c.insert_child_before(child_name(c, "v").c_str(), ext)
                               : c.append_child(child_name(c, "v").c_str());
        v.text().set(text.c_str());
    };
    auto set_t = [&](const char* t) {
        // The type goes after the reference and the style.
        pugi::xml_attribute after = c.attribute("s") ? c.attribute("s") : c.attribute("r");
        pugi::xml_attribute a = after ? c.insert_attribute_after("t", after) : c.prepend_attribute("t");
        a.set_value(t);
    };
    auto number_text = [](double x) {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, x);
        return std::string(buf, r.ptr);
    };

    CellValue stored = value;
    if (const auto* text = std::get_if<std::string>(&value)) {
        if (text->empty()) {
            stored = std::monostate{};
        } else {
            set_t("s");
            add_v(std::to_string(b.add_shared_string(*text)));
            b.sst_count_delta += 1;
        }
    } else if (const auto* n = std::get_if<std::int64_t>(&value)) {
        add_v(std::to_string(*n));
    } else if (const auto* d = std::get_if<double>(&value)) {
        add_v(number_text(*d));
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        set_t("b");
        add_v(*flag ? "1" : "0");
    } else if (!is_absent(value)) {
        add_v(number_text(value_to_serial(value, b.date1904)));
    }
    cell.value = std::move(stored);
    s.changed = true;
    b.any_write = true;
}

// --- writing helpers --------------------------------------------------------

CellRec& Sheet::Impl::ensure_cell(int row, int col) {
    RowRec* r = find_row(row);
    if (!r) {
        pugi::xml_node data = child(doc.document_element(), "sheetData");
        if (!data) throw Error(book->path + ": sheet '" + name + "' has no sheetData to write into");
        auto it = std::lower_bound(rows.begin(), rows.end(), row, [](const RowRec& x, int v) { return x.row < v; });
        pugi::xml_node node = it != rows.end() ? data.insert_child_before(child_name(data, "row").c_str(), it->node)
                              : tail_mark     ? data.insert_child_before(child_name(data, "row").c_str(), tail_mark)
                                              : data.append_child(child_name(data, "row").c_str());
        node.append_attribute("r").set_value(std::to_string(row).c_str());
        RowRec rec;
        rec.row = row;
        rec.node = node;
        it = rows.insert(it, std::move(rec));
        reindex();
        r = &*it;
    }
    if (CellRec* c = find(row, col)) return *c;
    int style = r->style >= 0 ? r->style : 0;
    if (r->style < 0)
        for (const auto& cs : cols)
            if (col >= cs.min && col <= cs.max) {
                style = cs.style;
                break;
            }
    auto it = std::lower_bound(r->cells.begin(), r->cells.end(), col,
                               [](const CellRec& x, int v) { return x.col < v; });
    // New cells go in column order among the row's cell elements.
    pugi::xml_node before = it != r->cells.end() ? it->node : pugi::xml_node();
    if (!before) {
        for (pugi::xml_node n = r->node.first_child(); n; n = n.next_sibling())
            if (n.type() == pugi::node_element && local_name(n) == "extLst") before = n;
    }
    pugi::xml_node node = before ? r->node.insert_child_before(child_name(r->node, "c").c_str(), before)
                                 : r->node.append_child(child_name(r->node, "c").c_str());
    node.append_attribute("r").set_value(ref_name(row, col).c_str());
    if (style != 0) node.append_attribute("s").set_value(std::to_string(style).c_str());
    CellRec rec;
    rec.col = col;
    rec.style = style;
    rec.node = node;
    it = r->cells.insert(it, std::move(rec));
    widen(row, col, *r);
    return *it;
}

void Sheet::Impl::widen(int row, int col, RowRec& r) {
    if (pugi::xml_attribute sp = r.node.attribute("spans")) {
        long a = 0, z = 0;
        const std::string_view v = sp.value();
        const auto colon = v.find(':');
        if (colon != std::string_view::npos && whole_number(v.substr(0, colon), 1, kMaxCol, a) &&
            whole_number(v.substr(colon + 1), a, kMaxCol, z) && (col < a || col > z))
            sp.set_value(
                (std::to_string(std::min<long>(a, col)) + ":" + std::to_string(std::max<long>(z, col))).c_str());
    }
    pugi::xml_node dim = child(doc.document_element(), "dimension");
    if (!dim) return;
    pugi::xml_attribute ref = dim.attribute("ref");
    const std::string v = ref.value();
    const auto colon = v.find(':');
    CellRef a, z;
    if (!parse_ref(v.substr(0, colon), a)) return;
    if (colon == std::string::npos) z = a;
    else if (!parse_ref(v.substr(colon + 1), z)) return;
    const CellRef na{std::min(a.row, row), std::min(a.col, col)};
    const CellRef nz{std::max(z.row, row), std::max(z.col, col)};
    if (na.row == a.row && na.col == a.col && nz.row == z.row && nz.col == z.col) return;
    ref.set_value((ref_name(na.row, na.col) + ":" + ref_name(nz.row, nz.col)).c_str());
}

void Sheet::Impl::release_shared(const pugi::xml_node& f, int row, int col) {
    long si = 0;
    if (!whole_number(f.attribute("si").value(), 0, 1L << 30, si)) return;
    auto it = shared.find(static_cast<int>(si));
    if (it == shared.end()) return;
    SharedGroup& g = it->second;
    auto& m = g.members;
    m.erase(std::remove_if(m.begin(), m.end(), [&](const CellRef& x) { return x.row == row && x.col == col; }),
            m.end());
    if (!(g.has_anchor && g.row == row && g.col == col)) return;
    // The anchor goes: every other cell of the group gets its own formula.
    for (const CellRef& x : m) {
        CellRec* cell = find(x.row, x.col);
        if (!cell) continue;
        pugi::xml_node xf = child(cell->node, "f");
        if (!xf || std::string_view(xf.attribute("t").value()) != "shared") continue;
        xf.remove_attribute("t");
        xf.remove_attribute("si");
        xf.remove_attribute("ref");
        xf.text().set(shift_formula(g.text, x.row - g.row, x.col - g.col).c_str());
    }
    shared.erase(it);
}

}  // namespace wb
