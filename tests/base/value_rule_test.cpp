#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/base.h"

namespace {

using wb::CellValue;

struct Case {
    CellValue value;
    const char* text;
};

TEST(ValueRule, RendersEveryKind) {
    const Case cases[] = {
        {std::monostate{}, "None"},
        {std::string("Channel 1"), "Channel 1"},
        {std::int64_t{800}, "800"},
        {std::int64_t{-12}, "-12"},
        {800.0, "800.0"},
        {800.5, "800.5"},
        {100.0, "100.0"},
        {0.25, "0.25"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-07, "1.5e-07"},
        {1e16, "1e+16"},
        {1.2345e17, "1.2345e+17"},
        {9999999999999998.0, "9999999999999998.0"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-2.5, "-2.5"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {true, "True"},
        {false, "False"},
        {wb::DateTime{{2024, 3, 5}, 0}, "2024-03-05 00:00:00"},
        {wb::DateTime{{2024, 3, 5}, (14 * 3600 + 7 * 60 + 9) * 1'000'000LL}, "2024-03-05 14:07:09"},
        {wb::DateTime{{2024, 3, 5}, 1'500'000}, "2024-03-05 00:00:01.500000"},
        {wb::TimeOfDay{(20 * 3600 + 45 * 60) * 1'000'000LL}, "20:45:00"},
        {wb::TimeOfDay{123}, "00:00:00.000123"},
    };
    for (const auto& c : cases) EXPECT_EQ(sp::render(c.value), c.text) << c.text;
}

TEST(ValueRule, CalendarDate) {
    EXPECT_EQ(sp::render(wb::Date{2024, 3, 5}), "2024-03-05");
    EXPECT_EQ(sp::render(wb::Date{999, 12, 31}), "0999-12-31");
}

TEST(Calendar, WeekdaysAndIsoWeeks) {
    struct W {
        wb::Date d;
        int weekday, week;
    };
    const W cases[] = {
        {{2024, 3, 1}, 5, 9},    {{2024, 3, 20}, 3, 12}, {{2020, 12, 31}, 4, 53}, {{2021, 1, 3}, 7, 53},
        {{2021, 1, 4}, 1, 1},    {{2024, 12, 30}, 1, 1}, {{2026, 12, 24}, 4, 52}, {{1970, 1, 1}, 4, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wb::iso_weekday(c.d), c.weekday) << sp::render(c.d);
        EXPECT_EQ(wb::iso_week(c.d), c.week) << sp::render(c.d);
    }
    EXPECT_EQ(wb::days_between(wb::Date{2024, 1, 20}, wb::Date{2024, 2, 10}), 21);
    EXPECT_EQ(wb::add_days(wb::Date{2024, 2, 28}, 1), (wb::Date{2024, 2, 29}));
    EXPECT_EQ(wb::add_days(wb::Date{2023, 12, 31}, 1), (wb::Date{2024, 1, 1}));
    EXPECT_TRUE(wb::valid_date({2024, 2, 29}));
    EXPECT_FALSE(wb::valid_date({2023, 2, 29}));
}

TEST(SameValue, NumbersCompareByValueTextsExactly) {
    EXPECT_TRUE(wb::same_value(std::int64_t{5}, 5.0));
    EXPECT_FALSE(wb::same_value(std::string("5"), std::int64_t{5}));
    EXPECT_FALSE(wb::same_value(std::string("A "), std::string("A")));
    EXPECT_TRUE(wb::same_value(std::monostate{}, std::monostate{}));
    EXPECT_FALSE(wb::same_value(std::monostate{}, std::string("")));
}

}  // namespace
