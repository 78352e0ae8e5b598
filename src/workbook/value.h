// Cell values and calendar dates: the vocabulary every layer above the
// workbook speaks. A value keeps the kind the cell had (absent, text, whole
// number, floating-point number, boolean, date-time, time of day).
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <variant>

namespace wb {

// A proleptic Gregorian calendar date.
struct Date {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    friend auto operator<=>(const Date&, const Date&) = default;
};

// A date with a time of day, to the microsecond.
struct DateTime {
    Date date;
    std::int64_t micros = 0;  // microseconds since midnight, 0 .. 86'399'999'999
    friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

// A time of day without a date, to the microsecond.
struct TimeOfDay {
    std::int64_t micros = 0;  // microseconds since midnight
    friend auto operator<=>(const TimeOfDay&, const TimeOfDay&) = default;
};

// The kinds of a cell value, in this order.
using CellValue = std::variant<std::monostate,  // absent
                               std::string,     // text
                               std::int64_t,    // whole number
                               double,          // floating-point number
                               bool,            // boolean
                               DateTime,        // date-time
                               TimeOfDay>;      // time of day

inline bool is_absent(const CellValue& v) { return std::holds_alternative<std::monostate>(v); }
inline bool is_text(const CellValue& v) { return std::holds_alternative<std::string>(v); }
// A whole or floating-point number (booleans are not numbers here).
inline bool is_number(const CellValue& v) {
    return std::holds_alternative<std::int64_t>(v) || std::holds_alternative<double>(v);
}
// The number as a double; only meaningful when is_number(v).
double as_double(const CellValue& v);

// Equality as a planner means it: texts character for character, numbers by
// value whether whole or floating-point, absent only with absent.
bool same_value(const CellValue& a, const CellValue& b);

// --- calendar ---------------------------------------------------------------

// Days since 1970-01-01 (negative before).
std::int64_t days_from_civil(const Date& d);
Date civil_from_days(std::int64_t days);
inline Date add_days(const Date& d, std::int64_t n) { return civil_from_days(days_from_civil(d) + n); }
// b - a in days.
inline std::int64_t days_between(const Date& a, const Date& b) { return days_from_civil(b) - days_from_civil(a); }
// 1 = Monday .. 7 = Sunday.
int iso_weekday(const Date& d);
// ISO-8601 week number, 1..53.
int iso_week(const Date& d);
bool valid_date(const Date& d);

}  // namespace wb
