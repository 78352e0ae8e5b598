// Benchmark campaigns of a chosen size: random but realistic channels,
// shows and spots, every channel sized to be feasible. All plan sheets use
// the TV column layout; channels are packed onto sheets so that no sheet has
// more rows than the planner walks.
#include "gen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace gen {
namespace {

const char* const kGenres[] = {"Morning Show", "News",         "Magazine",  "Movie",      "Series",
                               "Quiz",         "Talk Show",    "Sports",    "Documentary", "Cooking",
                               "Kids Club",    "Music Hour",   "Weather",   "Reality",    "Comedy",
                               "Drama",        "Travel Diary", "Auto World", "Health Talk", "Game Night"};
const char* const kQualifiers[] = {"Daily", "Weekend", "Family", "Late", "Prime", "City",  "Open",
                                   "Grand", "Classic", "Golden", "Local", "Sunday", "Friday", "Big"};

Show random_show(Rng& rng, int index, int days) {
    Show s;
    const char* genre = kGenres[rng.between(0, 19)];
    const char* qual = kQualifiers[rng.between(0, 13)];
    s.name = std::string(qual) + " " + genre + " " + std::to_string(index + 1);
    s.pt = rng.chance(0.3);
    int start;
    if (s.pt)
        start = rng.between(19 * 4, 22 * 4) * 15;  // 19:00 .. 22:00
    else if (rng.chance(0.8))
        start = rng.between(6 * 4, 18 * 4 + 2) * 15;  // 06:00 .. 18:30
    else
        start = rng.between(22 * 4 + 2, 23 * 4 + 2) * 15;  // 22:30 .. 23:30
    const int length = rng.between(4, 24) * 5;
    s.air_time = hhmm(start) + " - " + hhmm(start + length) + " h";
    const double kind = rng.unit();
    s.days_text = kind < 0.6 ? "1,2,3,4,5,6,7" : kind < 0.85 ? "1,2,3,4,5" : "6,7";
    for (char ch : s.days_text)
        if (ch >= '1' && ch <= '7') s.days.insert(ch - '0');
    s.cpp_coef = round_to(s.pt ? rng.uniform(2.0, 6.0) : rng.uniform(0.5, 3.0), 0.1);
    s.target_coef = round_to(s.cpp_coef * rng.uniform(0.6, 1.1), 0.01);
    s.k2 = round_to(rng.uniform(0.9, 1.2), 0.01);
    s.k3 = round_to(rng.uniform(0.9, 1.2), 0.01);
    s.excluded.assign(days, false);
    for (int j = 0; j < days; ++j) s.excluded[j] = rng.chance(0.01);
    return s;
}

}  // namespace

Campaign random_campaign(const Sizes& z) {
    Rng rng(z.seed * 0x2545F4914F6CDD1Dull + 7);
    Campaign c;
    char buf[64];
    std::snprintf(buf, sizeof buf, "Benchmark %dx%dx%dx%d seed %llu", z.channels, z.shows, z.days, z.spots,
                  static_cast<unsigned long long>(z.seed));
    c.client = "Benchmark Foods Ltd";
    c.brand = "Crunchwell";
    c.campaign = buf;
    c.title = buf;
    c.first_day = z.start;
    c.last_day = z.start + z.days - 1;
    c.pt_share = 0.35;
    c.max_in_3_days = 2;
    c.overspend = 0.2;
    c.underspend = 0.15;
    c.weeks = weeks_by_days(c.first_day, c.last_day, 10);
    if (c.weeks.size() > 14) throw std::runtime_error("the campaign touches more than 14 ISO weeks; use fewer days");

    // Spots: the first one airs all campaign long, the others in windows of
    // at least 60% of it.
    const int durations[] = {15, 20, 30, 45, 10, 25};
    std::vector<double> weights;
    double wsum = 0;
    for (int k = 0; k < z.spots; ++k) {
        Spot s;
        s.label = std::string(1, static_cast<char>('A' + k));
        s.duration = durations[k % 6];
        s.name = "Crunchwell " + s.label + " " + std::to_string(s.duration) + "s";
        const int span = k == 0 ? z.days : std::max(1, static_cast<int>(std::ceil(z.days * rng.uniform(0.6, 1.0))));
        const int offset = rng.between(0, z.days - span);
        s.first_day = c.first_day + offset;
        s.last_day = s.first_day + span - 1;
        weights.push_back(rng.uniform(0.6, 1.4));
        wsum += weights.back();
        c.spots.push_back(s);
    }
    double given = 0;
    for (int k = 0; k + 1 < z.spots; ++k) {
        c.spots[k].share = std::max(0.01, round_to(weights[k] / wsum, 0.01));
        given += c.spots[k].share;
    }
    c.spots.back().share = round_to(1 - given, 0.01);
    if (c.spots.back().share <= 0) throw std::runtime_error("internal: spot shares do not add up");

    c.groups = buying_groups(z.channels, "Group", "group", 0.8, 1.25, rng);

    for (int n = 0; n < z.channels; ++n) {
        Channel ch = numbered_channel(n, c.groups);
        Group& g = c.groups[static_cast<std::size_t>(n / 3)];
        ch.cpp_sell_npt = round_to(rng.uniform(300, 600), 5);
        ch.cpp_sell_pt = round_to(ch.cpp_sell_npt * rng.uniform(1.5, 2.0), 5);
        if (n % 3 == 0) {  // the group's buying CPPs follow its first channel
            g.buy_npt = round_to(ch.cpp_sell_npt * rng.uniform(0.6, 0.8), 5);
            g.buy_pt = round_to(ch.cpp_sell_pt * rng.uniform(0.6, 0.8), 5);
        }
        ch.scoef_sell = round_to(rng.uniform(0.95, 1.1), 0.01);
        ch.tvc_scaling = n % 2 == 0 ? 1 : 0.8;
        ch.pcoef = round_to(rng.uniform(0.9, 1.1), 0.01);
        ch.sov = round_to(rng.uniform(0.1, 0.3), 0.01);
        if (n % 4 == 3 && z.days >= 10) {
            ch.pause_first = c.first_day + z.days / 2;
            ch.pause_last = *ch.pause_first + 1;
        }
        ch.with_grp_target = n % 2 == 0;
        ch.wanted_airings = 2 * z.days;
        for (int i = 0; i < z.shows; ++i) ch.shows.push_back(random_show(rng, i, z.days));
        if (z.shows >= 10) ch.shows[rng.between(0, z.shows - 1)].hidden = true;
        c.channels.push_back(ch);
        size_channel(c, n, rng);
        // One spot of the schedule is booked in the plan already.
        Channel& sized = c.channels.back();
        if (!sized.schedule.empty())
            sized.preselected = {sized.schedule[rng.between(0, static_cast<int>(sized.schedule.size()) - 1)]};
    }

    // Sheets: as many channels as fit in the rows the planner walks.
    const int per_channel = z.shows + 2;  // show rows, totals row, empty row
    const int per_sheet = std::max(1, (2000 - 3) / per_channel);
    for (int n = 0; n < z.channels; ++n) {
        if (n % per_sheet == 0)
            c.sheets.push_back({"Plan " + std::to_string(n / per_sheet + 1), PlanMode::TvColumn, {}});
        c.sheets.back().channels.push_back(n);
    }
    return c;
}

}  // namespace gen
