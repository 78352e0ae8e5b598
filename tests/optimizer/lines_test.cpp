// The console status line and the results-log line of a solved channel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "optimizer/optimizer.h"

namespace {

struct ResultsCase {
    std::string name;
    std::string tv;
    sp::ResultFigures f;
    std::string expected;
};

class ResultsLine : public ::testing::TestWithParam<ResultsCase> {};

TEST_P(ResultsLine, HasLabelsSpacingAndWidths) {
    EXPECT_EQ(sp::results_line(GetParam().tv, GetParam().f), GetParam().expected);
}

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultsLine,
    ::testing::Values(
        ResultsCase{"Plain", "tv1", {"Optimal", 190.0, 150.0, 300.0, 0.0, 1.0, 3.0},
                    "TV:tv1              Status: Optimal  Obj:    190.00  Buy budget:   150.00  Sell budget:   300.00"
                    "  Margin:  150.00  PT grps diff:  0.00  Daily diff: 1.00  Max grps per show:  3.00"},
        ResultsCase{"NegativeMarginAndRounding", "tv1", {"Integer Feasible", 12.3456, 150.256, 100.0, 0.125, 0.0, 2.5},
                    "TV:tv1              Status: Integer Feasible  Obj:     12.35  Buy budget:   150.26  Sell budget:"
                    "   100.00  Margin:  -50.26  PT grps diff:  0.12  Daily diff: 0.00  Max grps per show:  2.50"},
        ResultsCase{"LongValuesAndKeyWrittenWhole", "a-very-long-tv-key", {"Optimal", 1234567.891, 99999.5, 1000000.0, 1234.5, 123456.0, 7654321.0},
                    "TV:a-very-long-tv-key  Status: Optimal  Obj: 1234567.89  Buy budget: 99999.50  Sell budget:"
                    "1000000.00  Margin:900000.50  PT grps diff:1234.50  Daily diff:123456.00  Max grps per show:"
                    "7654321.00"},
        ResultsCase{"KeyOfExactly15", "abcdefghijklmno", {"Optimal", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
                    "TV:abcdefghijklmno  Status: Optimal  Obj:      0.00  Buy budget:     0.00  Sell budget:     0.00"
                    "  Margin:    0.00  PT grps diff:  0.00  Daily diff: 0.00  Max grps per show:  0.00"},
        ResultsCase{"KeyCountedInCodePoints", "\xc4\x8d\xc4\x87 tv", {"Optimal", 1.0, 1.0, 1.0, 1.0, 1.0, 1.0},
                    "TV:\xc4\x8d\xc4\x87 tv" + std::string(10, ' ') + "  Status: Optimal  Obj:      1.00  Buy budget:     1.00  Sell budget:"
                    "     1.00  Margin:    0.00  PT grps diff:  1.00  Daily diff: 1.00  Max grps per show:  1.00"},
        ResultsCase{"NoValues", "tv1", {"Infeasible", kNan, kNan, kNan, kNan, kNan, kNan},
                    "TV:tv1              Status: Infeasible  Obj:       nan  Buy budget:      nan  Sell budget:      nan"
                    "  Margin:     nan  PT grps diff:   nan  Daily diff:  nan  Max grps per show:   nan"}),
    [](const auto& info) { return info.param.name; });

TEST(ConsoleLine, PadsTheKeyAndMapsTheStatus) {
    EXPECT_EQ(sp::console_line("tv1", milp::Status::Optimal), "tv1            \tSuccess");
    EXPECT_EQ(sp::console_line("tv1", milp::Status::IntegerFeasible), "tv1            \tSuccess");
    EXPECT_EQ(sp::console_line("tv1", milp::Status::Infeasible), "tv1            \tFailed");
    EXPECT_EQ(sp::console_line("tv1", milp::Status::NotSolved), "tv1            \tFailed");
    EXPECT_EQ(sp::console_line("abcdefghijklmnop", milp::Status::Optimal), "abcdefghijklmnop\tSuccess");
    // Two-byte letters count once each.
    EXPECT_EQ(sp::console_line("\xc5\xa1\xc5\xbe", milp::Status::Optimal), "\xc5\xa1\xc5\xbe             \tSuccess");
}

}  // namespace
