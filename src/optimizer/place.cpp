// The days of one show's counts: a depth-first search over the campaign's
// days, each day one spot or none, that remembers the states it has found
// to lead nowhere.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

}  // namespace sp
