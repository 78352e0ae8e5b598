// spotplan-bench-channel: one channel of the campaign in the working
// directory, built, given its start plan and solved, with the figures of
// each stage. For tuning the start plan and the solver; writes no log and no
// plan.
//
//   spotplan-bench-channel [--no-start] [--no-solve] [--lp] [--counts-lp] [--levels] [--bands] [--prime-totals] [--loud]
//                          [--threads N] [--spare N] [--seed S] [--gap G] [--seconds T] [--preprocess 0|1] [--count-bound T]
//                          TV...
//
// --loud lets the solver print its log. --lp also times the linear relaxation on its own (it is part of the start)
// and prints the parts of its objective, to hold against the plan's. --bands prints where the relaxation and the start
// stand in the budget band, the weekly bands and the spot caps, with the GRPs against their floor, the prime-time GRPs
// and the affinity row.
// --spare N lends the channel's improvement N cores (0 too: none yet), as the cores of ended channels are lent in a run.
// --seed S starts the parts searches of a large channel from other seeds (a run plans with 0): its plans there depend
// on which parts the rounds happen to choose, so a change is judged by the plans of several seeds, not of one.
// --prime-totals (with --lp) prints the relaxation's prime-time show totals and, for each way of rounding its fractional
// ones, the relaxation's bound with every prime-time show's airings held there, and the optimum of the relaxation with
// those totals whole that the start rounds where the deviation binds; after the solve, the plan's totals and the bound
// with them held.
// Where the prime-time deviation binds, those few totals decide how near the bound a plan can come.
// --levels prints the bound split on the level of the largest show total, with the levels of its least relaxations.
// --count-bound T solves the count model whole for T seconds on the --threads, from the start's counts, and prints its
// proven bound (a lower bound of the channel, which may lie above its relaxation where the floors bind) and its best
// counts.
// --gap, --seconds and --preprocess override the final solve's relative gap, time limit and preprocessing (for
// trying the solver's settings on one channel; the planner's own settings stay as they are).
//
// One line per channel on standard output, tab-separated:
//   <tv> build <s> start <s> <start objective|none> solve <s> <status> <objective> <bound> <gap>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/base.h"
#include "inputs/inputs.h"
#include "optimizer/optimizer.h"

namespace {

// buy / PT deviation / day differences / largest show GRPs at `v`.
std::string parts(const sp::ChannelModel& cm, const std::vector<double>& v) {
    const auto at = [&](const milp::LinExpr& e) {
        double sum = e.constant();
        for (const auto& [index, coef] : e.terms()) sum += coef * v[static_cast<std::size_t>(index)];
        return sum;
    };
    char buf[200];
    std::snprintf(buf, sizeof buf, "[buy %.0f pt %.2f diff %.0f max %.1f]", at(cm.buying_cost),
                  at(milp::LinExpr(cm.pt_grps_diff)), at(cm.day_diff_sum), at(milp::LinExpr(cm.max_grps_per_show)));
    return buf;
}

// Where the budget rows stand at `v`: the channel's selling cost in its
// band, each week's and each spot's, as value/low..high with a * where a
// row is within 1 % of the band's width of a side.
std::string bands(const sp::ChannelModel& cm, const std::vector<double>& v) {
    const sp::ChannelRules& r = cm.rules;
    double sell = 0;
    double grp = 0, pt_grp = 0, aff = 0;
    std::vector<double> week(r.weeks.size(), 0.0), spot(static_cast<std::size_t>(r.spot_count), 0.0);
    for (int i = 0; i < r.show_count; ++i)
        for (int j = 0; j < r.day_count; ++j)
            for (int k = 0; k < r.spot_count; ++k) {
                const double x = v[r.cell(i, j, k)];
                if (x == 0) continue;
                const double p = x * r.prices.sell(i, k);
                grp += x * r.grp[static_cast<std::size_t>(i)];
                if (r.prime[static_cast<std::size_t>(i)] != 0) pt_grp += x * r.grp[static_cast<std::size_t>(i)];
                aff += x * r.aff_coef[static_cast<std::size_t>(i)];
                sell += p;
                spot[static_cast<std::size_t>(k)] += p;
                const int w = r.week_of_day[static_cast<std::size_t>(j)];
                if (w >= 0) week[static_cast<std::size_t>(w)] += p;
            }
    std::string out;
    char buf[200];
    const auto row = [&](char kind, std::size_t n, double value, double lo, double hi) {
        const double width = std::max(1.0, hi - lo);
        const bool tight = value - lo < 0.01 * width || hi - value < 0.01 * width;
        std::snprintf(buf, sizeof buf, " %c%zu %.0f/%.0f..%.0f%s", kind, n, value, lo, hi, tight ? "*" : "");
        out += buf;
    };
    std::snprintf(buf, sizeof buf, " grp %.1f (floor %.1f) pt-grp %.1f (share %.3f) aff-row %.1f", grp,
                  r.grp_floor.value_or(0.0), pt_grp, r.pt_share, aff);
    out += buf;
    row('a', 0, sell, r.budget_lo, r.budget_hi);
    for (std::size_t w = 0; w < week.size(); ++w)
        if (!r.weeks[w].dark) row('w', w, week[w], r.weeks[w].lo, r.weeks[w].hi);
    for (std::size_t k = 0; k < spot.size(); ++k) row('s', k, spot[k], 0.0, r.spot_cap[k]);
    return out;
}

// Airings in all of show i at `v`.
double airings_of(const sp::ChannelRules& r, const std::vector<double>& v, int i) {
    double n = 0;
    for (int j = 0; j < r.day_count; ++j)
        for (int k = 0; k < r.spot_count; ++k)
            if (r.allowed[r.cell(i, j, k)] != 0) n += v[r.cell(i, j, k)];
    return n;
}

// The prime-time shows that may air.
std::vector<int> prime_shows(const sp::ChannelRules& r) {
    std::vector<int> out;
    for (int i = 0; i < r.show_count; ++i) {
        if (r.prime[static_cast<std::size_t>(i)] == 0) continue;
        bool any = false;
        for (int j = 0; j < r.day_count && !any; ++j)
            for (int k = 0; k < r.spot_count; ++k) any = any || r.allowed[r.cell(i, j, k)] != 0;
        if (any) out.push_back(i);
    }
    return out;
}

// The prime-time shows' airings at `v` that are not 0: " show=airings".
std::string prime_totals(const sp::ChannelModel& cm, const std::vector<double>& v) {
    std::string out;
    char buf[64];
    for (const int i : prime_shows(cm.rules)) {
        const double n = airings_of(cm.rules, v, i);
        if (n < 1e-6) continue;
        std::snprintf(buf, sizeof buf, " %d=%.4g", i, n);
        out += buf;
    }
    return out.empty() ? " none" : out;
}

// The relaxation's bound with each of `shows` airing `totals[d]` times in
// all, and its parts; "no solution" when none keeps them.
std::string held_bound(const sp::ChannelModel& cm, const std::vector<int>& shows, const std::vector<double>& totals) {
    const sp::ChannelRules& r = cm.rules;
    sp::ChannelModel held = cm;
    for (std::size_t d = 0; d < shows.size(); ++d) {
        milp::LinExpr airings;
        for (int j = 0; j < r.day_count; ++j)
            for (int k = 0; k < r.spot_count; ++k)
                if (r.allowed[r.cell(shows[d], j, k)] != 0) airings.add(cm.x(shows[d], j, k), 1.0);
        held.model.add_eq(airings, totals[d]);
    }
    const std::optional<std::vector<double>> lp = held.model.relaxation();
    if (!lp) return "no solution";
    char buf[64];
    std::snprintf(buf, sizeof buf, "bound %.2f ", held.model.objective_at(*lp));
    return buf + parts(held, *lp);
}

// The relaxation's prime-time totals, and for each way of rounding its
// fractional ones (the five nearest a half, down or up; every other one to
// the nearest whole number) the relaxation's bound with every prime-time
// show's airings held there.
void print_prime_roundings(const sp::ChannelModel& cm, const std::vector<double>& relaxed) {
    const sp::ChannelRules& r = cm.rules;
    const std::vector<int> shows = prime_shows(r);
    std::vector<double> total;
    std::vector<std::pair<double, std::size_t>> doubtful;
    for (std::size_t d = 0; d < shows.size(); ++d) {
        total.push_back(airings_of(r, relaxed, shows[d]));
        const double frac = total[d] - std::floor(total[d]);
        if (frac > 1e-6 && frac < 1 - 1e-6) doubtful.emplace_back(std::fabs(frac - 0.5), d);
    }
    std::sort(doubtful.begin(), doubtful.end());
    if (doubtful.size() > 5) doubtful.resize(5);
    std::printf("\n  prime totals:%s\n", prime_totals(cm, relaxed).c_str());
    for (unsigned mask = 0; mask < (1U << doubtful.size()); ++mask) {
        std::vector<double> rounded;
        std::string desc;
        char buf[64];
        for (std::size_t d = 0; d < shows.size(); ++d) {
            double n = std::nearbyint(total[d]);
            for (std::size_t b = 0; b < doubtful.size(); ++b)
                if (doubtful[b].second == d) n = std::floor(total[d]) + ((mask >> b) & 1U);
            rounded.push_back(n);
            if (n > 0) {
                std::snprintf(buf, sizeof buf, " %d=%.0f", shows[d], n);
                desc += buf;
            }
        }
        std::printf("  held%s: %s\n", desc.c_str(), held_bound(cm, shows, rounded).c_str());
    }
    // What the start makes of them where the deviation binds.
    const std::optional<std::vector<double>> whole = sp::prime_whole_relaxation(cm, relaxed, 30.0);
    if (whole)
        std::printf("  whole:%s, bound %.2f %s\n", prime_totals(cm, *whole).c_str(), cm.model.objective_at(*whole),
                    parts(cm, *whole).c_str());
    else
        std::printf("  whole: none (the deviation is less than half the objective, or no solution in 30 s)\n");
}

// The plan's prime-time totals, and the relaxation's bound with every
// prime-time show held at them.
std::string plan_prime_totals(const sp::ChannelModel& cm, const std::vector<double>& plan) {
    const std::vector<int> shows = prime_shows(cm.rules);
    std::vector<double> totals;
    for (const int i : shows) totals.push_back(std::nearbyint(airings_of(cm.rules, plan, i)));
    return prime_totals(cm, plan) + ", held there: " + held_bound(cm, shows, totals);
}

double since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    bool levels = false;
    bool start = true, solve = true, lp = false, counts_lp = false, loud = false, show_bands = false, primes = false;
    int threads = 1, spare = -1;
    unsigned long long seed = 0;
    std::optional<double> gap, seconds, count_bound;
    std::optional<bool> preprocess;
    std::vector<std::string> tvs;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--no-start") == 0) {
            start = false;
        } else if (std::strcmp(argv[a], "--no-solve") == 0) {
            solve = false;
        } else if (std::strcmp(argv[a], "--loud") == 0) {
            loud = true;
        } else if (std::strcmp(argv[a], "--bands") == 0) {
            show_bands = true;
        } else if (std::strcmp(argv[a], "--prime-totals") == 0) {
            primes = true;
        } else if (std::strcmp(argv[a], "--levels") == 0) {
            levels = true;
        } else if (std::strcmp(argv[a], "--lp") == 0) {
            lp = true;
        } else if (std::strcmp(argv[a], "--count-bound") == 0 && a + 1 < argc) {
            count_bound = std::atof(argv[++a]);
        } else if (std::strcmp(argv[a], "--counts-lp") == 0) {
            counts_lp = true;
        } else if (std::strcmp(argv[a], "--threads") == 0 && a + 1 < argc) {
            threads = std::atoi(argv[++a]);
        } else if (std::strcmp(argv[a], "--spare") == 0 && a + 1 < argc) {
            spare = std::atoi(argv[++a]);
        } else if (std::strcmp(argv[a], "--seed") == 0 && a + 1 < argc) {
            seed = std::strtoull(argv[++a], nullptr, 10);
        } else if (std::strcmp(argv[a], "--gap") == 0 && a + 1 < argc) {
            gap = std::atof(argv[++a]);
        } else if (std::strcmp(argv[a], "--seconds") == 0 && a + 1 < argc) {
            seconds = std::atof(argv[++a]);
        } else if (std::strcmp(argv[a], "--preprocess") == 0 && a + 1 < argc) {
            preprocess = std::atoi(argv[++a]) != 0;
        } else if (argv[a][0] == '-') {
            std::fprintf(stderr,
                         "usage: spotplan-bench-channel [--no-start] [--no-solve] [--lp] [--counts-lp] [--levels] [--bands] [--prime-totals] [--loud] [--threads N] [--spare N] [--seed S] [--gap G]"
                         " [--seconds T] [--preprocess 0|1] [--count-bound T] TV...\n");
            return 2;
        } else {
            tvs.emplace_back(argv[a]);
        }
    }
    sp::init_log_names();
    return sp::run_guarded([&] {
        sp::LogCapture quiet;
        const sp::Config conf = sp::load_config();
        sp::BriefInfo brief = sp::load_brief(conf);
        sp::apply_buying_conditions(brief, conf);
        const sp::TvShowsInfo tv_shows = sp::load_shows(conf, brief);
        for (const auto& [tv, cs] : tv_shows) {
            if (!tvs.empty() && std::find(tvs.begin(), tvs.end(), tv) == tvs.end()) continue;
            auto t = std::chrono::steady_clock::now();
            sp::ChannelModel cm = sp::build_channel_model(tv, brief, cs.shows);
            const double build_s = since(t);
            t = std::chrono::steady_clock::now();
            if (lp) {
                const auto lpv = cm.model.relaxation();
                std::printf("lp %.3f %s\t", since(t), lpv ? parts(cm, *lpv).c_str() : "none");
                if (lpv && show_bands) std::printf("\n  lp bands:%s\n", bands(cm, *lpv).c_str());
                if (lpv && primes) print_prime_roundings(cm, *lpv);
            }
            if (counts_lp) {
                t = std::chrono::steady_clock::now();
                const auto c = sp::relax_counts(cm, 1e9);
                std::printf("counts lp %.3f bound %.2f\t", since(t), c ? c->bound : -1.0);
            }
            if (levels) {
                t = std::chrono::steady_clock::now();
                const sp::ShowLevels split = sp::split_on_show_levels(cm, sp::ShowLevelOptions{1e9, 1 << 20, 3});
                std::printf("levels %.3f bound %.2f at", since(t), split.bound.value_or(-1));
                for (double level : split.levels) std::printf(" %.3f", level);
                std::printf("\t");
            }
            t = std::chrono::steady_clock::now();
            sp::ChannelSolveSettings settings;
            settings.threads = threads;
            settings.start = start;
            settings.seed = seed;
            milp::SpareCores lent;
            lent.give(spare);
            if (spare >= 0) settings.spare = &lent;
            milp::SolveOptions options = sp::channel_solve_options(tv, brief, cs.shows, cm, settings);
            options.quiet = !loud;
            if (gap) options.relative_gap = *gap;
            if (seconds) options.time_limit_seconds = *seconds;
            if (preprocess) options.preprocess = *preprocess;
            const double start_s = since(t);
            std::string start_obj = "none";
            if (!options.start.empty())
                start_obj = std::to_string(cm.model.objective_at(options.start)) + " " + parts(cm, options.start);
            std::printf("%s\tbuild %.3f\tstart %.3f\t%s", tv.c_str(), build_s, start_s, start_obj.c_str());
            if (show_bands && !options.start.empty()) std::printf("\n  start bands:%s\n", bands(cm, options.start).c_str());
            if (count_bound) {
                t = std::chrono::steady_clock::now();
                const std::optional<sp::CountBound> cb =
                    sp::bound_by_counts(cm, options.start.empty() ? nullptr : &options.start, *count_bound, threads);
                std::printf("\tcount bound %.3f %.2f best %.2f", since(t), cb ? cb->bound : -1.0,
                            cb && cb->best ? *cb->best : -1.0);
            }
            if (solve) {
                sp::solve_channel_model(tv, brief, cm, options);
                const milp::SolveStats& st = cm.model.stats();
                std::printf("\tsolve %.2f\t%s\t%.2f\t%.2f\t%.4f", st.seconds, cm.model.status_name().c_str(),
                            cm.model.objective_value().value_or(-1), st.best_bound.value_or(-1), st.gap.value_or(-1));
                if (cm.model.has_values()) {
                    std::vector<double> v(cm.model.var_count());
                    for (std::size_t n = 0; n < v.size(); ++n)
                        v[n] = cm.model.value(milp::Var{static_cast<int>(n)}).value_or(0.0);
                    std::printf(" %s", parts(cm, v).c_str());
                    if (primes) std::printf("\n  plan's prime totals:%s", plan_prime_totals(cm, v).c_str());
                }
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    });
}
