// The show reader: one ShowInfo per show row of a channel's plan sheet, and
// the parser of the air-time texts.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/base.h"
#include "inputs/inputs.h"
#include "inputs/text.h"

namespace sp {

namespace {

constexpr const char* kPlanFile = "plan.xlsx";

// --- text helpers -------------------------------------------------------------

std::string lower(std::string_view s) {
    bool ascii = true;
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (ascii) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A whole decimal number with an optional sign.
std::optional<std::int64_t> parse_whole(std::string_view s) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    if (!all_digits(s)) return std::nullopt;
    std::int64_t n = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return neg ? -n : n;
}

// A decimal number: sign, digits with an optional point and fraction, an
// optional exponent. No infinities, no NaN.
std::optional<double> parse_decimal(std::string_view s) {
    std::string_view body = s;
    bool neg = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        neg = body[0] == '-';
        body.remove_prefix(1);
    }
    std::size_t i = 0, digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        if (i >= body.size() || body[i] < '0' || body[i] > '9') return std::nullopt;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i;
    }
    if (i != body.size()) return std::nullopt;
    double x = 0;
    auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), x);
    if (ec != std::errc() || p != body.data() + body.size() || !std::isfinite(x)) return std::nullopt;
    return neg ? -x : x;
}

// Round to the nearest whole number, a tie going to the even neighbour.
double round_half_even(double x) {
    const double f = std::floor(x);
    const double diff = x - f;
    if (diff > 0.5) return f + 1;
    if (diff < 0.5) return f;
    return std::fmod(f, 2.0) == 0.0 ? f : f + 1;
}

// --- messages -------------------------------------------------------------------

InputPlace cell_place(const wb::Sheet& ws, int row, int col) { return cell_at(kPlanFile, ws.name(), row, col); }

// How a cell value is named after "found".
std::string found(const CellValue& v) {
    if (wb::is_absent(v)) return "an empty cell";
    if (wb::is_text(v)) return "\"" + render(v) + "\"";
    if (std::holds_alternative<wb::DateTime>(v)) return "the date-time " + render(v);
    if (std::holds_alternative<wb::TimeOfDay>(v)) return "the time of day " + render(v);
    if (std::holds_alternative<bool>(v)) return "the boolean " + render(v);
    return render(v);
}

struct CoefColumns {
    int cpp = 0;
    int target = 0;
    std::optional<int> k2, k3;
};

CoefColumns find_coef_columns(const wb::Sheet& ws, const std::string& tv, const PlanLayout& l) {
    CoefColumns c;
    if (!l.header_cpp) throw InputError("There is not cpp coef column for TV " + tv);
    const auto cpp = find_column_with_content(ws, *l.header_cpp);
    if (!cpp)
        throw InputError("There is not cpp coef column for TV " + tv + ", please set in the column named \"" +
                         render(*l.header_cpp) + "\" in the plan file.");
    c.cpp = *cpp;
    if (l.header_target) {
        const auto target = find_column_with_content(ws, *l.header_target);
        if (!target)
            throw InputError(std::string(kPlanFile) + ", sheet \"" + ws.name() +
                             "\": there is no target cpp coef column for TV " + tv + ": no cell in rows 1 to 1999, "
                             "columns 1 to 199 holds the header \"" + render(*l.header_target) +
                             "\" that config.json names in \"col_header_cpp_target_coef\".");
        c.target = *target;
    } else {
        c.target = c.cpp + 1;
    }
    if (l.header_k2) c.k2 = find_column_with_content(ws, *l.header_k2);
    if (l.header_k3) c.k3 = find_column_with_content(ws, *l.header_k3);
    return c;
}

// --- one show row -------------------------------------------------------------------

// What no_time gives as both times: the Unix epoch in local time.
CellValue epoch_placeholder() {
    const std::time_t zero = 0;
    std::tm tm{};
    localtime_r(&zero, &tm);
    wb::DateTime dt;
    dt.date = wb::Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
    dt.micros = (std::int64_t{tm.tm_hour} * 3600 + tm.tm_min * 60 + tm.tm_sec) * 1'000'000;
    return dt;
}

CellValue hours_value(const std::optional<double>& h) {
    if (!h) return std::monostate{};
    return *h;
}

struct Reader {
    const wb::Sheet& ws;
    const std::string& tv;
    const PlanLayout& l;
    const CoefColumns& cols;
    const BriefInfo& brief;
    int day_count;

    std::optional<double> parse_time(std::string_view text, int row, const std::string& show) const {
        try {
            return fixed_time_from_string(text);
        } catch (const InputError& e) {
            throw InputError(cell_place(ws, row, *l.col_time_int), "the air time of show \"" + show + "\" for TV " +
                             tv + " cannot be read: " + e.what() + ".");
        }
    }

    void read_times(ShowInfo& s, int row) const {
        if (l.no_time) {
            s.time_start = s.time_end = epoch_placeholder();
            return;
        }
        const std::string where = "config.json: the plan layout used for TV " + tv + " (sheet \"" + ws.name() +
                                  "\" of " + kPlanFile + ") reads air times but has no ";
        if (!l.col_time_int)
            throw InputError(where + "\"col_time_int\"; set it to the column of the air times, or set \"no_time\" to true.");
        if (!l.has_time_format)
            throw InputError(where + "\"time_format\"; set it (for example to \"%H:%M\"), or set \"no_time\" to true.");
        const int col = *l.col_time_int;
        const CellValue v = ws.value(row, col);
        if (l.only_start_time) {
            if (std::holds_alternative<wb::DateTime>(v))
                throw InputError(cell_place(ws, row, col), "the start time of show \"" + s.name + "\" for TV " + tv +
                                 " must be a time such as 20:45, found " + found(v) + ".");
            s.time_start = s.time_end = hours_value(parse_time(strip_space(render(v)), row, s.name));
            return;
        }
        if (!wb::is_text(v))
            throw InputError(cell_place(ws, row, col), "the air time of show \"" + s.name + "\" for TV " + tv +
                             " must be a text such as \"20:45 - 21:30\", found " + found(v) + ".");
        const auto pieces = split(std::get<std::string>(v), '-');
        if (pieces.size() < 2)
            throw InputError("There is a problem with time intervals in the plan file in row " + std::to_string(row) +
                             " and column " + std::to_string(col) + ".");
        s.time_start = hours_value(parse_time(strip_space(pieces[0]), row, s.name));
        std::string_view end = strip_space(pieces[1]);
        end = end.substr(0, end.find(' '));
        s.time_end = hours_value(parse_time(end, row, s.name));
    }

    void read_allowed_days(ShowInfo& s, int row) const {
        if (!l.col_allowed_days) {
            s.allowed_days = {1, 2, 3, 4, 5, 6, 7};
            return;
        }
        const int col = *l.col_allowed_days;
        const CellValue v = ws.value(row, col);
        auto bad = [&] {
            return InputError(cell_place(ws, row, col), "the allowed days of show \"" + s.name + "\" for TV " + tv +
                              " must be week-day numbers (1 for Monday to 7 for Sunday) separated by commas, found " +
                              found(v) + ".");
        };
        std::string text;
        if (const auto* dt = std::get_if<wb::DateTime>(&v))
            text = std::to_string(dt->date.day);
        else if (std::holds_alternative<wb::TimeOfDay>(v) || std::holds_alternative<bool>(v))
            throw bad();
        else
            text = render(v);
        auto days = parse_allowed_days(text);
        if (!days) throw bad();
        s.allowed_days = std::move(*days);
    }

    void read_pt(ShowInfo& s, int row) const {
        if (!l.col_pt)
            throw InputError("There is no way to determine if show " + s.name + " is prime time or non prime time");
        const CellValue v = ws.value(row, *l.col_pt);
        if (const auto* t = std::get_if<std::string>(&v)) {
            if (*t == "PT") s.pt = true;
            if (*t == "NPT") s.pt = false;
        }
        if (!s.pt)
            log_warning("Unrecognized value for prime time " + render(v) + " for show " + s.name + " and tv " + tv +
                        " time start " + render(s.time_start));
    }

    // A coefficient cell must hold a number.
    CellValue coef(int row, int col, const char* what, const std::string& show) const {
        CellValue v = ws.value(row, col);
        if (!wb::is_number(v))
            throw InputError(cell_place(ws, row, col), std::string("the ") + what + " of show \"" + show + "\" for TV " + tv +
                             " must be a number, found " + found(v) + ".");
        return v;
    }

    void read_coefs(ShowInfo& s, int row) const {
        const std::string r = std::to_string(row);
        if (wb::is_absent(ws.value(row, cols.cpp)))
            throw InputError("Row " + r + " column " + std::to_string(cols.cpp) + " for TV " + tv + " with show \"" +
                             s.name + "\" does not have cpp coef set, please set it, or otherwise remove this row "
                             "from the plan.");
        s.cpp_coef = coef(row, cols.cpp, "cpp coef", s.name);
        if (wb::is_absent(ws.value(row, cols.target)))
            throw InputError("Row " + r + " column " + std::to_string(cols.target) + " for TV " + tv + " with show \"" +
                             s.name + "\" does not have target cpp coef set, please set it, or otherwise remove this "
                             "row from the plan.\nNote that target cpp coef is in the column that is immediatelly "
                             "after cpp coef column. So if you have other column in between, please remove it.");
        s.cpp_target_coef = coef(row, cols.target, "target cpp coef", s.name);
        s.k2_coef = cols.k2 ? coef(row, *cols.k2, "k2 coef", s.name) : CellValue{std::int64_t{1}};
        s.k3_coef = cols.k3 ? coef(row, *cols.k3, "k3 coef", s.name) : CellValue{std::int64_t{1}};
    }

    void read_day_cells(ShowInfo& s, int row) const {
        const auto n = static_cast<std::size_t>(day_count);
        s.allowed_dates.assign(n, true);
        s.preselected_spots.assign(n, -1);
        if (!l.col_plan_start) return;
        for (std::size_t j = 0; j < n; ++j) {
            const int col = *l.col_plan_start + static_cast<int>(j);
            if (l.color_to_avoid && ws.fill_color(row, col) == *l.color_to_avoid) s.allowed_dates[j] = false;
            const CellValue v = ws.value(row, col);
            if (wb::is_absent(v)) continue;
            int spot = -1;
            if (const auto* t = std::get_if<std::string>(&v)) {
                for (std::size_t k = 0; k < brief.spots_info.size(); ++k) {
                    if (brief.spots_info[k].lab == *t) {
                        spot = static_cast<int>(k);
                        break;
                    }
                }
            }
            if (spot < 0) throw InputError("Preselected spot " + render(v) + " in plan for tv " + tv + " is not valid");
            s.preselected_spots[j] = spot;
        }
    }

    ShowInfo read(int row) const {
        ShowInfo s;
        if (l.col_show) s.name = lower(strip_space(render(ws.value(row, *l.col_show))));
        read_times(s, row);
        read_allowed_days(s, row);
        read_pt(s, row);
        read_coefs(s, row);
        read_day_cells(s, row);
        return s;
    }
};

}  // namespace

std::optional<double> fixed_time_from_string(std::string_view s) {
    if (s == "None") return std::nullopt;
    const std::string shown(s);
    std::string_view t = strip_space(s);
    t = t.substr(0, t.find(' '));
    const auto pieces = split(t, ':');
    if (pieces.size() < 2) throw InputError("the time \"" + shown + "\" has no colon between the hours and the minutes");
    const auto hours = parse_whole(strip_space(pieces[0]));
    if (!hours) throw InputError("the hours of the time \"" + shown + "\" are not a whole number");
    const auto minutes = parse_decimal(strip_space(pieces[1]));
    if (!minutes) throw InputError("the minutes of the time \"" + shown + "\" are not a number");
    return static_cast<double>(*hours) + round_half_even(*minutes) / 60.0;
}

std::vector<ShowInfo> extract_tv_shows_info(const wb::Sheet& ws, const std::string& tv, const PlanLayout& layout,
                                            const BriefInfo& brief, std::vector<int>* rows) {
    check_layout(layout, tv);
    const CoefColumns cols = find_coef_columns(ws, tv, layout);
    const Reader reader{ws, tv, layout, cols, brief, brief.day_count()};
    if (layout.col_plan_start && *layout.col_plan_start + reader.day_count - 1 > kLastColumn)
        throw InputError("config.json: the day cells of the " + std::to_string(reader.day_count) +
                         " campaign days from column " + std::to_string(*layout.col_plan_start) +
                         " (\"col_plan_start\" of the plan layout used for TV " + tv +
                         ") go beyond the last column of a worksheet (" + std::to_string(kLastColumn) + ").");

    std::vector<ShowInfo> shows;
    if (rows) rows->clear();
    walk_plan_rows(ws, tv, layout, [&](int row) {
        shows.push_back(reader.read(row));
        if (rows) rows->push_back(row);
    });

    if (shows.empty()) {
        std::string msg = "There are no shows extracted for TV " + tv +
                          ", please check the plan file and configuration. Maybe, ";
        if (layout.col_tv)
            msg += "TV column is not correctly set? Currently it is in column " + std::to_string(*layout.col_tv) + ".";
        else
            msg += "the show block header \"" + layout.row_show_header.value_or("") + "\" is not in column " +
                   (layout.col_show ? std::to_string(*layout.col_show) : std::string("None")) + " of sheet \"" +
                   ws.name() + "\" in " + kPlanFile + "?";
        throw InputError(msg);
    }
    return shows;
}

std::optional<std::set<std::int64_t>> parse_allowed_days(std::string_view text) {
    std::set<std::int64_t> days;
    if (text == "None" || strip_space(text).empty()) return days;  // no day allowed
    for (std::string_view piece : split(text, ',')) {
        const auto day = parse_whole(strip_space(piece));
        if (!day) return std::nullopt;
        days.insert(*day);
    }
    return days;
}

}  // namespace sp
