// The start plan's local search: simulated annealing over the cells of one
// channel. A move adds, removes or re-spots one cell, or moves one airing to
// another cell (same day or anywhere). The one-spot-per-cell rule, the
// allowed cells, the preselected cells and the three-day limit hold in every
// state; the budget bands, spot caps, affinity and GRP target may give way
// at a price, so that the search can walk from a plan that breaks them to one
// that keeps them. The best plan that keeps every row is the result.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "optimizer/start_data.h"

namespace sp {

namespace {

class Annealer {
public:
    Annealer(const StartData& in, const ChannelModel& cm)
        : in_(in), cm_(cm), r_(cm.rules), S_(r_.show_count), D_(r_.day_count), K_(r_.spot_count) {
        const auto cells = static_cast<std::size_t>(S_ * D_);
        plan_.assign(cells, -1);
        free_slot_.assign(cells, -1);
        spot_sell_.assign(static_cast<std::size_t>(K_), 0.0);
        week_sell_.assign(r_.weeks.size(), 0.0);
        show_grp_.assign(static_cast<std::size_t>(S_), 0.0);
        dc_.assign(static_cast<std::size_t>(D_), 0);
        day_triples_.resize(static_cast<std::size_t>(D_));
        for (int i = 0; i < S_; ++i)
            for (int j = 0; j < D_; ++j) {
                if (r_.preselected[sd(i, j)] >= 0) continue;
                for (int k = 0; k < K_; ++k) {
                    if (r_.allowed[r_.cell(i, j, k)] == 0) continue;
                    const int t = static_cast<int>(cm.cell(i, j, k));
                    triples_.push_back(t);
                    day_triples_[static_cast<std::size_t>(j)].push_back(t);
                }
            }
        // Shows of the same kind (prime time or not) ordered by their GRPs:
        // moving an airing to a near neighbour leaves the prime-time
        // deviation and the GRPs almost as they were.
        for (const bool prime : {false, true}) {
            std::vector<int> kind;
            for (int i = 0; i < S_; ++i)
                if ((r_.prime[static_cast<std::size_t>(i)] != 0) == prime)
                    kind.push_back(i);
            std::stable_sort(kind.begin(), kind.end(), [&](int a, int b) {
                return r_.grp[static_cast<std::size_t>(a)] < r_.grp[static_cast<std::size_t>(b)];
            });
            kinds_.push_back(kind);
        }
        kind_of_.assign(static_cast<std::size_t>(S_), 0);
        rank_of_.assign(static_cast<std::size_t>(S_), 0);
        for (std::size_t n = 0; n < kinds_.size(); ++n)
            for (std::size_t r = 0; r < kinds_[n].size(); ++r) {
                kind_of_[static_cast<std::size_t>(kinds_[n][r])] = static_cast<int>(n);
                rank_of_[static_cast<std::size_t>(kinds_[n][r])] = static_cast<int>(r);
            }
        // A missing GRP weighs as much as the selling price that buys it on average.
        double sell = 0, grp = 0;
        for (int i = 0; i < S_; ++i)
            for (int k = 0; k < K_; ++k) {
                sell += r_.prices.sell(i, k);
                grp += r_.grp[static_cast<std::size_t>(i)];
            }
        grp_price_ = grp > 0 ? sell / grp : 1.0;
    }

    // The preselected cells, then the plan's allowed cells as far as the
    // three-day limit lets them in.
    void load(const CellPlan& plan) {
        for (int i = 0; i < S_; ++i)
            for (int j = 0; j < D_; ++j)
                if (r_.preselected[sd(i, j)] >= 0) set(i, j, r_.preselected[sd(i, j)]);
        for (int i = 0; i < S_; ++i)
            for (int j = 0; j < D_; ++j) {
                const int k = plan.size() == plan_.size() ? plan[sd(i, j)] : -1;
                if (k < 0 || k >= K_ || plan_[sd(i, j)] >= 0) continue;
                if (r_.allowed[r_.cell(i, j, k)] != 0 && window_ok(i, j)) set(i, j, k);
            }
        refresh();
    }

    CellPlan run(std::uint64_t moves, double heat, std::chrono::steady_clock::time_point deadline) {
        if (triples_.empty()) return feasible() ? plan_ : CellPlan{};
        Rng rng(0x5EED0F5EA4C4ULL ^ static_cast<std::uint64_t>(triples_.size()));
        double current = penalised();
        if (feasible()) keep_best();
        else keep_nearest();

        // The starting temperature: a fraction of the typical change that
        // one move makes.
        double change = 0;
        int tried = 0;
        for (int n = 0; n < 400; ++n) {
            if (!propose(rng)) continue;
            change += std::fabs(penalised() - current);
            ++tried;
            undo();
        }
        const double t0 = tried > 0 && change > 0 ? heat * change / tried : 1.0;
        const double t1 = t0 * 1e-4;
        const std::uint64_t step = 1024;
        const double cool = std::pow(t1 / t0, static_cast<double>(step) / static_cast<double>(std::max<std::uint64_t>(moves, step)));
        double temperature = t0;

        for (std::uint64_t n = 0; n < moves; ++n) {
            if (n % step == 0) {
                if (std::chrono::steady_clock::now() >= deadline) break;
                if (n > 0) temperature *= cool;
                if (n > 0 && n % (step * 256) == 0) {
                    refresh();
                    current = penalised();
                }
            }
            if (!propose(rng)) continue;
            const double next = penalised();
            const double d = next - current;
            // Past 40 temperatures the chance is below 1e-17: not worth exp().
            if (d <= 0 || (d < 40 * temperature && rng.unit() < std::exp(-d / temperature))) {
                current = next;
                changes_.clear();
                if (best_.empty()) {
                    // Until a plan keeps every row, the one that breaks the bands least.
                    if (feasible()) keep_best();
                    else if (breach() < nearest_breach_) keep_nearest();
                } else if (feasible() && objective() < best_objective_ - 1e-9) {
                    keep_best();
                }
            } else {
                undo();
            }
        }
        return best_;
    }

    // The plan that broke the bands least, while no plan kept every row,
    // and by how much.
    const CellPlan& nearest() const { return nearest_; }
    double nearest_breach() const { return nearest_breach_; }

private:
    std::size_t sd(int i, int j) const { return static_cast<std::size_t>(i * D_ + j); }

    // --- the state -------------------------------------------------------------

    struct Change {
        int i, j, k;  // the cell and the spot it held before
    };

    // Puts spot k (or none, -1) into cell (i, j), keeping every sum.
    void set(int i, int j, int k) {
        const std::size_t c = sd(i, j);
        const int old = plan_[c];
        if (old == k) return;
        changes_.push_back(Change{i, j, old});
        const auto si = static_cast<std::size_t>(i);
        const int w = r_.week_of_day[static_cast<std::size_t>(j)];
        const double old_grp = show_grp_[si];
        pairs_out(j);
        if (old >= 0) {
            const double p = r_.prices.sell(i, old);
            sell_ -= p;
            buy_ -= r_.prices.buy(i, old);
            spot_sell_[static_cast<std::size_t>(old)] -= p;
            if (w >= 0) week_sell_[static_cast<std::size_t>(w)] -= p;
            dev_ -= r_.pt_coef[si];
            aff_ -= r_.aff_coef[si];
            grp_ -= r_.grp[si];
            show_grp_[si] -= r_.grp[si];
            --dc_[static_cast<std::size_t>(j)];
            if (r_.preselected[c] < 0) drop_free(c);
        }
        if (k >= 0) {
            const double p = r_.prices.sell(i, k);
            sell_ += p;
            buy_ += r_.prices.buy(i, k);
            spot_sell_[static_cast<std::size_t>(k)] += p;
            if (w >= 0) week_sell_[static_cast<std::size_t>(w)] += p;
            dev_ += r_.pt_coef[si];
            aff_ += r_.aff_coef[si];
            grp_ += r_.grp[si];
            show_grp_[si] += r_.grp[si];
            ++dc_[static_cast<std::size_t>(j)];
            if (r_.preselected[c] < 0) add_free(c);
        }
        plan_[c] = static_cast<std::int32_t>(k);
        pairs_in(j);
        if (show_grp_[si] > max_grp_) {
            max_grp_ = show_grp_[si];
        } else if (show_grp_[si] < old_grp && old_grp >= max_grp_ - 1e-9) {
            max_stale_ = true;
        }
    }

    void add_free(std::size_t c) {
        free_slot_[c] = static_cast<int>(free_.size());
        free_.push_back(static_cast<int>(c));
    }
    void drop_free(std::size_t c) {
        const int slot = free_slot_[c];
        const int last = free_.back();
        free_[static_cast<std::size_t>(slot)] = last;
        free_slot_[static_cast<std::size_t>(last)] = slot;
        free_.pop_back();
        free_slot_[c] = -1;
    }

    int pair_cost(int j) const {
        if (j < 0 || j + 1 >= D_ || !in_.pair_counted[static_cast<std::size_t>(j)]) return 0;
        return std::abs(dc_[static_cast<std::size_t>(j)] - dc_[static_cast<std::size_t>(j + 1)]);
    }
    void pairs_out(int j) { diff_ -= pair_cost(j - 1) + pair_cost(j); }
    void pairs_in(int j) { diff_ += pair_cost(j - 1) + pair_cost(j); }

    void undo() {
        undoing_.swap(changes_);
        for (auto it = undoing_.rbegin(); it != undoing_.rend(); ++it) set(it->i, it->j, it->k);
        undoing_.clear();
        changes_.clear();
    }

    // Sums again from the cells, so that rounding does not pile up.
    void refresh() {
        sell_ = buy_ = dev_ = aff_ = grp_ = 0;
        std::fill(spot_sell_.begin(), spot_sell_.end(), 0.0);
        std::fill(week_sell_.begin(), week_sell_.end(), 0.0);
        std::fill(show_grp_.begin(), show_grp_.end(), 0.0);
        for (int i = 0; i < S_; ++i)
            for (int j = 0; j < D_; ++j) {
                const int k = plan_[sd(i, j)];
                if (k < 0) continue;
                const auto si = static_cast<std::size_t>(i);
                const double p = r_.prices.sell(i, k);
                sell_ += p;
                buy_ += r_.prices.buy(i, k);
                spot_sell_[static_cast<std::size_t>(k)] += p;
                const int w = r_.week_of_day[static_cast<std::size_t>(j)];
                if (w >= 0) week_sell_[static_cast<std::size_t>(w)] += p;
                dev_ += r_.pt_coef[si];
                aff_ += r_.aff_coef[si];
                grp_ += r_.grp[si];
                show_grp_[si] += r_.grp[si];
            }
        diff_ = 0;
        for (int j = 0; j + 1 < D_; ++j) diff_ += pair_cost(j);
        max_stale_ = true;
        changes_.clear();
    }

    double max_grp() {
        if (max_stale_) {
            max_grp_ = show_grp_.empty() ? 0.0 : *std::max_element(show_grp_.begin(), show_grp_.end());
            max_stale_ = false;
        }
        return max_grp_;
    }

    // --- what a state costs --------------------------------------------------------

    double objective() {
        return ChannelRules::kBuyingCostWeight * buy_ + ChannelRules::kPtDeviationWeight * std::fabs(dev_) +
               ChannelRules::kDayDiffWeight * diff_ + ChannelRules::kMaxShowGrpWeight * max_grp();
    }

    // By how much the state breaks the bands, in euros of selling price.
    double breach() const {
        const auto under = [](double value, double lo) {
            const double floor = lo + bound_margin(lo);
            return value < floor ? floor - value : 0.0;
        };
        const auto over = [](double value, double hi) {
            const double ceiling = hi - bound_margin(hi);
            return value > ceiling ? value - ceiling : 0.0;
        };
        double b = under(sell_, r_.budget_lo) + over(sell_, r_.budget_hi);
        for (std::size_t k = 0; k < spot_sell_.size(); ++k) b += over(spot_sell_[k], r_.spot_cap[k]);
        // A dark week has no allowed cell: its selling cost is 0 in every
        // state, which its band of 0 to 0 holds.
        for (std::size_t w = 0; w < week_sell_.size(); ++w)
            if (!r_.weeks[w].dark) b += under(week_sell_[w], r_.weeks[w].lo) + over(week_sell_[w], r_.weeks[w].hi);
        b += grp_price_ * under(aff_, 0.0);
        if (r_.grp_floor) b += grp_price_ * under(grp_, *r_.grp_floor);
        return b;
    }

    bool feasible() const { return breach() == 0.0; }
    double penalised() { return objective() + kBreachPrice * breach(); }

    void keep_best() {
        best_ = plan_;
        best_objective_ = objective();
        nearest_.clear();
    }
    void keep_nearest() {
        nearest_ = plan_;
        nearest_breach_ = breach();
    }

    // --- the moves -------------------------------------------------------------------

    bool window_ok(int i, int j) const { return three_days_ok(r_, plan_, i, j); }

    // Puts the allowed triple t into its cell when the cell is empty and the
    // three-day limit allows it.
    bool try_add(int t) {
        const int k = t % K_;
        const int ij = t / K_;
        const int i = ij / D_, j = ij % D_;
        if (plan_[static_cast<std::size_t>(ij)] >= 0 || !window_ok(i, j)) return false;
        set(i, j, k);
        return true;
    }

    // Makes one random move; false (and nothing changed) when the move drawn
    // cannot be made.
    bool propose(Rng& rng) {
        changes_.clear();
        const std::size_t r = rng.below(100);
        if (r < 20 || free_.empty()) {
            return try_add(triples_[rng.below(triples_.size())]);
        }
        const int c = free_[rng.below(free_.size())];
        const int i = c / D_, j = c % D_;
        if (r < 40) {
            set(i, j, -1);
            return true;
        }
        if (r < 55) {
            const int k = static_cast<int>(rng.below(static_cast<std::size_t>(K_)));
            if (k == plan_[static_cast<std::size_t>(c)] || r_.allowed[r_.cell(i, j, k)] == 0) return false;
            set(i, j, k);
            return true;
        }
        if (r < 80) {
            // To a show of the same kind with about the same GRPs, on the
            // same day or another.
            const std::vector<int>& kind = kinds_[static_cast<std::size_t>(kind_of_[static_cast<std::size_t>(i)])];
            const int rank = rank_of_[static_cast<std::size_t>(i)] + static_cast<int>(rng.below(9)) - 4;
            if (rank < 0 || rank >= static_cast<int>(kind.size())) return false;
            const int i2 = kind[static_cast<std::size_t>(rank)];
            const int j2 = rng.below(2) == 0 ? j : static_cast<int>(rng.below(static_cast<std::size_t>(D_)));
            const int k0 = plan_[static_cast<std::size_t>(c)];
            const int k2 = rng.below(4) != 0 ? k0 : static_cast<int>(rng.below(static_cast<std::size_t>(K_)));
            if ((i2 == i && j2 == j) || r_.allowed[r_.cell(i2, j2, k2)] == 0 || r_.preselected[sd(i2, j2)] >= 0)
                return false;
            set(i, j, -1);
            if (!try_add(static_cast<int>(cm_.cell(i2, j2, k2)))) {
                undo();
                return false;
            }
            return true;
        }
        // Move the airing: to another cell of the same day, or anywhere.
        const std::vector<int>& pool = r < 90 ? day_triples_[static_cast<std::size_t>(j)] : triples_;
        const int t = pool[rng.below(pool.size())];
        set(i, j, -1);
        if (!try_add(t)) {
            undo();
            return false;
        }
        return true;
    }

    // A euro outside a band costs this much more than a euro of buying price.
    static constexpr double kBreachPrice = 20.0;

    const StartData& in_;
    const ChannelModel& cm_;
    const ChannelRules& r_;
    const int S_, D_, K_;
    CellPlan plan_;
    std::vector<int> free_;        // chosen cells that are not preselected
    std::vector<int> free_slot_;   // per cell: its place in free_, or -1
    std::vector<int> triples_;     // allowed cells (model index) of cells that are not preselected
    std::vector<std::vector<int>> day_triples_;
    std::vector<std::vector<int>> kinds_;  // non-prime-time and prime-time shows by GRPs
    std::vector<int> kind_of_, rank_of_;
    std::vector<Change> changes_;  // of the move being tried
    std::vector<Change> undoing_;
    double sell_ = 0, buy_ = 0, dev_ = 0, aff_ = 0, grp_ = 0;
    std::vector<double> spot_sell_, week_sell_, show_grp_;
    std::vector<int> dc_;
    int diff_ = 0;
    double max_grp_ = 0;
    bool max_stale_ = true;
    double grp_price_ = 1.0;
    CellPlan best_;
    double best_objective_ = HUGE_VAL;
    CellPlan nearest_;
    double nearest_breach_ = HUGE_VAL;
};

}  // namespace

CellPlan improve_plan(const StartData& in, const ChannelModel& cm, const CellPlan& plan, std::uint64_t moves,
                      double heat, std::chrono::steady_clock::time_point deadline, NearestPlan* nearest) {
    Annealer a(in, cm);
    a.load(plan);
    CellPlan best = a.run(moves, heat, deadline);
    if (nearest && best.empty() && !a.nearest().empty() && a.nearest_breach() < nearest->breach) {
        nearest->plan = a.nearest();
        nearest->breach = a.nearest_breach();
    }
    return best;
}

}  // namespace sp
