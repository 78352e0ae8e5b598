// Small text helpers the input readers share: white space as Unicode knows
// it, column letters, and how a cell value is quoted in a message.
// Private to the inputs folder.
#pragma once

#include <exception>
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

// Column letters of a 1-based column number: 1 -> A, 27 -> AA.
std::string column_letters(int col);

// A value as a message quotes it, with its kind: the text "abc", the number
// 12, an empty cell, ...
std::string describe_value(const wb::CellValue& v);

// Rethrows a configuration message about a key of a plan layout with the
// layout's place added ("the key "col_show" of the plan layout used for TV
// tv1 ...").
[[noreturn]] void rethrow_for_layout(const std::exception& e, const std::string& tv);

}  // namespace sp
