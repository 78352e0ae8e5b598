// The days of one show's counts: a depth-first search over the campaign's
// days, each day one spot or none, that remembers the states it has found
// to lead nowhere. And the evening out of the daily counts of a plan whose
// counts stay as they are.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "optimizer/start_data.h"

namespace sp {

namespace {

// The search gives up after this many states: a show whose counts need more
// has none found, as if it had none.
constexpr long kMostStates = 200000;

class ShowPlacement {
public:
    ShowPlacement(const ChannelRules& r, int i, const std::vector<int>& period_of_day, int periods,
                  std::vector<int> need, const std::vector<int>* hint)
        : r_(r), i_(i), D_(r.day_count), K_(r.spot_count), P_(periods), period_of_day_(period_of_day),
          left_(std::move(need)), days_(static_cast<std::size_t>(D_), -1), hint_(hint) {
        limit_ = static_cast<int>(std::floor(r.most_in_3_days + 1e-9));
        // free_after_[(j * K + k) * P + p]: the days from j on, in period p, on
        // which spot k may air.
        free_after_.assign(static_cast<std::size_t>((D_ + 1) * K_ * P_), 0);
        for (int j = D_ - 1; j >= 0; --j) {
            for (int q = 0; q < K_ * P_; ++q) free_after_[static_cast<std::size_t>(j * K_ * P_ + q)] = free_after_[static_cast<std::size_t>((j + 1) * K_ * P_ + q)];
            const int p = period_of_day_[static_cast<std::size_t>(j)];
            if (p < 0) continue;
            const int pre = r_.preselected[static_cast<std::size_t>(i_ * D_ + j)];
            for (int k = 0; k < K_; ++k)
                if (pre == k || (pre < 0 && r_.allowed[r_.cell(i_, j, k)] != 0))
                    ++free_after_[static_cast<std::size_t>((j * K_ + k) * P_ + p)];
        }
    }

    bool run() { return visit(0, 0); }
    std::vector<int> take_days() { return std::move(days_); }

private:
    // Whether every count left still has days enough from day j on (at the
    // end: whether every count is placed).
    bool room(int j) const {
        for (int q = 0; q < K_ * P_; ++q)
            if (left_[static_cast<std::size_t>(q)] > free_after_[static_cast<std::size_t>(j * K_ * P_ + q)]) return false;
        return true;
    }

    std::string key(int j, int recent) const {
        std::string k(left_.size() + 2, '\0');
        k[0] = static_cast<char>(j & 0xFF);
        k[1] = static_cast<char>(((j >> 8) << 2) | recent);
        for (std::size_t q = 0; q < left_.size(); ++q) k[q + 2] = static_cast<char>(left_[q]);
        return k;
    }

    // recent: bit 1 the show aired two days ago, bit 0 yesterday.
    bool visit(int j, int recent) {
        if (!room(j)) return false;
        if (j == D_) return true;
        const std::string here = key(j, recent);
        if (dead_.count(here) != 0 || ++states_ > kMostStates) return false;
        const int p = period_of_day_[static_cast<std::size_t>(j)];
        const int pre = r_.preselected[static_cast<std::size_t>(i_ * D_ + j)];
        // The three-day window that closes today holds the last two days too.
        const bool windows = D_ >= 3 && j >= 2;
        const int before = ((recent >> 1) & 1) + (recent & 1);
        if (windows && before > limit_) return false;
        const bool may_air = !windows || before + 1 <= limit_;
        const auto air = [&](int k) {
            int& left = left_[static_cast<std::size_t>(k * P_ + p)];
            if (left == 0) return false;
            --left;
            days_[static_cast<std::size_t>(j)] = k;
            if (visit(j + 1, ((recent << 1) | 1) & 3)) return true;
            ++left;
            days_[static_cast<std::size_t>(j)] = -1;
            return false;
        };
        if (pre >= 0) {
            if (p >= 0 && may_air && air(pre)) return true;
        } else {
            // The hint's choice first; then the spot with the fewest days
            // left for what it still needs, and no airing last.
            const int hinted = hint_ ? (*hint_)[static_cast<std::size_t>(j)] : -2;
            if (hinted == -1 && visit(j + 1, (recent << 1) & 3)) return true;
            if (p >= 0 && may_air) {
                int order[32];
                int n = 0;
                for (int k = 0; k < K_ && n < 32; ++k)
                    if (r_.allowed[r_.cell(i_, j, k)] != 0 && left_[static_cast<std::size_t>(k * P_ + p)] > 0) order[n++] = k;
                const auto slack = [&](int k) {
                    const auto q = static_cast<std::size_t>(k * P_ + p);
                    return free_after_[static_cast<std::size_t>(j * K_ * P_) + q] - left_[q];
                };
                std::sort(order, order + n, [&](int a, int b) {
                    if ((a == hinted) != (b == hinted)) return a == hinted;
                    return slack(a) < slack(b);
                });
                for (int m = 0; m < n; ++m)
                    if (air(order[m])) return true;
            }
            if (hinted != -1 && visit(j + 1, (recent << 1) & 3)) return true;
        }
        if (states_ <= kMostStates) dead_.insert(here);
        return false;
    }

    const ChannelRules& r_;
    const int i_, D_, K_, P_;
    const std::vector<int>& period_of_day_;
    std::vector<int> left_;        // [k * P + p]: airings still to place
    std::vector<int> free_after_;  // see the constructor
    std::vector<int> days_;        // per day: the spot placed, or -1
    const std::vector<int>* hint_;  // per day: the spot to try first, or -1 for none; or null
    std::unordered_set<std::string> dead_;
    long states_ = 0;
    int limit_ = 0;
};

}  // namespace

std::vector<int> place_show(const ChannelRules& r, int i, const std::vector<int>& period_of_day, int periods,
                            const std::vector<int>& need, const std::vector<int>* hint) {
    if (static_cast<int>(period_of_day.size()) != r.day_count || need.size() != static_cast<std::size_t>(r.spot_count * periods))
        return {};
    if (hint && hint->size() != period_of_day.size()) hint = nullptr;
    for (const int n : need)
        if (n < 0 || n > 255) return {};
    ShowPlacement search(r, i, period_of_day, periods, need, hint);
    if (!search.run()) return {};
    return search.take_days();
}

void balance_days(const ChannelModel& cm, const std::vector<int>& period_of_day, CellPlan& plan) {
    const ChannelRules& r = cm.rules;
    const int S = r.show_count, D = r.day_count;
    if (static_cast<int>(period_of_day.size()) != D || plan.size() != static_cast<std::size_t>(S * D)) return;
    std::vector<unsigned char> counted(static_cast<std::size_t>(D), 0);  // the difference of days j and j + 1
    for (const int j : cm.dc_abs_diff_days) counted[static_cast<std::size_t>(j)] = 1;
    std::vector<int> dc(static_cast<std::size_t>(D), 0);
    for (int i = 0; i < S; ++i)
        for (int j = 0; j < D; ++j)
            if (plan[static_cast<std::size_t>(i * D + j)] >= 0) ++dc[static_cast<std::size_t>(j)];
    int periods = 0;
    for (const int p : period_of_day) periods = std::max(periods, p + 1);
    std::vector<std::vector<int>> days_of(static_cast<std::size_t>(periods));
    for (int j = 0; j < D; ++j)
        if (period_of_day[static_cast<std::size_t>(j)] >= 0)
            days_of[static_cast<std::size_t>(period_of_day[static_cast<std::size_t>(j)])].push_back(j);
    // The counted differences that touch days a or b.
    const auto around = [&](int a, int b) {
        int sum = 0;
        int seen[4];
        int n = 0;
        for (const int j : {a - 1, a, b - 1, b}) {
            if (j < 0 || j + 1 >= D || counted[static_cast<std::size_t>(j)] == 0) continue;
            if (std::find(seen, seen + n, j) != seen + n) continue;
            seen[n++] = j;
            sum += std::abs(dc[static_cast<std::size_t>(j)] - dc[static_cast<std::size_t>(j + 1)]);
        }
        return sum;
    };
    // Each pass moves airings, one at a time, to the day of their period
    // where the sum of the differences falls most; a few passes settle it.
    constexpr int kPasses = 20;
    for (int pass = 0; pass < kPasses; ++pass) {
        bool moved = false;
        for (int i = 0; i < S; ++i)
            for (int a = 0; a < D; ++a) {
                std::int32_t& from = plan[static_cast<std::size_t>(i * D + a)];
                const int k = from;
                const int p = period_of_day[static_cast<std::size_t>(a)];
                if (k < 0 || p < 0 || r.preselected[static_cast<std::size_t>(i * D + a)] >= 0) continue;
                from = -1;
                int best = a, best_delta = 0;
                for (const int b : days_of[static_cast<std::size_t>(p)]) {
                    if (b == a || plan[static_cast<std::size_t>(i * D + b)] >= 0 || r.allowed[r.cell(i, b, k)] == 0 ||
                        !three_days_ok(r, plan, i, b))
                        continue;
                    const int before = around(a, b);
                    --dc[static_cast<std::size_t>(a)];
                    ++dc[static_cast<std::size_t>(b)];
                    const int delta = around(a, b) - before;
                    ++dc[static_cast<std::size_t>(a)];
                    --dc[static_cast<std::size_t>(b)];
                    if (delta < best_delta) {
                        best_delta = delta;
                        best = b;
                    }
                }
                plan[static_cast<std::size_t>(i * D + best)] = k;
                if (best != a) {
                    --dc[static_cast<std::size_t>(a)];
                    ++dc[static_cast<std::size_t>(best)];
                    moved = true;
                }
            }
        if (!moved) break;
    }
}

}  // namespace sp
