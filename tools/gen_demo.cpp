// The example campaign: a spring flight for an invented juice brand on four
// channels in two buying groups.
//
// Calendar: 2027-03-15 (Monday, ISO week 11) to 2027-04-13 (Tuesday, ISO
// week 15), 30 days over the end of March. The brief lists every week the
// campaign touches, 11 to 15, each with a positive GRP budget, so every day
// belongs to its own listed week and no day is absorbed into another week.
// Week 15 has two campaign days and a GRP budget to match.
#include "gen.h"

#include <cmath>

namespace gen {
namespace {

struct ShowSpec {
    const char* name;
    const char* time;
    const char* days;
    bool pt;
};

std::set<int> parse_days(const std::string& text) {
    std::set<int> out;
    for (char ch : text)
        if (ch >= '1' && ch <= '7') out.insert(ch - '0');
    return out;
}

std::vector<Show> make_shows(const std::vector<ShowSpec>& descs, double rating_scale, int days, Rng& rng) {
    std::vector<Show> shows;
    for (const ShowSpec& s : descs) {
        Show show;
        show.name = s.name;
        show.air_time = s.time;
        show.days_text = s.days;
        show.days = parse_days(s.days);
        show.pt = s.pt;
        const double grp = s.pt ? rng.uniform(2.5, 6.0) : rng.uniform(0.5, 2.5);
        show.cpp_coef = std::max(0.5, round_to(grp * rating_scale, 0.1));
        show.target_coef = round_to(show.cpp_coef * rng.uniform(0.6, 1.1), 0.01);
        show.k2 = round_to(rng.uniform(0.9, 1.2), 0.05);
        show.k3 = rng.chance(0.5) ? 1.0 : round_to(rng.uniform(0.9, 1.15), 0.05);
        show.excluded.assign(days, false);
        shows.push_back(show);
    }
    return shows;
}

int find_show(const Channel& ch, const std::string& name) {
    for (std::size_t i = 0; i < ch.shows.size(); ++i)
        if (ch.shows[i].name == name) return static_cast<int>(i);
    throw std::runtime_error("demo: no show " + name + " on " + ch.name);
}

}  // namespace

Campaign demo_campaign() {
    Rng rng(20270315);
    Campaign c;
    c.client = "Meadowbrook Drinks Ltd";
    c.brand = "Zestberry";
    c.campaign = "Zestberry Spring Refresh 2027";
    c.title = "Zestberry Spring Refresh 2027 TV plan";
    c.first_day = serial_of(2027, 3, 15);
    c.last_day = serial_of(2027, 4, 13);
    c.exch_rate = 1;
    c.pt_share = 0.4;
    c.max_in_3_days = 2;
    c.overspend = 0.15;
    c.underspend = 0.15;
    const int days = c.day_count();
    auto day = [&](int m, int d) { return serial_of(2027, m, d) - c.first_day; };

    c.spots = {
        {"Zestberry Morning 15s", "A", 15, 0.3, serial_of(2027, 3, 15), serial_of(2027, 4, 13)},
        {"Zestberry Family 20s", "B", 20, 0.3, serial_of(2027, 3, 15), serial_of(2027, 4, 4)},
        {"Zestberry Spring 30s", "C", 30, 0.4, serial_of(2027, 3, 22), serial_of(2027, 4, 13)},
    };
    // GRP budgets of ISO weeks 11 to 15.
    c.weeks = {{11, 110}, {12, 100}, {13, 95}, {14, 90}, {15, 25}};

    Group national{"National", "national", 360, 650, {}};
    Group regional{"Regional", "regional", 230, 390, {}};
    const double nat_s[12] = {0.8, 0.85, 1.0, 1.05, 1.1, 0.95, 0.8, 0.8, 1.05, 1.15, 1.25, 1.2};
    const double reg_s[12] = {0.85, 0.9, 1.0, 1.05, 1.05, 0.9, 0.8, 0.85, 1.0, 1.1, 1.2, 1.15};
    for (int m = 0; m < 12; ++m) national.scoef[m] = nat_s[m], regional.scoef[m] = reg_s[m];
    c.groups = {national, regional};

    Channel lumen;
    lumen.name = "Lumen TV";
    lumen.key = "lumentv";
    lumen.group = "national";
    lumen.cpp_sell_npt = 520;
    lumen.cpp_sell_pt = 940;
    lumen.scoef_sell = 1.05;
    lumen.tvc_scaling = 1;
    lumen.pcoef = 1.1;
    lumen.sov = 0.28;
    lumen.with_grp_target = true;
    lumen.wanted_airings = 60;
    lumen.shows = make_shows(
        {
            {"Good Morning Lumen", "06:30 - 09:00 h", "1,2,3,4,5", false},
            {"Teleshopping Hour", "09:00 - 10:00 h", "1,2,3,4,5,6,7", false},
            {"Weekend Breakfast", "08:00 - 10:00 h", "6,7", false},
            {"Midday News", "12:00 - 12:30 h", "1,2,3,4,5,6,7", false},
            {"Kitchen Stories", "13:15 - 14:00 h", "1,2,3,4,5", false},
            {"Afternoon Movie", "15:00 - 17:00 h", "1,2,3,4,5,6,7", false},
            {"Quiz Tower", "18:00 - 18:45 h", "1,2,3,4,5", false},
            {"Evening News", "19:30 - 20:00 h", "1,2,3,4,5,6,7", true},
            {"Harbour Lights", "20:15 - 21:05 h", "1,2,3,4", true},
            {"Friday Feature Film", "20:15 - 22:30 h", "5", true},
            {"Saturday Night Show", "21:00 - 22:45 h", "6", true},
            {"Sunday Cinema", "20:00 - 22:15 h", "7", true},
            {"Late Talk", "22:45 - 23:40 h", "1,2,3,4", false},
            {"Night Rerun", "23:45 - 01:10 h", "1,2,3,4,5,6,7", false},
        },
        1.0, days, rng);
    lumen.shows[find_show(lumen, "Teleshopping Hour")].hidden = true;
    lumen.shows[find_show(lumen, "Sunday Cinema")].excluded[day(3, 28)] = true;
    lumen.shows[find_show(lumen, "Afternoon Movie")].excluded[day(3, 26)] = true;
    lumen.shows[find_show(lumen, "Afternoon Movie")].excluded[day(3, 29)] = true;

    Channel orbis;
    orbis.name = "Orbis One";
    orbis.key = "orbisone";
    orbis.group = "national";
    orbis.cpp_sell_npt = 460;
    orbis.cpp_sell_pt = 780;
    orbis.scoef_sell = 1.0;
    orbis.tvc_scaling = 1;
    orbis.pcoef = 1.0;
    orbis.sov = 0.22;
    orbis.with_grp_target = false;
    orbis.wanted_airings = 55;
    orbis.shows = make_shows(
        {
            {"Orbis Morning", "07:00 - 09:30 h", "1,2,3,4,5", false},
            {"Cartoon Club", "07:30 - 09:30 h", "6,7", false},
            {"Lunchtime Report", "12:30 - 13:00 h", "1,2,3,4,5,6,7", false},
            {"Linden Street", "17:30 - 18:15 h", "1,2,3,4,5", false},
            {"World in Focus", "18:30 - 19:00 h", "1,2,3,4,5,6,7", false},
            {"Evening Report", "19:00 - 19:40 h", "1,2,3,4,5,6,7", true},
            {"Crime Files", "20:00 - 20:55 h", "1,2,3", true},
            {"The Big Bake", "20:00 - 21:00 h", "4,5", true},
            {"Saturday Prime Movie", "20:30 - 22:40 h", "6", true},
            {"Sunday Sports Review", "21:00 - 22:00 h", "7", true},
            {"Night Documentary", "22:30 - 23:30 h", "1,2,3,4,5,6,7", false},
            {"Late Movie", "23:30 - 01:20 h", "5,6", false},
        },
        0.9, days, rng);
    orbis.shows[find_show(orbis, "Crime Files")].excluded[day(3, 30)] = true;
    orbis.shows[find_show(orbis, "Crime Files")].excluded[day(3, 31)] = true;

    Channel riverside;
    riverside.name = "Riverside TV";
    riverside.key = "riversidetv";
    riverside.group = "regional";
    riverside.cpp_sell_npt = 340;
    riverside.cpp_sell_pt = 560;
    riverside.scoef_sell = 1.0;
    riverside.tvc_scaling = 0.8;
    riverside.pcoef = 0.9;
    riverside.sov = 0.18;
    riverside.with_grp_target = true;
    riverside.wanted_airings = 60;
    riverside.shows = make_shows(
        {
            {"Riverside Today", "07:00 - 09:00 h", "1,2,3,4,5", false},
            {"Weekend Market", "10:00 - 11:00 h", "6,7", false},
            {"Regional Council Live", "10:00 - 12:00 h", "2", false},
            {"Local News", "12:00 - 12:20 h", "1,2,3,4,5,6,7", false},
            {"Regional Magazine", "17:00 - 17:45 h", "1,2,3,4,5", false},
            {"Farm and Garden", "18:00 - 18:30 h", "1,2,3,4,5", false},
            {"Riverside Evening News", "19:00 - 19:30 h", "1,2,3,4,5,6,7", true},
            {"Valley Sports", "20:00 - 21:00 h", "6,7", true},
            {"Feature Film", "20:30 - 22:30 h", "3,5", true},
            {"Music Night", "22:00 - 23:00 h", "5,6", false},
            {"Late News", "23:00 - 23:20 h", "1,2,3,4,5,6,7", false},
        },
        0.6, days, rng);
    riverside.shows[find_show(riverside, "Regional Council Live")].hidden = true;
    riverside.shows[find_show(riverside, "Local News")].excluded[day(3, 29)] = true;

    Channel valley;
    valley.name = "Valley 24";
    valley.key = "valley24";
    valley.group = "regional";
    valley.cpp_sell_npt = 310;
    valley.cpp_sell_pt = 520;
    valley.scoef_sell = 0.95;
    valley.tvc_scaling = 0.8;
    valley.pcoef = 0.9;
    valley.sov = 0.15;
    valley.pause_first = serial_of(2027, 4, 1);
    valley.pause_last = serial_of(2027, 4, 2);
    valley.with_grp_target = false;
    valley.wanted_airings = 60;
    valley.shows = make_shows(
        {
            {"Valley Breakfast", "06:30 - 08:30 h", "1,2,3,4,5", false},
            {"News at Noon", "12:00 - 12:15 h", "1,2,3,4,5,6,7", false},
            {"Sunday Brunch", "11:00 - 12:30 h", "7", false},
            {"Afternoon Classics", "14:00 - 16:00 h", "1,2,3,4,5,6,7", false},
            {"Valley Tonight", "19:15 - 19:45 h", "1,2,3,4,5,6,7", true},
            {"Mountain Stories", "20:00 - 20:50 h", "1,2,3,4", true},
            {"Weekend Movie", "20:15 - 22:15 h", "6,7", true},
            {"Talk Till Late", "22:30 - 23:30 h", "1,2,3,4,5", false},
            {"Night Owls", "23:30 - 00:30 h", "1,2,3,4,5,6,7", false},
        },
        0.6, days, rng);
    valley.shows[find_show(valley, "Weekend Movie")].excluded[day(3, 27)] = true;

    c.channels = {lumen, orbis, riverside, valley};

    // One spot is booked already: A in Lumen TV's Evening News on Friday 19 March.
    const Airing booked{find_show(c.channels[0], "Evening News"), day(3, 19), 0};
    size_channel(c, 0, rng, {booked});
    for (int n = 1; n < 4; ++n) size_channel(c, n, rng);

    // Two national channels share a sheet with a TV column; Riverside TV has
    // a show block under a header row; Valley 24 has its own TV column sheet.
    c.sheets = {
        {"National", PlanMode::TvColumn, {0, 1}},
        {"Riverside TV", PlanMode::ShowBlock, {2}},
        {"Valley 24", PlanMode::TvColumn, {3}},
    };
    c.notes = {
        "Zestberry Spring Refresh 2027: TV plan, 15 March to 13 April 2027",
        "",
        "Sheets: National (Lumen TV and Orbis One, told apart by the TV column), Riverside TV (one show block under the "
        "header row), Valley 24.",
        "Spot labels in the day cells: A = Zestberry Morning 15s, B = Zestberry Family 20s, C = Zestberry Spring 30s.",
        "Red day cells are not available (programming changes around Easter); leave them empty.",
        "One spot is already booked: A in Evening News on Lumen TV, Friday 19 March.",
        "Hidden rows hold shows that are not offered in this flight (Teleshopping Hour, Regional Council Live).",
        "Valley 24 carries no advertising on 1 and 2 April (pause in the brief).",
        "Grey columns are weekends. The Spots column and the Total rows count the labels in the day cells.",
        "Buying groups: National (Lumen TV, Orbis One) and Regional (Riverside TV, Valley 24).",
    };
    return c;
}

}  // namespace gen
