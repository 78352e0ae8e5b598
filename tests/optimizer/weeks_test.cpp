// Week allocation: matching, absorption at both ends, year-end folding and
// the two stops.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/base.h"
#include "optimizer/optimizer.h"
#include "support/opt_fixtures.h"

namespace {

std::vector<int> range(int from, int to) {  // inclusive
    std::vector<int> v;
    for (int j = from; j <= to; ++j) v.push_back(j);
    return v;
}

std::vector<int> cat(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct WeekCase {
    std::string name;
    wb::Date start, end;
    std::vector<std::pair<std::int64_t, double>> weeks;
    sp::WeekToDays expected;         // when no error
    std::string error;               // exact message, or empty
    std::vector<std::string> warnings;  // run-log lines, in order (a prefix of each is enough when it ends in "...")
};

sp::BriefInfo brief_for(const WeekCase& c) {
    ofx::Campaign camp;
    camp.start = c.start;
    camp.days = static_cast<int>(wb::days_between(c.start, c.end)) + 1;
    camp.weeks = c.weeks;
    return camp.brief();
}

class WeekAllocation : public ::testing::TestWithParam<WeekCase> {};

TEST_P(WeekAllocation, GivesDaysWarningsAndStops) {
    const WeekCase& c = GetParam();
    ofx::LogDir logs;
    const sp::BriefInfo brief = brief_for(c);
    if (c.error.empty()) {
        const sp::WeekToDays got = sp::allocate_weeks(brief, "tv1");
        EXPECT_EQ(got, c.expected);
    } else {
        try {
            sp::allocate_weeks(brief, "tv1");
            FAIL() << "expected: " << c.error;
        } catch (const sp::InputError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
    const std::vector<std::string> log = logs.run_log();
    ASSERT_EQ(log.size(), c.warnings.size());
    for (std::size_t n = 0; n < log.size(); ++n) EXPECT_EQ(log[n], c.warnings[n]);
}

std::string absorbed(const std::string& day, int iw, int target) {
    return "Warning: Day " + day + " (ISO week " + std::to_string(iw) + ") not listed in brief for TV tv1; absorbed into listed week " +
           std::to_string(target);
}

const wb::Date kMar1{2024, 3, 1}, kMar20{2024, 3, 20};
// 2020-12-28 .. 2021-01-03 is ISO week 53, 2021-01-04 .. 01-10 week 1, 01-11 .. 01-17 week 2.
const wb::Date kDec28{2020, 12, 28}, kJan10{2021, 1, 10}, kJan17{2021, 1, 17};

INSTANTIATE_TEST_SUITE_P(
    Cases, WeekAllocation,
    ::testing::Values(
        WeekCase{"BothEndsAbsorbed",
                 kMar1,
                 kMar20,
                 {{10, 0.5}, {11, 0.5}},
                 {{10, cat(range(3, 9), range(0, 2))}, {11, range(10, 19)}},
                 "",
                 {absorbed("2024-03-01", 9, 10), absorbed("2024-03-02", 9, 10), absorbed("2024-03-03", 9, 10),
                  absorbed("2024-03-18", 12, 11), absorbed("2024-03-19", 12, 11), absorbed("2024-03-20", 12, 11)}},
        WeekCase{"GapBetweenMatchedDays",
                 kMar1,
                 kMar20,
                 {{10, 0.5}, {12, 0.5}},
                 {},
                 "Day 2024-03-11 (ISO week 11) for TV tv1 does not belong to any listed ISO week and is not at the "
                 "campaign boundary.",
                 {absorbed("2024-03-01", 9, 10), absorbed("2024-03-02", 9, 10), absorbed("2024-03-03", 9, 10)}},
        WeekCase{"TailJoinsLastListedWeek",
                 kMar1,
                 kMar20,
                 {{13, 0.2}, {10, 0.4}, {11, 0.4}},
                 {{10, cat(range(3, 9), range(0, 2))}, {11, range(10, 16)}, {13, range(17, 19)}},
                 "",
                 {absorbed("2024-03-01", 9, 10), absorbed("2024-03-02", 9, 10), absorbed("2024-03-03", 9, 10),
                  absorbed("2024-03-18", 12, 13), absorbed("2024-03-19", 12, 13), absorbed("2024-03-20", 12, 13)}},
        WeekCase{"PositiveWeekWithoutDays",
                 kMar1,
                 kMar20,
                 {{10, 0.3}, {11, 0.3}, {12, 0.3}, {20, 0.1}},
                 {},
                 "ISO nedelja 20 ima pozitivan budzet ali nema dana kampanje za TV tv1. Proveri datume kampanje i "
                 "nedeljne budzete u brifu.",
                 {absorbed("2024-03-01", 9, 10), absorbed("2024-03-02", 9, 10), absorbed("2024-03-03", 9, 10)}},
        WeekCase{"ZeroShareWeekWithoutDaysIsQuiet",
                 wb::Date{2024, 3, 4},
                 wb::Date{2024, 3, 17},
                 {{11, 0.5}, {10, 0.5}, {30, 0.0}},
                 {{10, range(0, 6)}, {11, range(7, 13)}, {30, {}}},
                 "",
                 {}},
        WeekCase{"UnreachedFirstListedWeekTakesTheHead",
                 kMar1,
                 kMar20,
                 {{5, 0.1}, {10, 0.4}, {11, 0.5}},
                 {{5, range(0, 2)}, {10, range(3, 9)}, {11, range(10, 19)}},
                 "",
                 {absorbed("2024-03-01", 9, 5), absorbed("2024-03-02", 9, 5), absorbed("2024-03-03", 9, 5),
                  absorbed("2024-03-18", 12, 11), absorbed("2024-03-19", 12, 11), absorbed("2024-03-20", 12, 11)}},
        WeekCase{"UnreachedMiddleWeekStops",
                 kMar1,
                 kMar20,
                 {{3, 0.1}, {5, 0.1}, {10, 0.4}, {11, 0.4}},
                 {},
                 "ISO nedelja 5 ima pozitivan budzet ali nema dana kampanje za TV tv1. Proveri datume kampanje i "
                 "nedeljne budzete u brifu.",
                 {absorbed("2024-03-01", 9, 3), absorbed("2024-03-02", 9, 3), absorbed("2024-03-03", 9, 3),
                  absorbed("2024-03-18", 12, 11), absorbed("2024-03-19", 12, 11), absorbed("2024-03-20", 12, 11)}},
        WeekCase{"NoDayMatchesAllJoinTheSmallest",
                 wb::Date{2024, 3, 4},
                 wb::Date{2024, 3, 6},
                 {{30, 0.0}, {20, 1.0}},
                 {{20, range(0, 2)}, {30, {}}},
                 "",
                 {absorbed("2024-03-04", 10, 20), absorbed("2024-03-05", 10, 20), absorbed("2024-03-06", 10, 20)}},
        WeekCase{"Week53MatchesWeek1",
                 kDec28,
                 kJan17,
                 {{1, 0.6}, {2, 0.4}},
                 {{1, range(0, 13)}, {2, range(14, 20)}},
                 "",
                 {}},
        WeekCase{"Listed53GetsNothingBeside1",
                 kDec28,
                 kJan10,
                 {{53, 0.0}, {1, 1.0}},
                 {{1, range(0, 13)}, {53, {}}},
                 "",
                 {}},
        WeekCase{"Listed53WithShareStops",
                 kDec28,
                 kJan10,
                 {{1, 0.5}, {53, 0.5}},
                 {},
                 "ISO nedelja 53 ima pozitivan budzet ali nema dana kampanje za TV tv1. Proveri datume kampanje i "
                 "nedeljne budzete u brifu.",
                 {}},
        WeekCase{"Listed53TakesWeeks53And1",
                 kDec28,
                 kJan17,
                 {{53, 0.6}, {2, 0.4}},
                 {{2, range(14, 20)}, {53, range(0, 13)}},
                 "",
                 {}}),
    [](const auto& info) { return info.param.name; });

TEST(WeekAllocation, SameWeekNumberInTwoYearsMatchesOneListedWeek) {
    ofx::LogDir logs;
    ofx::Campaign camp;
    camp.start = wb::Date{2023, 3, 6};  // Monday of ISO week 10 of 2023
    camp.days = 371;                    // to Sunday of ISO week 10 of 2024
    for (std::int64_t w = 1; w <= 52; ++w) camp.weeks.emplace_back(w, 1.0 / 52);
    const sp::WeekToDays got = sp::allocate_weeks(camp.brief(), "tv1");
    ASSERT_EQ(got.size(), 52u);
    EXPECT_EQ(got[9].first, 10);
    EXPECT_EQ(got[9].second, cat(range(0, 6), range(364, 370)));
    EXPECT_EQ(got[10].second, range(7, 13));
    EXPECT_TRUE(logs.run_log().empty());
}

TEST(WeekAllocation, WarningsRepeatPerChannelWithItsKey) {
    ofx::LogDir logs;
    ofx::Campaign camp;
    camp.start = wb::Date{2024, 3, 6};  // a Wednesday of week 10
    camp.days = 12;                     // to Sunday of week 11
    camp.weeks = {{11, 1.0}};
    const sp::BriefInfo brief = camp.brief();
    for (const char* tv : {"tv1", "tv 2"}) {
        const sp::WeekToDays w = sp::allocate_weeks(brief, tv);
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].second, cat(range(5, 11), range(0, 4)));
    }
    const auto log = logs.run_log();
    ASSERT_EQ(log.size(), 10u);
    EXPECT_EQ(log[0],
              "Warning: Day 2024-03-06 (ISO week 10) not listed in brief for TV tv1; absorbed into listed week 11");
    EXPECT_EQ(log[4],
              "Warning: Day 2024-03-10 (ISO week 10) not listed in brief for TV tv1; absorbed into listed week 11");
    EXPECT_EQ(log[5],
              "Warning: Day 2024-03-06 (ISO week 10) not listed in brief for TV tv 2; absorbed into listed week 11");
}

}  // namespace
