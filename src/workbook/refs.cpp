// A1 cell references and the shifting of formulas copied to another cell.
#include <cctype>

#include "workbook/internal.h"

namespace wb::detail {

bool parse_ref(std::string_view s, CellRef& out) {
    std::size_t i = 0;
    long col = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A' + 1;
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 1;
        else break;
        col = col * 26 + v;
        if (col > kMaxCol) return false;
    }
    if (i == 0 || i == s.size()) return false;
    long row = 0;
    const std::size_t digits = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        row = row * 10 + (s[i] - '0');
        if (row > kMaxRow) return false;
        ++i;
    }
    if (i != s.size() || i == digits || row < 1) return false;
    out.row = static_cast<int>(row);
    out.col = static_cast<int>(col);
    return true;
}

std::string col_name(int col) {
    std::string s;
    while (col > 0) {
        const int r = (col - 1) % 26;
        s.insert(s.begin(), static_cast<char>('A' + r));
        col = (col - 1) / 26;
    }
    return s;
}

std::string ref_name(int row, int col) { return col_name(col) + std::to_string(row); }

namespace {

bool token_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '.' || c == '$' || c == '\\' || u >= 0x80;
}

// One part of a reference: "$B", "7", "$B$7" ...
struct Part {
    bool col_abs = false, row_abs = false;
    long col = 0, row = 0;  // 0 when the part is absent
};

// Parses a whole token as a cell ("$A$1"), a column ("$A") or a row ("$1").
bool parse_part(std::string_view t, Part& p) {
    std::size_t i = 0;
    if (i < t.size() && t[i] == '$') {
        p.col_abs = true;
        ++i;
    }
    const std::size_t cs = i;
    while (i < t.size() && std::isalpha(static_cast<unsigned char>(t[i])) && i - cs < 3) {
        p.col = p.col * 26 + (std::toupper(static_cast<unsigned char>(t[i])) - 'A' + 1);
        ++i;
    }
    if (i == cs) {
        // A row alone: "$"? digits.
        p.row_abs = p.col_abs;
        p.col_abs = false;
        const std::size_t rs = i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && i - rs < 7) {
            p.row = p.row * 10 + (t[i] - '0');
            ++i;
        }
        return i == t.size() && i > rs && p.row >= 1 && p.row <= kMaxRow;
    }
    if (p.col > kMaxCol) return false;
    if (i < t.size() && t[i] == '$') {
        p.row_abs = true;
        ++i;
    }
    const std::size_t rs = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && i - rs < 7) {
        p.row = p.row * 10 + (t[i] - '0');
        ++i;
    }
    if (i != t.size()) return false;
    if (i == rs) return !p.row_abs;  // a column alone
    return p.row >= 1 && p.row <= kMaxRow;
}

// The shifted text of a part, or empty when it falls off the sheet.
std::string shift_part(const Part& p, int drow, int dcol) {
    std::string s;
    if (p.col) {
        const long c = p.col_abs ? p.col : p.col + dcol;
        if (c < 1 || c > kMaxCol) return {};
        if (p.col_abs) s += '$';
        s += col_name(static_cast<int>(c));
    }
    if (p.row) {
        const long r = p.row_abs ? p.row : p.row + drow;
        if (r < 1 || r > kMaxRow) return {};
        if (p.row_abs) s += '$';
        s += std::to_string(r);
    }
    return s;
}

// The end of a string literal or a quoted sheet name at i, doubled quotes
// inside.
std::size_t past_quoted(std::string_view f, std::size_t i) {
    const char q = f[i++];
    while (i < f.size()) {
        if (f[i] != q) {
            ++i;
        } else if (i + 1 < f.size() && f[i + 1] == q) {
            i += 2;
        } else {
            return i + 1;
        }
    }
    return i;
}

// The end of the bracketed text at i: structured references and external
// book numbers stay as written.
std::size_t past_brackets(std::string_view f, std::size_t i) {
    int depth = 0;
    while (i < f.size()) {
        if (f[i] == '[') ++depth;
        if (f[i] == ']' && --depth == 0) return i + 1;
        ++i;
    }
    return i;
}

}  // namespace

std::string shift_formula(std::string_view f, int drow, int dcol) {
    std::string out;
    out.reserve(f.size() + 8);
    std::size_t i = 0;
    while (i < f.size()) {
        const char c = f[i];
        if (c == '"' || c == '\'' || c == '[') {
            const std::size_t start = i;
            i = c == '[' ? past_brackets(f, i) : past_quoted(f, i);
            out.append(f.substr(start, i - start));
            continue;
        }
        if (!token_char(c)) {
            out += c;
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < f.size() && token_char(f[j])) ++j;
        const std::string_view tok = f.substr(i, j - i);
        const char next = j < f.size() ? f[j] : '\0';
        Part a;
        const bool is_part = next != '(' && next != '[' && next != '!' && parse_part(tok, a);
        if (!is_part) {
            out.append(tok);
            i = j;
            continue;
        }
        // A range "A1:B2", "A:B" or "1:2" is taken as a whole when both ends
        // are of the same shape.
        Part b;
        std::size_t k = j;
        bool range = false;
        if (next == ':') {
            std::size_t m = j + 1;
            while (m < f.size() && token_char(f[m])) ++m;
            const char after = m < f.size() ? f[m] : '\0';
            if (m > j + 1 && after != '(' && after != '[' && after != '!' && parse_part(f.substr(j + 1, m - j - 1), b) &&
                (a.col != 0) == (b.col != 0) && (a.row != 0) == (b.row != 0)) {
                range = true;
                k = m;
            }
        }
        const bool whole = a.col != 0 && a.row != 0;
        if (!range && !whole) {
            // A bare column or row is a name or a number, not a reference.
            out.append(tok);
            i = j;
            continue;
        }
        const std::string sa = shift_part(a, drow, dcol);
        const std::string sb = range ? shift_part(b, drow, dcol) : std::string("x");
        if (sa.empty() || sb.empty()) {
            out += "#REF!";
        } else {
            out += sa;
            if (range) out += ":" + sb;
        }
        i = k;
    }
    return out;
}

}  // namespace wb::detail
