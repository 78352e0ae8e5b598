#include "workbook/scan.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace wb::detail {

namespace {

// Character classes: 1 may start a name, 2 may continue one.
struct NameTable {
    unsigned char t[256] = {};
    constexpr NameTable() {
        for (int c = 0; c < 256; ++c) {
            const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
            const bool more = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
            t[c] = static_cast<unsigned char>((start ? 1 : 0) | (more ? 2 : 0));
        }
    }
};
constexpr NameTable kNames;
inline bool name_start(unsigned char c) { return kNames.t[c] & 1; }
inline bool name_char(unsigned char c) { return kNames.t[c] & 2; }
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where `what` first starts in [from, to), or `to`.
const char* find_in(const char* from, const char* to, std::string_view what) {
    return std::search(from, to, what.data(), what.data() + what.size());
}

void append_utf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the entity reference at s (starting with '&'), 0 when invalid;
// its code point in cp.
std::size_t entity(std::string_view s, unsigned long& cp) {
    const auto semi = s.find(';');
    if (semi == std::string_view::npos || semi < 2 || semi > 12) return 0;
    const std::string_view body = s.substr(1, semi - 1);
    if (body == "lt") cp = '<';
    else if (body == "gt") cp = '>';
    else if (body == "amp") cp = '&';
    else if (body == "quot") cp = '"';
    else if (body == "apos") cp = '\'';
    else if (body[0] == '#') {
        const bool hex = body.size() > 1 && body[1] == 'x';
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return 0;
        cp = 0;
        for (char c : digits) {
            int v;
            if (c >= '0' && c <= '9') v = c - '0';
            else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
            else return 0;
            cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(v);
            if (cp > 0x10FFFF) return 0;
        }
        if (cp == 0) return 0;
    } else {
        return 0;
    }
    return semi + 1;
}

}  // namespace

void XmlScan::fail(const char* at, const char* what) const {
    throw ScanError{static_cast<std::size_t>(at - begin_), what};
}

void XmlScan::skip_ws() {
    while (p_ < end_ && is_ws(*p_)) ++p_;
}

std::string_view XmlScan::read_name() {
    const char* s = p_;
    if (p_ >= end_ || !name_start(static_cast<unsigned char>(*p_))) fail(p_, "a name was expected");
    while (p_ < end_ && name_char(static_cast<unsigned char>(*p_))) ++p_;
    return {s, static_cast<std::size_t>(p_ - s)};
}

void XmlScan::check_text(std::string_view raw, const char* at) const {
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') continue;
        unsigned long cp = 0;
        if (!entity(raw.substr(i), cp)) fail(at + i, "an invalid entity reference");
    }
}

void XmlScan::decode(std::string_view raw, std::string& out) const {
    std::size_t i = 0;
    while (i < raw.size()) {
        const auto amp = raw.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(i));
            break;
        }
        out.append(raw.substr(i, amp - i));
        unsigned long cp = 0;
        const std::size_t n = entity(raw.substr(amp), cp);
        append_utf8(out, cp);
        i = amp + (n ? n : 1);
    }
}

XmlScan::Kind XmlScan::next() {
    if (!values_.empty()) values_.clear();
    if (p_ == begin_) {
        // No XML text holds a NUL character.
        if (const void* nul = std::memchr(begin_, 0, static_cast<std::size_t>(end_ - begin_)))
            fail(static_cast<const char*>(nul), "a NUL character");
    }
    if (pending_end_) {
        pending_end_ = false;
        name_ = stack_.back();
        stack_.pop_back();
        return End;
    }
    for (;;) {
        if (p_ >= end_) {
            if (!stack_.empty()) fail(p_, "the document ends inside an element");
            if (!seen_root_) fail(p_, "no root element");
            return Eof;
        }
        if (*p_ != '<') {
            const char* s = p_;
            bool amp = false;
            while (p_ < end_ && *p_ != '<') {
                amp = amp || *p_ == '&';
                ++p_;
            }
            const std::string_view raw(s, static_cast<std::size_t>(p_ - s));
            if (stack_.empty()) {
                for (char c : raw)
                    if (!is_ws(c)) fail(s, "text outside the root element");
                continue;
            }
            if (amp) check_text(raw, s);
            text_ = raw;
            cdata_ = false;
            return Text;
        }
        const char* s = p_;
        if (end_ - p_ >= 4 && std::memcmp(p_, "<!--", 4) == 0) {
            const char* e = find_in(p_ + 4, end_, "-->");
            if (e == end_) fail(s, "an unterminated comment");
            p_ = e + 3;
            continue;
        }
        if (end_ - p_ >= 9 && std::memcmp(p_, "<![CDATA[", 9) == 0) {
            const char* e = find_in(p_ + 9, end_, "]]>");
            if (e == end_) fail(s, "an unterminated CDATA section");
            if (stack_.empty()) fail(s, "CDATA outside the root element");
            text_ = std::string_view(p_ + 9, static_cast<std::size_t>(e - p_ - 9));
            p_ = e + 3;
            cdata_ = true;
            return Text;
        }
        if (end_ - p_ >= 2 && p_[1] == '?') {
            skip_instruction();
            continue;
        }
        if (end_ - p_ >= 9 && std::memcmp(p_, "<!DOCTYPE", 9) == 0 && stack_.empty()) {
            // Up to its '>': quoted literals and the internal subset in
            // brackets may hold '>' (and the subset its own declarations);
            // a '<' anywhere else is no document type declaration.
            const char* q = p_ + 9;
            int depth = 0;
            for (;; ++q) {
                if (q >= end_) fail(s, "an unterminated declaration");
                if (*q == '"' || *q == '\'') {
                    const char* e = static_cast<const char*>(std::memchr(q + 1, *q, static_cast<std::size_t>(end_ - q - 1)));
                    if (!e) fail(s, "an unterminated declaration");
                    q = e;
                } else if (*q == '[') {
                    ++depth;
                } else if (*q == ']' && depth > 0) {
                    --depth;
                } else if (*q == '<' && depth == 0) {
                    fail(q, "a malformed document type declaration");
                } else if (*q == '>' && depth == 0) {
                    break;
                }
            }
            p_ = q + 1;
            continue;
        }
        if (end_ - p_ >= 2 && p_[1] == '!') fail(s, "an unknown declaration");
        ++p_;
        if (p_ < end_ && *p_ == '/') {
            ++p_;
            name_ = read_name();
            skip_ws();
            if (p_ >= end_ || *p_ != '>') fail(p_, "'>' was expected");
            ++p_;
            if (stack_.empty() || stack_.back() != name_) fail(s, "an end tag that does not match its start tag");
            stack_.pop_back();
            return End;
        }
        if (stack_.empty() && seen_root_) fail(s, "a second root element");
        name_ = read_name();
        pending_end_ = read_attrs('/');
        seen_root_ = true;
        stack_.push_back(name_);
        return Start;
    }
}

// The attributes of a tag up to its end: '>', or `close` and '>'; true when
// the tag ends with `close`.
bool XmlScan::read_attrs(char close) {
    attrs_.clear();
    for (;;) {
        const char* before = p_;
        skip_ws();
        if (p_ >= end_) fail(p_, "the document ends inside a tag");
        if (*p_ == '>' && close == '/') {
            ++p_;
            return false;
        }
        if (*p_ == close) {
            if (p_ + 1 >= end_ || p_[1] != '>') fail(p_, "'>' was expected");
            p_ += 2;
            return true;
        }
        if (before == p_) fail(p_, "white space was expected before an attribute");
        Attr a;
        a.name = read_name();
        skip_ws();
        if (p_ >= end_ || *p_ != '=') fail(p_, "'=' was expected");
        ++p_;
        skip_ws();
        if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) fail(p_, "a quoted attribute value was expected");
        const char q = *p_++;
        const char* vs = p_;
        bool amp = false;
        while (p_ < end_ && *p_ != q) {
            if (*p_ == '<') fail(p_, "'<' inside an attribute value");
            amp = amp || *p_ == '&';
            ++p_;
        }
        if (p_ >= end_) fail(vs, "an unterminated attribute value");
        a.raw = std::string_view(vs, static_cast<std::size_t>(p_ - vs));
        a.has_entity = amp;
        if (amp) check_text(a.raw, vs);
        ++p_;
        for (const Attr& o : attrs_)
            if (o.name.size() == a.name.size() && o.name == a.name) fail(vs, "a duplicate attribute");
        attrs_.push_back(a);
    }
}

// A processing instruction at p_: a target name, then text up to "?>"; the
// XML declaration, only before the root, has attributes.
void XmlScan::skip_instruction() {
    const char* s = p_;
    p_ += 2;
    const std::string_view target = read_name();
    if (target == "xml") {
        if (!stack_.empty()) fail(s, "an XML declaration inside an element");
        read_attrs('?');
        return;
    }
    if (end_ - p_ >= 2 && p_[0] == '?' && p_[1] == '>') {
        p_ += 2;
        return;
    }
    if (p_ >= end_ || !is_ws(*p_)) fail(p_, "white space was expected after the instruction's name");
    const char* e = find_in(p_, end_, "?>");
    if (e == end_) fail(s, "an unterminated processing instruction");
    p_ = e + 2;
}

}  // namespace wb::detail
