// spotplan-gen: command line.
#include "gen.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

const char* const kUsage =
    "Usage: spotplan-gen --out DIR [--demo]\n"
    "       spotplan-gen --out DIR [--channels N] [--shows N] [--days N] [--spots N]\n"
    "                    [--seed S] [--start YYYY-MM-DD]\n"
    "\n"
    "Writes a campaign folder that spotplan can plan: DIR/config.json, DIR/brief.xlsx,\n"
    "DIR/buying_conditions.xlsx and DIR/plan.xlsx. Existing files of these names are\n"
    "replaced. Every channel is sized so that a plan exists for it.\n"
    "\n"
    "  --out DIR        folder to write (created if missing)\n"
    "  --demo           the example campaign: four channels in two buying groups,\n"
    "                   three spots, 2027-03-15 to 2027-04-13 (takes no size options)\n"
    "  --channels N     TV channels (1..60, default 3)\n"
    "  --shows N        shows per channel (1..1990, default 40)\n"
    "  --days N         campaign days (1..92, at most 14 ISO weeks; default 21)\n"
    "  --spots N        spots (1..26, labels A, B, ...; default 3)\n"
    "  --seed S         random seed; the same seed gives the same campaign (default 1)\n"
    "  --start DATE     first campaign day (default 2027-03-01)\n"
    "  --help           show this text\n";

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

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string out;
        bool demo = false, sized = false;
        gen::Sizes sizes;
        sizes.start = gen::serial_of(2027, 3, 1);
        for (int n = 1; n < argc; ++n) {
            const std::string opt = argv[n];
            if (opt == "--help" || opt == "-h") {
                std::fputs(kUsage, stdout);
                return 0;
            }
            if (opt == "--demo") {
                demo = true;
                continue;
            }
            const bool takes_value = opt == "--out" || opt == "--channels" || opt == "--shows" || opt == "--days" ||
                                     opt == "--spots" || opt == "--seed" || opt == "--start";
            if (!takes_value) throw Usage("unknown option " + opt);
            if (n + 1 >= argc) throw Usage(opt + " needs a value");
            const std::string v = argv[++n];
            if (opt == "--out") {
                out = v;
            } else if (opt == "--channels") {
                sizes.channels = parse_int(opt, v, 1, 60), sized = true;
            } else if (opt == "--shows") {
                sizes.shows = parse_int(opt, v, 1, 1990), sized = true;
            } else if (opt == "--days") {
                sizes.days = parse_int(opt, v, 1, 92), sized = true;
            } else if (opt == "--spots") {
                sizes.spots = parse_int(opt, v, 1, 26), sized = true;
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
        const gen::Campaign c = demo ? gen::demo_campaign() : gen::random_campaign(sizes);
        gen::write_campaign(c, out);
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
        std::fprintf(stderr, "spotplan-gen: %s\n\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "spotplan-gen: %s\n", e.what());
        return 1;
    }
}
