// Families of benchmark campaigns: each is a kind of campaign a planner
// brings, with prices and ratings in the ranges of real briefs (selling CPPs
// of 30 to 120 EUR per GRP off prime time, prime-time shows of 2 to 8 GRPs
// and the rest below 1.5, buying CPPs well under the selling ones) and one
// part of the model made hard. Every channel is sized by size_channel, so a
// plan exists for it whatever the family.
#include "gen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace gen {
namespace {

// What a family switches on.
struct Features {
    double pt_share = 0.35;
    double pt_price_lo = 1.6, pt_price_hi = 2.4;  // PT CPP over NPT CPP, selling and buying
    bool windows = false;                        // spots on air in part of the campaign only
    bool dark_week = false;                      // a listed week of budget 0, end weeks unlisted
    bool random_tolerance = false;               // over- and underspend 5 % .. 15 %
    double overspend = 0.15, underspend = 0.15;
    Lean lean = Lean::None;
    bool tight_affinity = false;
    double grp_target_part = 0.5;  // channels with a GRP target
    double grp_lo = 0, grp_hi = 0; // GRP factor (see Channel::grp_factor); 0: the round target
    int max_in_3_days = 2;
    double pause_part = 0.25;  // channels with a pause
    int preselect_lo = 1, preselect_hi = 1;
    bool preselect_before = false;  // booked first, the schedule built around them
    bool sheets = false;            // several sheets, some in the show block layout
    int first_weekday = 0;          // 0: the given start; else the next such week day
};

Features features_of(const std::string& family, std::uint64_t seed) {
    Features f;
    auto mixed = [&] {
        f.pt_share = 0.6;
        f.pt_price_lo = 2, f.pt_price_hi = 3;
        f.windows = true;
        f.dark_week = true;
        f.overspend = 0.15, f.underspend = 0.10;
        f.grp_target_part = 0.75, f.grp_lo = 0.97, f.grp_hi = 1.0;
        f.max_in_3_days = 2;
        f.pause_part = 0.5;
        f.preselect_lo = 3, f.preselect_hi = 6, f.preselect_before = true;
        f.sheets = true;
    };
    if (family == "prime") {
        f.pt_share = 0.6;
        f.pt_price_lo = 2, f.pt_price_hi = 3;
    } else if (family == "windows") {
        f.windows = true;
    } else if (family == "darkweek") {
        f.dark_week = true;
    } else if (family == "tolerance") {
        f.random_tolerance = true;
    } else if (family == "affinity") {
        f.lean = Lean::Affinity;
        f.tight_affinity = true;
    } else if (family == "grp") {
        f.lean = Lean::Grp;
        f.grp_target_part = 1, f.grp_lo = 0.97, f.grp_hi = 1.0;
    } else if (family == "cap") {
        f.max_in_3_days = seed % 3 == 0 ? 2 : 1;
    } else if (family == "pause") {
        f.pause_part = 0.8;
    } else if (family == "preselect") {
        f.preselect_lo = 3, f.preselect_hi = 6, f.preselect_before = true;
    } else if (family == "sheets") {
        f.sheets = true;
    } else if (family == "mixed") {
        mixed();
    } else if (family == "big") {
        f.windows = true;
        f.first_weekday = 1;  // thirteen whole ISO weeks in 91 days
    } else {
        throw std::runtime_error("unknown family " + family);
    }
    if (f.dark_week) f.first_weekday = 4;  // a Thursday: the first week is partial
    return f;
}

const char* const kGenres[] = {"Morning Show", "News",       "Magazine",  "Movie",       "Series",
                               "Quiz",         "Talk Show",  "Sports",    "Documentary", "Cooking",
                               "Kids Club",    "Music Hour", "Weather",   "Reality",     "Comedy",
                               "Drama",        "Travel",     "Auto World", "Health Talk", "Game Night"};
const char* const kParts[] = {"", " - break 1", " - break 2", " - break 3"};

Show realistic_show(Rng& rng, int index, int days) {
    Show s;
    s.name = std::string(kGenres[rng.between(0, 19)]) + kParts[rng.between(0, 3)] + " " + std::to_string(index + 1);
    s.pt = rng.chance(0.25);
    int start;
    if (s.pt)
        start = rng.between(19 * 4, 22 * 4) * 15;
    else if (rng.chance(0.85))
        start = rng.between(6 * 4, 18 * 4 + 2) * 15;
    else
        start = rng.between(22 * 4 + 2, 23 * 4 + 2) * 15;
    const int length = rng.between(3, 21) * 5;
    s.air_time = hhmm(start) + "-" + hhmm(start + length);
    const double kind = rng.unit();
    s.days_text = kind < 0.55 ? "1,2,3,4,5,6,7" : kind < 0.85 ? "1,2,3,4,5" : kind < 0.95 ? "6,7" : "6";
    for (char ch : s.days_text)
        if (ch >= '1' && ch <= '7') s.days.insert(ch - '0');
    s.cpp_coef = round_to(s.pt ? rng.uniform(2.0, 8.0) : rng.uniform(0.2, 1.5), 0.01);
    s.target_coef = round_to(s.cpp_coef * rng.uniform(0.6, 1.3), 0.01);
    const double k2 = rng.unit();
    s.k2 = k2 < 0.6 ? 1 : k2 < 0.8 ? 1.05 : k2 < 0.9 ? 1.1 : k2 < 0.95 ? 1.15 : 1.2;
    const double k3 = rng.unit();
    s.k3 = k3 < 0.8 ? 1 : k3 < 0.9 ? 0.95 : 1.05;
    s.excluded.assign(days, false);
    for (int j = 0; j < days; ++j) s.excluded[j] = rng.chance(0.01);
    return s;
}

// The listed weeks: every week the campaign touches; with a dark week, the
// first and/or last partial week are left out (their days go to the
// neighbour week) and one inner week is marked dark. Budgets come later.
std::vector<Week> listed_weeks(const Campaign& c, const Features& f, Rng& rng, int& dark) {
    std::vector<Week> weeks = weeks_by_days(c.first_day, c.last_day, 0);
    dark = -1;
    if (!f.dark_week) return weeks;
    const bool first_partial = weekday_of(c.first_day) != 1, last_partial = weekday_of(c.last_day) != 7;
    const int pick = rng.between(0, 2);  // 0 the first, 1 the last, 2 both
    if (first_partial && (pick != 1 || !last_partial)) weeks.erase(weeks.begin());
    if (last_partial && (pick != 0 || !first_partial) && weeks.size() > 1) weeks.pop_back();
    if (weeks.size() < 3) throw std::runtime_error("a dark week needs three listed ISO weeks: give at least 20 days");
    dark = rng.between(1, static_cast<int>(weeks.size()) - 2);
    return weeks;
}

// The listed week (index) of every campaign day, as the planner allocates
// the days of weeks the brief leaves out.
std::vector<int> week_of_days(const Campaign& c) {
    std::vector<int> out;
    int lowest = 0, highest = 0;
    for (std::size_t w = 0; w < c.weeks.size(); ++w) {
        if (c.weeks[w].number < c.weeks[lowest].number) lowest = static_cast<int>(w);
        if (c.weeks[w].number > c.weeks[highest].number) highest = static_cast<int>(w);
    }
    bool seen = false;
    for (int d = c.first_day; d <= c.last_day; ++d) {
        int idx = -1;
        for (std::size_t w = 0; w < c.weeks.size(); ++w)
            if (c.weeks[w].number == listed_week_of(d)) idx = static_cast<int>(w);
        seen = seen || idx >= 0;
        out.push_back(idx >= 0 ? idx : seen ? highest : lowest);
    }
    return out;
}

// GRP budgets that the spots can carry: each spot's share is spread over its
// days on air with a weight drawn per week (none in the dark week), and a
// week's budget is what falls on its days. 10 GRP a day on average.
void week_budgets(Campaign& c, int dark, Rng& rng) {
    const std::vector<int> week_of = week_of_days(c);
    std::vector<double> weight(c.weeks.size());
    for (std::size_t w = 0; w < weight.size(); ++w) weight[w] = static_cast<int>(w) == dark ? 0 : rng.uniform(0.75, 1.25);
    std::vector<double> share(c.weeks.size(), 0);
    for (const Spot& s : c.spots) {
        double sum = 0;
        for (int d = s.first_day; d <= s.last_day; ++d)
            if (d >= c.first_day && d <= c.last_day) sum += weight[week_of[d - c.first_day]];
        if (sum <= 0) throw std::runtime_error("spot " + s.label + " is on air in the dark week only");
        for (int d = s.first_day; d <= s.last_day; ++d)
            if (d >= c.first_day && d <= c.last_day) share[week_of[d - c.first_day]] += s.share * weight[week_of[d - c.first_day]] / sum;
    }
    for (std::size_t w = 0; w < c.weeks.size(); ++w) c.weeks[w].grp_budget = round_to(share[w] * 10 * c.day_count(), 0.1);
}

// Spots: with windows, each airs in 35 % to 75 % of the campaign (the first
// from its start, the last to its end, so that every day has a spot);
// otherwise the first airs all campaign long and the others in at least
// 60 % of it. Shares follow the days on air.
void campaign_spots(Campaign& c, const Features& f, int count, Rng& rng) {
    const int durations[] = {30, 20, 15, 45, 25, 10, 60, 30};
    const char* const kinds[] = {"Launch", "Teaser", "Reminder", "Promo", "Tag-on", "Offer", "Story", "Recipe"};
    const int days = c.day_count();
    std::vector<double> weights;
    double wsum = 0;
    int covered = 0;  // days from the start that some spot covers so far
    for (int k = 0; k < count; ++k) {
        Spot s;
        s.label = std::string(1, static_cast<char>('A' + k));
        s.duration = durations[k % 8];
        s.name = std::string(kinds[k % 8]) + " " + std::to_string(s.duration) + "s";
        int span, offset;
        if (f.windows && count > 1) {
            span = std::max(1, static_cast<int>(std::ceil(days * rng.uniform(0.35, 0.75))));
            offset = k == 0 ? 0 : k == count - 1 ? days - span : rng.between(0, days - span);
            // No day without a spot: the window reaches back to the first
            // uncovered day.
            if (offset > covered) span += offset - covered, offset = covered;
            if (k == count - 1) span = days - offset;
        } else {
            span = k == 0 ? days : std::max(1, static_cast<int>(std::ceil(days * rng.uniform(0.6, 1.0))));
            offset = rng.between(0, days - span);
        }
        covered = std::max(covered, offset + span);
        s.first_day = c.first_day + offset;
        s.last_day = s.first_day + span - 1;
        weights.push_back(rng.uniform(0.7, 1.3) * span);
        wsum += weights.back();
        c.spots.push_back(s);
    }
    double given = 0;
    for (int k = 0; k + 1 < count; ++k) {
        c.spots[k].share = std::max(0.01, round_to(weights[k] / wsum, 0.01));
        given += c.spots[k].share;
    }
    c.spots.back().share = round_to(1 - given, 0.01);
    if (c.spots.back().share <= 0) throw std::runtime_error("internal: spot shares do not add up");
}

// Sheets: channels share TV column sheets, two to four a sheet; with
// several sheets, about a third of the channels stand alone on a sheet in
// the show block layout (at least one of them).
void campaign_sheets(Campaign& c, const Features& f, Rng& rng) {
    const int n_channels = static_cast<int>(c.channels.size());
    int per_sheet = 1 << 30, on_sheet = 0, rows = 0, tv_sheets = 0, block_sheets = 0;
    int current = -1;
    for (int n = 0; n < n_channels; ++n) {
        const int need = static_cast<int>(c.channels[n].shows.size()) + 2;
        const bool block = f.sheets && n_channels > 1 &&
                           (rng.chance(0.34) || (n == n_channels - 1 && block_sheets == 0));
        if (block) {
            c.sheets.push_back({c.channels[n].name, PlanMode::ShowBlock, {n}});
            ++block_sheets;
            continue;
        }
        if (current < 0 || on_sheet >= per_sheet || rows + need > 2000 - 3) {
            c.sheets.push_back({"Plan " + std::to_string(++tv_sheets), PlanMode::TvColumn, {}});
            current = static_cast<int>(c.sheets.size()) - 1;
            per_sheet = f.sheets ? rng.between(2, 4) : 1 << 30;
            on_sheet = 0, rows = 0;
        }
        c.sheets[current].channels.push_back(n);
        ++on_sheet, rows += need;
    }
}

}  // namespace

const std::vector<Family>& families() {
    static const std::vector<Family> all = {
        {"basic", "the random campaign of earlier releases (--channels etc. without --family)", {3, 40, 21, 3}},
        {"prime", "prime-time share 0.6, prime-time CPPs 2-3 times the others", {6, 80, 28, 3}},
        {"windows", "every spot on air in part of the campaign only", {6, 80, 28, 4}},
        {"darkweek", "from a Thursday; one listed week of budget 0, partial end weeks not listed", {6, 80, 31, 3}},
        {"tolerance", "weekly over- and underspend drawn from 5 % to 15 %", {6, 80, 28, 3}},
        {"affinity", "target affinity near the best the channel offers", {6, 80, 28, 3}},
        {"grp", "a GRP target on every channel near what its budget buys", {6, 80, 28, 3}},
        {"cap", "at most one airing of a show in three days (two for seeds divisible by 3)", {6, 80, 28, 3}},
        {"pause", "pauses on most channels", {6, 80, 28, 3}},
        {"preselect", "three to six spots booked on every channel before the run", {6, 80, 28, 3}},
        {"sheets", "channels over several plan sheets, some in the show block layout", {8, 60, 28, 3}},
        {"mixed", "all of the above at once, tolerance +15/-10 %, at most two airings in three days",
         {12, 150, 42, 5}},
        {"big", "a quarter-long flight from a Monday", {2, 400, 91, 8}},
    };
    return all;
}

const Family* find_family(const std::string& name) {
    for (const Family& f : families())
        if (name == f.name) return &f;
    return nullptr;
}

Campaign family_campaign(const std::string& family, const Sizes& z) {
    if (family == "basic") return random_campaign(z);
    const Features f = features_of(family, z.seed);
    std::uint64_t salt = 0;
    for (char ch : family) salt = salt * 131 + static_cast<unsigned char>(ch);
    Rng rng(z.seed * 0x2545F4914F6CDD1Dull + salt);

    Campaign c;
    char buf[96];
    std::snprintf(buf, sizeof buf, "Benchmark %s %dx%dx%dx%d seed %llu", family.c_str(), z.channels, z.shows, z.days,
                  z.spots, static_cast<unsigned long long>(z.seed));
    c.client = "Benchmark Dairy Ltd";
    c.brand = "Brightfield";
    c.campaign = buf;
    c.title = buf;
    c.first_day = z.start;
    if (f.first_weekday) c.first_day += (f.first_weekday - weekday_of(z.start) + 7) % 7;
    c.last_day = c.first_day + z.days - 1;
    c.exch_rate = 117.2;
    c.pt_share = f.pt_share;
    c.max_in_3_days = f.max_in_3_days;
    c.overspend = f.random_tolerance ? round_to(rng.uniform(0.05, 0.15), 0.01) : f.overspend;
    c.underspend = f.random_tolerance ? round_to(rng.uniform(0.05, 0.15), 0.01) : f.underspend;
    int dark = -1;
    c.weeks = listed_weeks(c, f, rng, dark);
    if (c.weeks.size() > 14) throw std::runtime_error("the campaign touches more than 14 ISO weeks; use fewer days");
    campaign_spots(c, f, z.spots, rng);
    week_budgets(c, dark, rng);

    c.groups = buying_groups(z.channels, "Sales House", "saleshouse", 0.72, 1.24, rng);

    for (int n = 0; n < z.channels; ++n) {
        Channel ch = numbered_channel(n, c.groups);
        Group& g = c.groups[static_cast<std::size_t>(n / 3)];
        ch.cpp_sell_npt = round_to(rng.uniform(30, 120), 0.1);
        ch.cpp_sell_pt = round_to(ch.cpp_sell_npt * rng.uniform(f.pt_price_lo, f.pt_price_hi), 0.1);
        if (n % 3 == 0) {  // the group's buying CPPs follow its first channel
            g.buy_npt = round_to(ch.cpp_sell_npt * rng.uniform(0.4, 0.75), 0.01);
            g.buy_pt = round_to(g.buy_npt * rng.uniform(f.pt_price_lo, f.pt_price_hi), 0.01);
        }
        ch.scoef_sell = round_to(rng.uniform(0.9, 1.2), 0.05);
        const double tvc = rng.unit();
        ch.tvc_scaling = tvc < 0.6 ? 1 : tvc < 0.8 ? 0.8 : 0.75;
        ch.pcoef = rng.chance(0.7) ? 1 : 0.9;
        ch.sov = round_to(rng.uniform(0.1, 0.35), 0.01);
        ch.with_grp_target = rng.chance(f.grp_target_part);
        if (ch.with_grp_target && f.grp_hi > 0) ch.grp_factor = round_to(rng.uniform(f.grp_lo, f.grp_hi), 0.001);
        ch.lean = f.lean;
        ch.tight_affinity = f.tight_affinity;
        // About as many airings a day as a planner buys: one for every
        // eight shows, two to fifteen.
        ch.wanted_airings = z.days * std::clamp(z.shows / 8, 2, 15);
        if (f.max_in_3_days == 1) ch.wanted_airings = z.days * std::clamp(z.shows / 12, 1, 15);
        c.channels.push_back(ch);

        // A draw of shows that cannot carry every band is drawn again.
        for (int attempt = 0;; ++attempt) {
            Channel& cur = c.channels.back();
            cur.shows.clear();
            cur.pause_first.reset(), cur.pause_last.reset();
            if (z.days >= 17 && rng.chance(f.pause_part)) {
                // Two to five days, clear of the first and last week, so that
                // every listed week keeps days on air.
                const int len = rng.between(2, std::min(5, z.days - 15));
                cur.pause_first = c.first_day + rng.between(7, z.days - 8 - len);
                cur.pause_last = *cur.pause_first + len - 1;
            }
            for (int i = 0; i < z.shows; ++i) cur.shows.push_back(realistic_show(rng, i, z.days));
            if (z.shows >= 10) cur.shows[rng.between(0, z.shows - 1)].hidden = true;
            try {
                const int booked = rng.between(f.preselect_lo, f.preselect_hi);
                if (f.preselect_before) {
                    size_channel(c, n, rng, open_cells(c, n, rng, booked, 0.5));
                } else {
                    size_channel(c, n, rng);
                    Channel& sized = c.channels.back();
                    sized.preselected.clear();
                    std::vector<Airing> pool = sized.schedule;
                    for (int b = 0; b < booked && !pool.empty(); ++b) {
                        const int pick = rng.between(0, static_cast<int>(pool.size()) - 1);
                        sized.preselected.push_back(pool[pick]);
                        pool.erase(pool.begin() + pick);
                    }
                }
                break;
            } catch (const std::runtime_error&) {
                if (attempt == 7) throw;
            }
        }
    }
    campaign_sheets(c, f, rng);
    return c;
}

}  // namespace gen
