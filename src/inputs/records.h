// The campaign's records as the readers fill them: the brief with its spots
// and channels, and each channel's shows. Plain data; no reader and no JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "workbook/value.h"

namespace sp {

using wb::CellValue;

// A map that keeps its keys in the order of first insertion; assigning to an
// existing key replaces the value and keeps the place.
template <class K, class V>
class OrderedMap {
public:
    using value_type = std::pair<K, V>;
    V& set(const K& key, V value) {
        if (V* v = find(key)) {
            *v = std::move(value);
            return *v;
        }
        items_.emplace_back(key, std::move(value));
        return items_.back().second;
    }
    V* find(const K& key) {
        for (auto& [k, v] : items_)
            if (k == key) return &v;
        return nullptr;
    }
    const V* find(const K& key) const {
        for (const auto& [k, v] : items_)
            if (k == key) return &v;
        return nullptr;
    }
    bool contains(const K& key) const { return find(key) != nullptr; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<value_type> items_;
};

// --- records ----------------------------------------------------------------

struct SpotInfo {
    std::string lab;
    CellValue name;
    CellValue duration;
    CellValue share;
    wb::Date spot_start_date;
    wb::Date spot_end_date;
};

struct TVInfo {
    std::string name;
    CellValue client_budget_eur;
    CellValue share;
    CellValue cpp_selling_npt_eur;
    CellValue cpp_selling_pt_eur;
    CellValue cpp_buying_npt_eur;  // whole number 0 until buying conditions set it
    CellValue cpp_buying_pt_eur;   // whole number 0 until buying conditions set it
    CellValue scoef_selling;
    CellValue scoef_buying;        // whole number 1 until buying conditions set it
    CellValue pcoef;
    CellValue target_grp;
    CellValue target_sov;
    CellValue target_aff;
    CellValue target_trp;
    CellValue pause_start;
    CellValue pause_end;
    CellValue tvc_scaling;
    int row = 0;  // the channel's row in the brief sheet (0: not read from a sheet)
};

// Where the brief reader found the inputs that the channels' rules come
// from, 1-based; a row or column of 0 means not read from a sheet.
struct BriefCells {
    std::string sheet;
    int tv_budget_col = 0, tv_grp_col = 0, tv_aff_col = 0;  // in each channel's row
    int spot_share_col = 0;
    std::vector<int> spot_rows;                  // per spot
    int max_3_days_row = 0, max_3_days_col = 0;
    int week_budget_row = 0;
    std::vector<int> week_budget_cols;           // per listed week, in the order of week_budgets_share
    double week_budgets_total = 0.0;             // the GRP budgets' sum, of which the shares are parts
};

struct BriefInfo {
    CellValue advertiser;
    CellValue brand;
    CellValue campaign;
    std::optional<wb::Date> start_date;
    std::optional<wb::Date> end_date;
    CellValue budget_eur;
    CellValue exch_rate;
    CellValue pt_share;
    CellValue max_same_show_in_3_days;
    CellValue week_budgets_overspend;
    CellValue week_budgets_underspend;
    std::vector<SpotInfo> spots_info;
    OrderedMap<std::string, TVInfo> tvs_info;
    OrderedMap<std::int64_t, double> week_budgets_share;
    BriefCells cells;

    // Campaign days from start_date to end_date inclusive (0 when a date is
    // absent or the end precedes the start).
    int day_count() const;
};

struct ShowInfo {
    std::string name;
    CellValue time_start;  // hours as double, absent, or the epoch date-time placeholder
    CellValue time_end;
    std::set<std::int64_t> allowed_days;
    std::vector<bool> allowed_dates;
    std::optional<bool> pt;
    CellValue cpp_coef;
    CellValue cpp_target_coef;
    CellValue k2_coef;
    CellValue k3_coef;
    std::vector<int> preselected_spots;
};

// Text forms, lines joined by "\n" with none after the last.
std::string to_text(const SpotInfo& s);
std::string to_text(const TVInfo& t);
std::string to_text(const BriefInfo& b);

// One channel's shows and the plan rows they were read from.
struct ChannelShows {
    std::vector<ShowInfo> shows;
    std::vector<int> rows;
};
using TvShowsInfo = OrderedMap<std::string, ChannelShows>;

}  // namespace sp
