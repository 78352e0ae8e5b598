// spotplan-gen: writes campaign folders (config.json and the three input
// workbooks) for demonstrations and benchmarks. It is an independent producer
// of input files: it shares no code with the planner.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace gen {

// ---- random numbers ------------------------------------------------------
// splitmix64: the same stream on every platform and library version.
struct Rng {
    std::uint64_t state;
    explicit Rng(std::uint64_t seed) : state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    double uniform(double lo, double hi) { return lo + (hi - lo) * unit(); }
    int between(int lo, int hi) {  // inclusive
        return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    bool chance(double p) { return unit() < p; }
};

double round_to(double v, double step);

// ---- calendar --------------------------------------------------------------
// A date is a day serial: days since 1970-01-01.
struct Ymd { int y, m, d; };
int serial_of(int y, int m, int d);
Ymd ymd_of(int serial);
int weekday_of(int serial);   // 1 Monday .. 7 Sunday
int iso_week_of(int serial);  // ISO-8601 week number
// The week number the campaign lists for a day: ISO week 53 is listed as 1,
// which is how a planner's week list treats it.
int listed_week_of(int serial);
std::optional<int> parse_date(const std::string& text);  // YYYY-MM-DD
std::string date_text(int serial);                       // YYYY-MM-DD
std::string hhmm(int minutes);                           // HH:MM, wrapped at midnight

// ---- the campaign ---------------------------------------------------------
struct Spot {
    std::string name;
    std::string label;
    int duration = 30;  // seconds
    double share = 0;   // of each channel's budget
    int first_day = 0;  // serial, inclusive
    int last_day = 0;   // serial, inclusive
};

struct Show {
    std::string name;
    std::string air_time;   // "20:45 - 21:30 h"
    std::string days_text;  // "1,2,3,4,5"
    std::set<int> days;     // week days 1..7
    bool pt = false;
    double cpp_coef = 1;     // GRPs per airing
    double target_coef = 1;  // TRPs per airing
    double k2 = 1, k3 = 1;
    bool hidden = false;        // its plan row is hidden: not a show of the plan
    std::vector<bool> excluded; // per campaign day: day cell in the avoid colour
};

struct Airing {
    int show, day, spot;  // show index, campaign day index, spot index
};

// Which shows the sizer builds a channel's schedule from: all of them, or
// only the best part by affinity (TRP per GRP) or by GRPs per euro, so that
// the targets taken from the schedule are near the best the channel offers.
enum class Lean { None, Affinity, Grp };

struct Channel {
    std::string name;  // as in the brief
    std::string key;   // the loose matching key of the name
    std::string group; // group key
    double cpp_sell_npt = 0, cpp_sell_pt = 0;
    double scoef_sell = 1;
    double tvc_scaling = 1;
    double pcoef = 1;
    double sov = 0.2;
    std::optional<int> pause_first, pause_last;  // serials
    bool with_grp_target = false;
    std::vector<Show> shows;
    int wanted_airings = 40;
    Lean lean = Lean::None;
    // Target affinity just below the schedule's (to 0.01) instead of a round
    // value below it.
    bool tight_affinity = false;
    // With a GRP target: the target is the schedule's GRP times this factor
    // over 0.95 (the model asks for 95 % of the target); without it the
    // target is a round value below 98 % of the schedule's GRP.
    std::optional<double> grp_factor;
    // Filled by size_channel():
    double budget = 0;
    double target_aff = 0;
    std::optional<double> target_grp;
    double target_trp = 0;
    std::vector<Airing> schedule;     // a schedule that meets every rule
    std::vector<Airing> preselected;  // spots already placed in the plan
};

struct Group {
    std::string title;  // header cell in the buying conditions
    std::string key;    // member of tv_groups
    double buy_npt = 0, buy_pt = 0;
    double scoef[12] = {};
};

struct Week {
    int number;  // listed week number
    double grp_budget;
};

enum class PlanMode { TvColumn, ShowBlock };

struct PlanSheet {
    std::string name;
    PlanMode mode = PlanMode::TvColumn;
    std::vector<int> channels;  // indices into Campaign::channels
};

struct Campaign {
    std::string client, brand, campaign;
    int first_day = 0, last_day = 0;  // serials
    double exch_rate = 1;
    double pt_share = 0.4;
    int max_in_3_days = 2;
    double overspend = 0.15, underspend = 0.15;
    std::vector<Spot> spots;
    std::vector<Channel> channels;
    std::vector<Group> groups;
    std::vector<Week> weeks;
    std::vector<PlanSheet> sheets;
    std::vector<std::string> notes;  // lines of the plan's Notes sheet
    std::uint32_t avoid_rgb = 0xFF0000;
    std::string title;  // plan sheet titles

    int day_count() const { return last_day - first_day + 1; }
    double total_budget() const;
};

struct Sizes {
    int channels = 3, shows = 40, days = 21, spots = 3;
    std::uint64_t seed = 1;
    int start = 0;  // serial
};

// One buying group per three channels, titled "{title} n" with the key
// "{key}n", and monthly coefficients drawn from [lo, hi) to two decimals.
std::vector<Group> buying_groups(int channels, const std::string& title, const std::string& key, double lo,
                                 double hi, Rng& rng);
// Channel n (from 0), "Channel 01" and so on, in group n / 3.
Channel numbered_channel(int n, const std::vector<Group>& groups);

Campaign demo_campaign();
Campaign random_campaign(const Sizes& sizes);

// Named kinds of benchmark campaigns. "basic" is random_campaign; the others
// draw realistic prices and ratings and each stresses one part of the model
// (or all at once: "mixed"). A family's default sizes apply where the
// command line gives none.
struct Family {
    const char* name;
    const char* summary;
    Sizes defaults;
};
const std::vector<Family>& families();
const Family* find_family(const std::string& name);
Campaign family_campaign(const std::string& family, const Sizes& sizes);

// Lists every week the campaign touches, with GRP budgets in proportion to
// its days (scaled by per_day).
std::vector<Week> weeks_by_days(int first_day, int last_day, double per_day);

// Builds a schedule for the channel that keeps every hard rule of the planner
// and sets the channel's budget, affinity and GRP targets so that this
// schedule is inside all of them: the channel is then feasible. Throws
// std::runtime_error when no such schedule is found.
void size_channel(Campaign& c, int channel, Rng& rng, const std::vector<Airing>& fixed = {});

// Up to `count` cells of the channel that a spot may take together (open
// cells, no two in one show and day, within the three-day limit), drawn at
// random with about `pt_part` of them in prime-time shows: spots a planner
// books before the run.
std::vector<Airing> open_cells(Campaign& c, int channel, Rng& rng, int count, double pt_part);

// The selling price of one airing of spot k in show s on channel ch.
double selling_price(const Channel& ch, const Show& s, const Spot& k);

void write_campaign(const Campaign& c, const std::string& dir);

// Writes a copy of the blank plan with every channel's schedule in its day
// cells: a plan that keeps every rule, for checking the generator.
void write_schedule_plan(const Campaign& c, const std::string& path);

}  // namespace gen
