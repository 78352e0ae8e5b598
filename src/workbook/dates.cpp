// Date serial numbers of both date systems, and ISO 8601 date cells.
//
// The 1900 system counts 1900-02-29, a day that never was: serial 60. It is
// read as 1900-02-28, the day it follows; serials 1 to 59 are 1900-01-01 to
// 1900-02-28, and from 61 on the count is the true one from 1899-12-30.
#include <charconv>
#include <cmath>

#include "workbook/internal.h"

namespace wb::detail {

namespace {
constexpr std::int64_t kMsPerDay = 86'400'000;
const std::int64_t kEpoch1900 = days_from_civil(Date{1899, 12, 30});
const std::int64_t kEpoch1904 = days_from_civil(Date{1904, 1, 1});
constexpr double kMaxSerial = 2958466.0;  // 10000-01-01
}  // namespace

std::optional<CellValue> serial_to_value(double serial, bool date1904) {
    if (!std::isfinite(serial) || serial < 0 || serial >= kMaxSerial) return std::nullopt;
    std::int64_t day = static_cast<std::int64_t>(std::floor(serial));
    std::int64_t ms = std::llround((serial - static_cast<double>(day)) * static_cast<double>(kMsPerDay));
    if (serial < 1.0) return CellValue(TimeOfDay{std::min(ms, kMsPerDay - 1) * 1000});
    if (ms >= kMsPerDay) {
        ++day;
        ms -= kMsPerDay;
    }
    Date d;
    if (date1904) {
        d = civil_from_days(kEpoch1904 + day);
    } else if (day >= 61) {
        d = civil_from_days(kEpoch1900 + day);
    } else if (day == 60) {
        d = Date{1900, 2, 28};
    } else {
        d = civil_from_days(kEpoch1900 + day + 1);
    }
    return CellValue(DateTime{d, ms * 1000});
}

double value_to_serial(const CellValue& v, bool date1904) {
    if (const auto* t = std::get_if<TimeOfDay>(&v)) return static_cast<double>(t->micros) / 86'400'000'000.0;
    const auto& dt = std::get<DateTime>(v);
    std::int64_t day;
    if (date1904) {
        day = days_from_civil(dt.date) - kEpoch1904;
    } else {
        day = days_from_civil(dt.date) - kEpoch1900;
        if (day < 61) --day;  // before the fictitious 1900-02-29
    }
    return static_cast<double>(day) + static_cast<double>(dt.micros) / 86'400'000'000.0;
}

namespace {

bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// "HH:MM[:SS[.ffffff]]" from pos to the end (a trailing "Z" allowed).
bool parse_time(std::string_view s, std::size_t pos, std::int64_t& micros) {
    int h = 0, m = 0, sec = 0;
    if (!digits(s, pos, 2, h) || pos + 2 >= s.size() || s[pos + 2] != ':' || !digits(s, pos + 3, 2, m)) return false;
    std::size_t i = pos + 5;
    std::int64_t frac = 0;
    if (i < s.size() && s[i] == ':') {
        if (!digits(s, i + 1, 2, sec)) return false;
        i += 3;
        if (i < s.size() && s[i] == '.') {
            ++i;
            std::int64_t scale = 100000;
            const std::size_t start = i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                frac += (s[i] - '0') * scale;
                scale /= 10;
                ++i;
            }
            if (i == start) return false;
        }
    }
    if (i < s.size() && s[i] == 'Z') ++i;
    if (i != s.size() || h > 23 || m > 59 || sec > 59) return false;
    micros = ((static_cast<std::int64_t>(h) * 60 + m) * 60 + sec) * 1'000'000 + frac;
    return true;
}

}  // namespace

std::optional<CellValue> parse_iso(std::string_view s) {
    if (s.size() >= 5 && s[2] == ':') {
        std::int64_t us = 0;
        if (!parse_time(s, 0, us)) return std::nullopt;
        return CellValue(TimeOfDay{us});
    }
    Date d;
    if (!digits(s, 0, 4, d.year) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, d.month) || s[7] != '-' ||
        !digits(s, 8, 2, d.day) || !valid_date(d))
        return std::nullopt;
    std::int64_t us = 0;
    if (s.size() > 10) {
        if (s[10] != 'T' && s[10] != ' ') return std::nullopt;
        if (!parse_time(s, 11, us)) return std::nullopt;
    }
    return CellValue(DateTime{d, us});
}

}  // namespace wb::detail
