#include "inputs/text.h"

#include "base/base.h"

namespace sp {

namespace {

// Decodes the UTF-8 code point that starts at s[i]; sets `len` to its length
// (1 for a stray byte, which is then returned as is).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    auto low = [&](std::size_t k) { return char32_t(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    if (b < 0x80) {
        len = 1;
        return b;
    }
    if ((b & 0xE0) == 0xC0 && cont(1)) {
        len = 2;
        return (char32_t(b & 0x1F) << 6) | low(1);
    }
    if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) {
        len = 3;
        return (char32_t(b & 0x0F) << 12) | (low(1) << 6) | low(2);
    }
    if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
        len = 4;
        return (char32_t(b & 0x07) << 18) | (low(1) << 12) | (low(2) << 6) | low(3);
    }
    len = 1;
    return b;
}

}  // namespace

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view strip_space(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        std::size_t len = 1;
        if (!is_unicode_space(decode_at(s, b, len))) break;
        b += len;
    }
    std::size_t e = s.size();
    while (e > b) {
        std::size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t len = 1;
        const char32_t c = decode_at(s, start, len);
        if (start + len != e || !is_unicode_space(c)) break;
        e = start;
    }
    return s.substr(b, e - b);
}

std::string describe_value(const wb::CellValue& v) {
    if (wb::is_absent(v)) return "an empty cell";
    if (wb::is_text(v)) return "the text \"" + render(v) + "\"";
    if (wb::is_number(v)) return "the number " + render(v);
    if (std::holds_alternative<bool>(v)) return "the boolean " + render(v);
    if (std::holds_alternative<wb::DateTime>(v)) return "the date-time " + render(v);
    return "the time of day " + render(v);
}

std::string layout_context(const std::string& tv) { return "of the plan layout used for TV " + tv; }

}  // namespace sp
