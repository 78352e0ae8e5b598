// Sizing a channel so that its plan is feasible.
//
// The generator does not guess budgets. It builds, for each channel, one
// concrete schedule that keeps every hard rule the planner enforces (one spot
// per show and day, allowed week days, excluded day cells, spot windows, the
// channel pause, preselected spots, the three-day limit) and then chooses the
// channel's budget, target affinity and GRP target so that this schedule is
// inside all the bands:
//   - selling cost within 98%..102% of the budget;
//   - each spot at most 102% of its share of the budget;
//   - each listed week within its share of the budget minus the underspend
//     and plus the overspend tolerance;
//   - TRP at least affinity x GRP, GRP at least 95% of the GRP target.
// A channel whose schedule proves all of this has at least one solution.
#include "gen.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace gen {

double selling_price(const Channel& ch, const Show& s, const Spot& k) {
    double reduce = 1;
    if (ch.tvc_scaling == 1)
        reduce = k.duration / 30.0;
    else if (k.duration < 30)
        reduce = ch.tvc_scaling;
    const double cpp = s.pt ? ch.cpp_sell_pt : ch.cpp_sell_npt;
    return reduce * cpp * ch.scoef_sell * s.k2 * s.k3 * s.cpp_coef;
}

namespace {

struct Sizer {
    const Campaign& c;
    Channel& ch;
    Rng& rng;
    int days, shows, spots, weeks;
    std::vector<int> week_of_day;        // index into c.weeks
    std::vector<double> week_share;      // as the brief reader computes it
    std::vector<std::vector<double>> price;  // [show][spot]
    std::vector<std::vector<char>> used;     // [show][day]
    std::vector<int> day_load;
    std::vector<Airing> airings;
    std::vector<char> fixed;  // per airing: preselected, never removed

    Sizer(const Campaign& c_, Channel& ch_, Rng& rng_)
        : c(c_), ch(ch_), rng(rng_), days(c_.day_count()), shows(static_cast<int>(ch_.shows.size())),
          spots(static_cast<int>(c_.spots.size())), weeks(static_cast<int>(c_.weeks.size())) {
        double total = 0;
        for (const Week& w : c.weeks) total += w.grp_budget;
        for (const Week& w : c.weeks) week_share.push_back(w.grp_budget / total);
        // A day of a week the brief does not list belongs, as the planner
        // allocates it, to the lowest listed week when it comes before every
        // listed day and to the highest when it comes after them all.
        int first_listed = -1, last_listed = -1, lowest = 0, highest = 0;
        for (int w = 0; w < weeks; ++w) {
            if (c.weeks[w].number < c.weeks[lowest].number) lowest = w;
            if (c.weeks[w].number > c.weeks[highest].number) highest = w;
        }
        for (int j = 0; j < days; ++j) {
            const int lw = listed_week_of(c.first_day + j);
            int idx = -1;
            for (int w = 0; w < weeks; ++w)
                if (c.weeks[w].number == lw) idx = w;
            if (idx >= 0) {
                if (first_listed < 0) first_listed = j;
                last_listed = j;
            }
            week_of_day.push_back(idx);
        }
        for (int j = 0; j < days; ++j) {
            if (week_of_day[j] >= 0) continue;
            if (first_listed >= 0 && j > first_listed && j < last_listed)
                throw std::runtime_error("campaign day " + date_text(c.first_day + j) +
                                         " has no listed week and is not at the campaign's start or end");
            week_of_day[j] = first_listed < 0 || j < first_listed ? lowest : highest;
        }
        price.assign(shows, std::vector<double>(spots, 0));
        for (int i = 0; i < shows; ++i)
            for (int k = 0; k < spots; ++k) price[i][k] = selling_price(ch, ch.shows[i], c.spots[k]);
        used.assign(shows, std::vector<char>(days, 0));
        day_load.assign(days, 0);
        preferred.assign(shows, 1);
    }

    // Shows the fill and the balance may add airings in (see Lean).
    std::vector<char> preferred;

    bool cell_ok(int i, int j, int k) const {
        const Show& s = ch.shows[i];
        const int date = c.first_day + j;
        if (s.hidden || s.excluded[j] || !s.days.count(weekday_of(date))) return false;
        if (date < c.spots[k].first_day || date > c.spots[k].last_day) return false;
        if (ch.pause_first && ch.pause_last && date >= *ch.pause_first && date <= *ch.pause_last) return false;
        return week_share[week_of_day[j]] > 0;
    }

    bool three_ok(int i, int j) const {
        for (int d = j - 2; d <= j; ++d) {
            if (d < 0 || d + 2 >= days) continue;
            int n = 1;
            for (int e = d; e <= d + 2; ++e) n += used[i][e];
            if (n > c.max_in_3_days) return false;
        }
        return true;
    }

    bool can_place(int i, int j, int k) const { return !used[i][j] && cell_ok(i, j, k) && three_ok(i, j); }

    void place(const Airing& a, bool is_fixed) {
        used[a.show][a.day] = 1;
        ++day_load[a.day];
        airings.push_back(a);
        fixed.push_back(is_fixed);
    }

    // Free cells for spot k in week w.
    std::vector<std::pair<int, int>> candidates(int w, int k) const {
        std::vector<std::pair<int, int>> out;
        for (int j = 0; j < days; ++j) {
            if (week_of_day[j] != w) continue;
            for (int i = 0; i < shows; ++i)
                if (preferred[i] && can_place(i, j, k)) out.push_back({i, j});
        }
        return out;
    }

    // Splits the money over weeks and spots: rows sum to the week shares,
    // columns to the spot shares, zero where a spot has no cell in a week.
    std::vector<std::vector<double>> split() const {
        std::vector<std::vector<double>> m(weeks, std::vector<double>(spots, 0));
        for (int j = 0; j < days; ++j)
            for (int i = 0; i < shows; ++i)
                for (int k = 0; k < spots; ++k)
                    if (cell_ok(i, j, k)) m[week_of_day[j]][k] += 1;
        for (int it = 0; it < 2000; ++it) {
            for (int w = 0; w < weeks; ++w) {
                double row = 0;
                for (double v : m[w]) row += v;
                if (row > 0)
                    for (double& v : m[w]) v *= week_share[w] / row;
            }
            for (int k = 0; k < spots; ++k) {
                double col = 0;
                for (int w = 0; w < weeks; ++w) col += m[w][k];
                if (col > 0)
                    for (int w = 0; w < weeks; ++w) m[w][k] *= c.spots[k].share / col;
            }
        }
        for (int w = 0; w < weeks; ++w) {
            double row = 0;
            for (double v : m[w]) row += v;
            if (std::fabs(row - week_share[w]) > 0.01 * std::max(week_share[w], 0.01))
                throw std::runtime_error("channel " + ch.name + ": the spot windows and allowed cells cannot carry the share of week " +
                                         std::to_string(c.weeks[w].number));
        }
        return m;
    }

    struct Totals {
        double sell = 0, grp = 0, trp = 0;
        std::vector<double> per_spot, per_week;
    };
    Totals totals() const {
        Totals t;
        t.per_spot.assign(spots, 0);
        t.per_week.assign(weeks, 0);
        for (const Airing& a : airings) {
            const double p = price[a.show][a.spot];
            t.sell += p;
            t.per_spot[a.spot] += p;
            t.per_week[week_of_day[a.day]] += p;
            t.grp += ch.shows[a.show].cpp_coef;
            t.trp += ch.shows[a.show].target_coef;
        }
        return t;
    }

    // The range of budgets, as factors of the selling cost, for which the
    // schedule keeps every budget band (with a small safety margin).
    std::pair<double, double> budget_range(const Totals& t) const {
        double lo = 1 / 1.02, hi = 1 / 0.98;
        for (int k = 0; k < spots; ++k)
            if (c.spots[k].share > 0)
                lo = std::max(lo, t.per_spot[k] / (c.spots[k].share * t.sell) / 1.02);
            else if (t.per_spot[k] > 0)
                hi = 0;
        for (int w = 0; w < weeks; ++w) {
            if (week_share[w] <= 0) continue;
            const double rho = t.per_week[w] / (week_share[w] * t.sell);
            lo = std::max(lo, rho / (1 + c.overspend));
            hi = std::min(hi, rho / (1 - c.underspend));
        }
        return {lo * 1.002, hi * 0.998};
    }

    void fill(double goal) {
        const auto m = split();
        std::vector<std::vector<char>> done(weeks, std::vector<char>(spots, 0));
        std::vector<std::vector<double>> money(weeks, std::vector<double>(spots, 0));
        for (const Airing& a : airings) money[week_of_day[a.day]][a.spot] += price[a.show][a.spot];
        for (;;) {
            int bw = -1, bk = -1;
            double best = 0;
            for (int w = 0; w < weeks; ++w)
                for (int k = 0; k < spots; ++k) {
                    const double target = m[w][k] * goal;
                    if (done[w][k] || target <= 0) continue;
                    const double deficit = (target - money[w][k]) / target;
                    if (deficit > best) best = deficit, bw = w, bk = k;
                }
            if (bw < 0) break;
            const double remaining = m[bw][bk] * goal - money[bw][bk];
            auto cand = candidates(bw, bk);
            std::vector<std::pair<int, int>> fitting;
            for (auto cell : cand)
                if (price[cell.first][bk] <= remaining * 1.25) fitting.push_back(cell);
            std::pair<int, int> cell{-1, -1};
            if (!fitting.empty()) {
                // Spread the airings: prefer the days that carry fewest.
                int least = 1 << 30;
                for (auto f : fitting) least = std::min(least, day_load[f.second]);
                std::vector<std::pair<int, int>> quiet;
                for (auto f : fitting)
                    if (day_load[f.second] == least) quiet.push_back(f);
                cell = quiet[rng.between(0, static_cast<int>(quiet.size()) - 1)];
            } else if (!cand.empty()) {
                cell = *std::min_element(cand.begin(), cand.end(), [&](auto a, auto b) {
                    return price[a.first][bk] < price[b.first][bk];
                });
                if (price[cell.first][bk] > 2 * remaining) cell = {-1, -1};
            }
            if (cell.first < 0) {
                done[bw][bk] = 1;
                continue;
            }
            place({cell.first, cell.second, bk}, false);
            money[bw][bk] += price[cell.first][bk];
        }
    }

    // How far the schedule is from having a budget that keeps every band:
    // the lowest allowed budget factor minus the highest (at most 0 when a
    // budget exists).
    double gap(const Totals& t) const {
        if (t.sell <= 0) return 1e300;
        auto [lo, hi] = budget_range(t);
        return lo - hi;
    }

    // Local search: adds or removes the one airing that brings the schedule
    // closest to a budget that keeps every band, until one exists.
    std::pair<double, double> balance() {
        for (int it = 0; it < 20000; ++it) {
            Totals t = totals();
            const double now = gap(t);
            if (now <= 0) {
                auto [lo, hi] = budget_range(t);
                return {lo * t.sell, hi * t.sell};
            }
            double best = now;
            int ties = 0;
            Airing add{-1, -1, -1};
            int remove = -1;
            auto consider = [&](double g, const Airing& a, int r) {
                if (g < best - 1e-12) {
                    best = g, ties = 1, add = a, remove = r;
                } else if (ties > 0 && std::fabs(g - best) <= 1e-12 && rng.between(0, ties++) == 0) {
                    add = a, remove = r;
                }
            };
            auto shifted = [&](int k, int j, double p) {
                Totals u = t;
                u.sell += p;
                u.per_spot[k] += p;
                u.per_week[week_of_day[j]] += p;
                return gap(u);
            };
            for (int i = 0; i < shows; ++i)
                for (int j = 0; j < days; ++j) {
                    if (!preferred[i] || used[i][j] || !three_ok(i, j)) continue;
                    for (int k = 0; k < spots; ++k)
                        if (cell_ok(i, j, k)) consider(shifted(k, j, price[i][k]), {i, j, k}, -1);
                }
            for (int n = 0; n < static_cast<int>(airings.size()); ++n) {
                if (fixed[n]) continue;
                const Airing& a = airings[n];
                consider(shifted(a.spot, a.day, -price[a.show][a.spot]), {-1, -1, -1}, n);
            }
            if (ties == 0) break;
            if (remove >= 0) {
                const Airing a = airings[remove];
                used[a.show][a.day] = 0;
                --day_load[a.day];
                airings.erase(airings.begin() + remove);
                fixed.erase(fixed.begin() + remove);
            } else {
                place(add, false);
            }
        }
        throw std::runtime_error("channel " + ch.name + ": could not find a budget that every week and spot band allows");
    }

    void check(double budget) const {
        const Totals t = totals();
        auto fail = [&](const std::string& what) {
            throw std::runtime_error("channel " + ch.name + ": internal check failed: " + what);
        };
        if (t.sell > 1.02 * budget || t.sell < 0.98 * budget) fail("channel budget band");
        for (int k = 0; k < spots; ++k)
            if (t.per_spot[k] > 1.02 * budget * c.spots[k].share) fail("spot cap of " + c.spots[k].label);
        for (int w = 0; w < weeks; ++w) {
            const double target = week_share[w] * budget;
            const double under = std::max(c.underspend * target, 5.0), over = std::max(c.overspend * target, 5.0);
            if (t.per_week[w] < target - under || t.per_week[w] > target + over)
                fail("week " + std::to_string(c.weeks[w].number));
        }
        if (t.trp < ch.target_aff * t.grp) fail("affinity");
        if (ch.target_grp && t.grp < 0.95 * *ch.target_grp) fail("GRP target");
        std::vector<std::vector<int>> seen(shows, std::vector<int>(days, 0));
        for (const Airing& a : airings) {
            if (!cell_ok(a.show, a.day, a.spot)) fail("airing in a closed cell");
            if (++seen[a.show][a.day] > 1) fail("two spots in one show and day");
        }
        for (int i = 0; i < shows; ++i)
            for (int d = 0; d + 2 < days; ++d)
                if (seen[i][d] + seen[i][d + 1] + seen[i][d + 2] > c.max_in_3_days) fail("three-day limit");
    }
};

// A budget in the range, as round as the range allows.
double round_budget(double lo, double hi) {
    for (double step : {1000.0, 500.0, 100.0, 50.0, 10.0, 1.0, 0.01}) {
        const double b = std::ceil(lo / step) * step;
        if (b <= hi) return step < 1 ? round_to(b, 0.01) : b;
    }
    return round_to((lo + hi) / 2, 0.01);
}

}  // namespace

namespace {

// Marks the best part of the visible shows, by the channel's lean, as the
// only ones the schedule may add airings in.
void lean_towards(Sizer& z) {
    const Channel& ch = z.ch;
    std::vector<std::pair<double, int>> score;
    for (int i = 0; i < z.shows; ++i) {
        const Show& s = ch.shows[i];
        if (s.hidden) continue;
        double v = 0;
        if (ch.lean == Lean::Affinity) {
            v = s.target_coef / s.cpp_coef;
        } else {
            for (int k = 0; k < z.spots; ++k) v += z.c.spots[k].share * z.price[i][k];
            v = s.cpp_coef / v;
        }
        score.push_back({-v, i});
    }
    std::sort(score.begin(), score.end());
    const std::size_t keep = std::min(score.size(), std::max<std::size_t>(4, (score.size() * 2 + 4) / 5));
    z.preferred.assign(z.shows, 0);
    for (std::size_t n = 0; n < keep; ++n) z.preferred[score[n].second] = 1;
}

void size_with(Campaign& c, int channel, Rng& rng, const std::vector<Airing>& fixed, bool lean) {
    Channel& ch = c.channels[channel];
    Sizer z(c, ch, rng);
    if (lean) lean_towards(z);
    for (const Airing& a : fixed) {
        if (a.show < 0 || a.show >= z.shows || a.day < 0 || a.day >= z.days || a.spot < 0 || a.spot >= z.spots ||
            !z.can_place(a.show, a.day, a.spot))
            throw std::runtime_error("channel " + ch.name + ": a preselected spot stands in a closed cell");
        z.place(a, true);
    }
    double mean = 0;
    int visible = 0;
    for (int i = 0; i < z.shows; ++i) {
        if (ch.shows[i].hidden || !z.preferred[i]) continue;
        ++visible;
        for (int k = 0; k < z.spots; ++k) mean += c.spots[k].share * z.price[i][k];
    }
    if (visible == 0) throw std::runtime_error("channel " + ch.name + ": every show row is hidden");
    mean /= visible;
    // The fill picks cells at random, and cheap shows have more cells; size
    // the money goal again until the schedule has about the wanted airings.
    const std::vector<Airing> start = z.airings;
    const std::vector<char> start_fixed = z.fixed;
    double goal = ch.wanted_airings * mean;
    for (int round = 0; round < 4; ++round) {
        z.airings = start;
        z.fixed = start_fixed;
        z.used.assign(z.shows, std::vector<char>(z.days, 0));
        z.day_load.assign(z.days, 0);
        for (const Airing& a : start) z.used[a.show][a.day] = 1, ++z.day_load[a.day];
        z.fill(goal);
        const double have = static_cast<double>(z.airings.size());
        if (have <= 0 || std::fabs(have - ch.wanted_airings) <= 0.1 * ch.wanted_airings) break;
        goal *= ch.wanted_airings / have;
    }
    const auto [lo, hi] = z.balance();
    ch.budget = round_budget(lo, hi);

    const auto t = z.totals();
    const double aff = t.trp / t.grp;
    if (ch.tight_affinity) {
        ch.target_aff = std::floor((aff - 0.0005) * 100) / 100;
    } else {
        ch.target_aff = std::floor((aff - 0.005) * 20) / 20;
        if (ch.target_aff <= 0) ch.target_aff = std::floor((aff - 0.005) * 100) / 100;
    }
    ch.target_trp = std::round(t.trp);
    ch.target_grp.reset();
    if (ch.with_grp_target) {
        const double g = ch.grp_factor ? std::floor(t.grp * *ch.grp_factor / 0.95) : std::floor(t.grp * 0.98 / 5) * 5;
        if (g > 0) ch.target_grp = g;
    }
    z.check(ch.budget);

    ch.schedule = z.airings;
    ch.preselected.clear();
    for (std::size_t n = 0; n < z.airings.size(); ++n)
        if (z.fixed[n]) ch.preselected.push_back(z.airings[n]);
}

}  // namespace

void size_channel(Campaign& c, int channel, Rng& rng, const std::vector<Airing>& fixed) {
    // A lean that leaves too few cells for some week or spot falls back to
    // every show.
    if (c.channels[channel].lean != Lean::None) {
        try {
            size_with(c, channel, rng, fixed, true);
            return;
        } catch (const std::runtime_error&) {
        }
    }
    size_with(c, channel, rng, fixed, false);
}

std::vector<Airing> open_cells(Campaign& c, int channel, Rng& rng, int count, double pt_part) {
    Sizer z(c, c.channels[channel], rng);
    std::vector<Airing> pt, npt;
    for (int i = 0; i < z.shows; ++i)
        for (int j = 0; j < z.days; ++j)
            for (int k = 0; k < z.spots; ++k)
                if (z.cell_ok(i, j, k)) (c.channels[channel].shows[i].pt ? pt : npt).push_back({i, j, k});
    std::vector<Airing> out;
    for (int n = 0; n < count; ++n) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            const std::vector<Airing>* from = rng.chance(pt_part) ? &pt : &npt;
            if (from->empty()) from = from == &pt ? &npt : &pt;
            if (from->empty()) return out;
            const Airing a = (*from)[rng.between(0, static_cast<int>(from->size()) - 1)];
            if (!z.can_place(a.show, a.day, a.spot)) continue;
            z.place(a, true);
            out.push_back(a);
            break;
        }
    }
    return out;
}

}  // namespace gen
