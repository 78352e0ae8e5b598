// Week allocation: every campaign day goes to exactly one listed ISO week of
// the brief's weekly budget split.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/base.h"
#include "optimizer/optimizer.h"

namespace sp {

namespace {

// Week 53 counts as week 1; the ISO year plays no part.
std::int64_t fold_week(std::int64_t w) { return w <= 52 ? w : w % 52; }

}  // namespace

WeekToDays allocate_weeks(const BriefInfo& brief, const std::string& tv) {
    if (!brief.start_date || !brief.end_date)
        throw InputError("TV " + tv + ": the campaign start and end dates are needed to allocate the weeks.");
    const wb::Date start = *brief.start_date;
    const std::int64_t span = wb::days_between(start, *brief.end_date);
    const int day_count = span < 0 ? 0 : static_cast<int>(span + 1);

    WeekToDays result;
    for (const auto& [week, share] : brief.week_budgets_share) result.emplace_back(week, std::vector<int>{});
    std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (result.empty()) throw InputError("TV " + tv + ": the brief lists no ISO week with a budget share.");

    // Matching, in ascending order of the listed weeks.
    std::vector<bool> matched(static_cast<std::size_t>(day_count), false);
    std::vector<int> own_week(static_cast<std::size_t>(day_count), 0);
    int first_matched = day_count;
    int last_matched = -1;
    for (int j = 0; j < day_count; ++j) {
        const int iw = wb::iso_week(wb::add_days(start, j));
        own_week[static_cast<std::size_t>(j)] = iw;
        const std::int64_t folded = fold_week(iw);
        for (auto& [week, days] : result) {
            if (fold_week(week) == folded) {
                days.push_back(j);
                matched[static_cast<std::size_t>(j)] = true;
                first_matched = std::min(first_matched, j);
                last_matched = std::max(last_matched, j);
                break;
            }
        }
    }

    // Absorption of the unmatched days at either end of the campaign.
    for (int j = 0; j < day_count; ++j) {
        if (matched[static_cast<std::size_t>(j)]) continue;
        const std::string date = render(wb::add_days(start, j));
        const std::string iw = std::to_string(own_week[static_cast<std::size_t>(j)]);
        if (j >= first_matched && j <= last_matched)
            throw InputError("Day " + date + " (ISO week " + iw + ") for TV " + tv +
                             " does not belong to any listed ISO week and is not at the campaign boundary.");
        auto& target = j < first_matched ? result.front() : result.back();
        target.second.push_back(j);
        log_warning("Day " + date + " (ISO week " + iw + ") not listed in brief for TV " + tv +
                    "; absorbed into listed week " + render(target.first));
    }

    // Every listed week that should receive budget needs days.
    for (const auto& [week, days] : result) {
        const double* share = brief.week_budgets_share.find(week);
        if (days.empty() && share && *share > 0)
            throw InputError("ISO nedelja " + render(week) + " ima pozitivan budzet ali nema dana kampanje za TV " +
                             tv + ". Proveri datume kampanje i nedeljne budzete u brifu.");
    }
    return result;
}

}  // namespace sp
