// Small text helpers the input readers share: white space as Unicode knows
// it, and how a cell value and a plan layout are named in a message.
// Private to the inputs folder.
#pragma once

#include <string>
#include <string_view>

#include "workbook/value.h"

namespace sp {

// Unicode white space, as trimming knows it (tab, LF, VT, FF, CR, U+001C to
// U+001F, space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000).
bool is_unicode_space(char32_t c);

// The text without the Unicode white space around it.
std::string_view strip_space(std::string_view s);

// A value as a message quotes it, with its kind: the text "abc", the number
// 12, an empty cell, ...
std::string describe_value(const wb::CellValue& v);

// What a message says after a key of a plan layout: "of the plan layout
// used for TV tv1".
std::string layout_context(const std::string& tv);

}  // namespace sp
