// spotplan-gen: command line.
#include "gen.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

namespace {

const char* const kUsage =
    "Usage: spotplan-gen --out DIR [--demo]\n"
    "       spotplan-gen --out DIR [--family NAME] [--channels N] [--shows N] [--days N]\n"
    "                    [--spots N] [--seed S] [--start YYYY-MM-DD] [--schedule-plan FILE]\n"
    "\n"
    "Writes a campaign folder that spotplan can plan: DIR/config.json, DIR/brief.xlsx,\n"
    "DIR/buying_conditions.xlsx and DIR/plan.xlsx. Existing files of these names are\n"
    "replaced. Every channel is sized so that a plan exists for it.\n"
    "\n"
    "  --out DIR        folder to write (created if missing)\n"
    "  --demo           the example campaign: four channels in two buying groups,\n"
    "                   three spots, 2027-03-15 to 2027-04-13 (takes no size options)\n"
    "  --family NAME    the kind of campaign (default basic; see below); its sizes\n"
    "                   apply where no size option is given\n"
    "  --channels N     TV channels (1..60)\n"
    "  --shows N        shows per channel (1..1990)\n"
    "  --days N         campaign days (1..92, at most 14 ISO weeks)\n"
    "  --spots N        spots (1..26, labels A, B, ...)\n"
    "  --seed S         random seed; the same seed gives the same campaign (default 1)\n"
    "  --start DATE     first campaign day (default 2027-03-01; a family that needs a\n"
    "                   certain week day starts on the next one)\n"
    "  --schedule-plan FILE\n"
    "                   also write FILE: the plan with the schedule each channel was\n"
    "                   sized by in its day cells, a plan that keeps every rule\n"
    "  --help           show this text\n"
    "\n"
    "Families (channels x shows x days x spots by default):\n";
struct Usage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

int parse_int(const std::string& opt, const std::string& v, int lo, int hi) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end || errno || n < lo || n > hi)
        throw Usage(opt + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not '" +
                    v + "'");
    return static_cast<int>(n);
}

void print_usage(FILE* to) {
    std::fputs(kUsage, to);
    for (const gen::Family& f : gen::families())
        std::fprintf(to, "  %-10s %2dx%dx%dx%d  %s\n", f.name, f.defaults.channels, f.defaults.shows, f.defaults.days,
                     f.defaults.spots, f.summary);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string out, family = "basic", schedule_plan;
        bool demo = false, sized = false;
        std::optional<int> channels, shows, days, spots;
        gen::Sizes sizes;
        sizes.start = gen::serial_of(2027, 3, 1);
        for (int n = 1; n < argc; ++n) {
            const std::string opt = argv[n];
            if (opt == "--help" || opt == "-h") {
                print_usage(stdout);
                return 0;
            }
            if (opt == "--demo") {
                demo = true;
                continue;
            }
            const bool takes_value = opt == "--out" || opt == "--channels" || opt == "--shows" || opt == "--days" ||
                                     opt == "--spots" || opt == "--seed" || opt == "--start" || opt == "--family" ||
                                     opt == "--schedule-plan";
            if (!takes_value) throw Usage("unknown option " + opt);
            if (n + 1 >= argc) throw Usage(opt + " needs a value");
            const std::string v = argv[++n];
            if (opt == "--out") {
                out = v;
            } else if (opt == "--schedule-plan") {
                schedule_plan = v;
            } else if (opt == "--family") {
                if (!gen::find_family(v)) throw Usage("no family named '" + v + "'");
                family = v, sized = true;
            } else if (opt == "--channels") {
                channels = parse_int(opt, v, 1, 60), sized = true;
            } else if (opt == "--shows") {
                shows = parse_int(opt, v, 1, 1990), sized = true;
            } else if (opt == "--days") {
                days = parse_int(opt, v, 1, 92), sized = true;
            } else if (opt == "--spots") {
                spots = parse_int(opt, v, 1, 26), sized = true;
            } else if (opt == "--seed") {
                char* end = nullptr;
                errno = 0;
                sizes.seed = std::strtoull(v.c_str(), &end, 10);
                if (v.empty() || *end || errno || v[0] == '-') throw Usage("--seed needs a whole number, not '" + v + "'");
                sized = true;
            } else if (opt == "--start") {
                const auto d = gen::parse_date(v);
                if (!d) throw Usage("--start needs a date YYYY-MM-DD, not '" + v + "'");
                sizes.start = *d;
                sized = true;
            }
        }
        if (out.empty()) throw Usage("--out DIR is required");
        if (demo && sized) throw Usage("--demo takes no size options");
        const gen::Sizes& given = gen::find_family(family)->defaults;
        sizes.channels = channels.value_or(given.channels);
        sizes.shows = shows.value_or(given.shows);
        sizes.days = days.value_or(given.days);
        sizes.spots = spots.value_or(given.spots);
        const gen::Campaign c = demo ? gen::demo_campaign() : gen::family_campaign(family, sizes);
        gen::write_campaign(c, out);
        if (!schedule_plan.empty()) gen::write_schedule_plan(c, schedule_plan);
        std::printf("Wrote %s: %zu channels, %zu spots, %d days, %zu ISO weeks.\n", out.c_str(), c.channels.size(),
                    c.spots.size(), c.day_count(), c.weeks.size());
        for (const gen::Channel& ch : c.channels) {
            double grp = 0;
            for (const gen::Airing& a : ch.schedule) grp += ch.shows[a.show].cpp_coef;
            std::printf("  %-14s budget %10.2f EUR, affinity %.2f, GRP target %s; a feasible plan has %zu airings, %.1f GRP\n",
                        ch.name.c_str(), ch.budget, ch.target_aff,
                        ch.target_grp ? std::to_string(static_cast<int>(*ch.target_grp)).c_str() : "none",
                        ch.schedule.size(), grp);
        }
        return 0;
    } catch (const Usage& e) {
        std::fprintf(stderr, "spotplan-gen: %s\n\n", e.what());
        print_usage(stderr);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "spotplan-gen: %s\n", e.what());
        return 1;
    }
}
