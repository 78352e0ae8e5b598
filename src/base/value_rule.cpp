// The value rule: one plain text form for every kind of value.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/base.h"

namespace sp {

namespace {

std::string two(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

std::string clock_text(std::int64_t micros) {
    const std::int64_t secs = micros / 1'000'000;
    const std::int64_t frac = micros % 1'000'000;
    std::string s = two(static_cast<int>(secs / 3600)) + ":" + two(static_cast<int>(secs / 60 % 60)) + ":" +
                    two(static_cast<int>(secs % 60));
    if (frac != 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(frac));
        s += buf;
    }
    return s;
}

}  // namespace

std::string render(const wb::Date& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

std::string render(const wb::DateTime& d) { return render(d.date) + " " + clock_text(d.micros); }

std::string render(const wb::TimeOfDay& t) { return clock_text(t.micros); }

std::string render(std::int64_t n) { return std::to_string(n); }

std::string render(bool b) { return b ? "True" : "False"; }

// The shortest decimal text that reads back to the same double; positional
// for 1e-4 <= |x| < 1e16 (always with a digit after the point), exponent
// form otherwise (1e-05, 1.5e-07, 1e+16).
std::string render(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    if (x == 0.0) return std::signbit(x) ? "-0.0" : "0.0";

    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string sci(buf, res.ptr);  // e.g. "-1.2345e+02"
    std::string sign;
    if (sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    const auto epos = sci.find('e');
    std::string digits = sci.substr(0, epos);
    const int exp = std::stoi(sci.substr(epos + 1));
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());

    if (exp >= -4 && exp < 16) {
        std::string out;
        if (exp < 0) {
            out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
        } else if (static_cast<int>(digits.size()) <= exp + 1) {
            out = digits + std::string(static_cast<std::size_t>(exp + 1) - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, static_cast<std::size_t>(exp + 1)) + "." +
                  digits.substr(static_cast<std::size_t>(exp + 1));
        }
        return sign + out;
    }
    std::string mant = digits.size() > 1 ? digits.substr(0, 1) + "." + digits.substr(1) : digits;
    char ebuf[16];
    std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    return sign + mant + ebuf;
}

std::string render(const wb::CellValue& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return "None";
            else
                return render(x);
        },
        v);
}

}  // namespace sp
