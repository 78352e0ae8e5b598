// Calendar arithmetic on day serials (days since 1970-01-01), proleptic
// Gregorian, small number and text helpers, and the numbered channels and
// buying groups that the random campaigns share.
#include "gen.h"

#include <cmath>
#include <cstdio>

namespace gen {

double round_to(double v, double step) { return std::round(v / step) * step; }

int serial_of(int y, int m, int d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Ymd ymd_of(int z) {
    z += 719468;
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = z - era * 146097;
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int y = yoe + era * 400;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    const int d = doy - (153 * mp + 2) / 5 + 1;
    const int m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

int weekday_of(int serial) {
    // 1970-01-01 was a Thursday (4).
    int r = (serial + 3) % 7;
    if (r < 0) r += 7;
    return r + 1;
}

int iso_week_of(int serial) {
    const int thursday = serial - weekday_of(serial) + 4;
    const int year = ymd_of(thursday).y;
    return (thursday - serial_of(year, 1, 1)) / 7 + 1;
}

int listed_week_of(int serial) {
    const int w = iso_week_of(serial);
    return w > 52 ? w % 52 : w;
}

std::optional<int> parse_date(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return std::nullopt;
    if (y < 1901 || y > 9998 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    const int s = serial_of(y, m, d);
    const Ymd back = ymd_of(s);
    if (back.y != y || back.m != m || back.d != d) return std::nullopt;  // 2027-02-30
    return s;
}

std::string date_text(int serial) {
    const Ymd v = ymd_of(serial);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.y, v.m, v.d);
    return buf;
}

std::vector<Week> weeks_by_days(int first_day, int last_day, double per_day) {
    std::vector<Week> weeks;
    for (int d = first_day; d <= last_day; ++d) {
        const int w = listed_week_of(d);
        auto it = weeks.begin();
        while (it != weeks.end() && it->number != w) ++it;
        if (it == weeks.end())
            weeks.push_back({w, per_day});
        else
            it->grp_budget += per_day;
    }
    return weeks;
}

double Campaign::total_budget() const {
    double sum = 0;
    for (const Channel& ch : channels) sum += ch.budget;
    return sum;
}

std::string hhmm(int minutes) {
    minutes %= 24 * 60;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d:%02d", minutes / 60, minutes % 60);
    return buf;
}

std::vector<Group> buying_groups(int channels, const std::string& title, const std::string& key, double lo,
                                 double hi, Rng& rng) {
    std::vector<Group> groups;
    for (int g = 0; g < (channels + 2) / 3; ++g) {
        Group gr;
        gr.title = title + " " + std::to_string(g + 1);
        gr.key = key + std::to_string(g + 1);
        for (int m = 0; m < 12; ++m) gr.scoef[m] = round_to(rng.uniform(lo, hi), 0.01);
        groups.push_back(gr);
    }
    return groups;
}

Channel numbered_channel(int n, const std::vector<Group>& groups) {
    char buf[32];
    Channel ch;
    std::snprintf(buf, sizeof buf, "Channel %02d", n + 1);
    ch.name = buf;
    std::snprintf(buf, sizeof buf, "channel%02d", n + 1);
    ch.key = buf;
    ch.group = groups[static_cast<std::size_t>(n / 3)].key;
    return ch;
}

}  // namespace gen
