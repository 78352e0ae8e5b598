// Spot prices of a channel: both tables and the length factors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base.h"
#include "optimizer/optimizer.h"
#include "support/opt_fixtures.h"

namespace {

using sp::CellValue;

struct Example {
    sp::TVInfo tv = ofx::channel("tv1", 1000.0);
    std::vector<sp::SpotInfo> spots{ofx::spot("A", 20), ofx::spot("B", 30), ofx::spot("C", 45)};
    std::vector<sp::ShowInfo> shows;
    Example() {
        tv.cpp_selling_npt_eur = std::int64_t{10};
        tv.cpp_selling_pt_eur = std::int64_t{20};
        tv.scoef_selling = 1.1;
        tv.cpp_buying_npt_eur = 6.0;
        tv.cpp_buying_pt_eur = 12.0;
        tv.scoef_buying = 0.9;
        sp::ShowInfo s1 = ofx::show("one", 1, 2.0, true);
        s1.k2_coef = 1.0;
        s1.k3_coef = 1.2;
        sp::ShowInfo s2 = ofx::show("two", 1, 0.5, std::nullopt);
        shows = {s1, s2};
    }
};

struct PriceCase {
    double tvc_scaling;
    // rows: show 1 A, B, C, show 2 A, B, C
    std::vector<double> selling, buying;
};

class WorkedExample : public ::testing::TestWithParam<PriceCase> {};

TEST_P(WorkedExample, BothTablesMatch) {
    Example ex;
    ex.tv.tvc_scaling = GetParam().tvc_scaling;
    const sp::PriceTables t = sp::compute_prices("tv1", ex.tv, ex.spots, ex.shows);
    ASSERT_EQ(t.show_count, 2);
    ASSERT_EQ(t.spot_count, 3);
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) {
            const auto n = static_cast<std::size_t>(i * 3 + k);
            EXPECT_NEAR(t.sell(i, k), GetParam().selling[n], 5e-5) << "show " << i << " spot " << k;
            EXPECT_NEAR(t.buy(i, k), GetParam().buying[n], 5e-5) << "show " << i << " spot " << k;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, WorkedExample,
    ::testing::Values(PriceCase{0.8,
                                {42.24, 52.8, 52.8, 4.4, 5.5, 5.5},
                                {20.736, 25.92, 25.92, 2.16, 2.7, 2.7}},
                      PriceCase{1.0,
                                {35.2, 52.8, 79.2, 3.66667, 5.5, 8.25},
                                {17.28, 25.92, 38.88, 1.8, 2.7, 4.05}}));

TEST(SpotPrices, ProductsAreFormedLeftToRightInDoublePrecision) {
    Example ex;
    ex.tv.tvc_scaling = 0.8;
    const sp::PriceTables t = sp::compute_prices("tv1", ex.tv, ex.spots, ex.shows);
    EXPECT_EQ(t.sell(0, 0), 0.8 * 20.0 * 1.1 * 1.0 * 1.2 * 2.0);
    EXPECT_EQ(t.buy(0, 0), 0.8 * 12.0 * 0.9 * 1.0 * 1.2 * 2.0);
    ex.tv.tvc_scaling = std::int64_t{1};
    const sp::PriceTables p = sp::compute_prices("tv1", ex.tv, ex.spots, ex.shows);
    EXPECT_EQ(p.sell(1, 0), 20.0 / 30.0 * 10.0 * 1.1 * 1.0 * 1.0 * 0.5);
}

// Length factor by duration, read off a show whose other factors are 1.
struct FactorCase {
    CellValue tvc_scaling;
    std::int64_t duration;
    double factor;
};

class LengthFactor : public ::testing::TestWithParam<FactorCase> {};

TEST_P(LengthFactor, ScalesThePrice) {
    sp::TVInfo tv = ofx::channel("tv1", 1000.0);
    tv.cpp_selling_npt_eur = 1.0;
    tv.cpp_buying_npt_eur = 1.0;
    tv.tvc_scaling = GetParam().tvc_scaling;
    const sp::PriceTables t =
        sp::compute_prices("tv1", tv, {ofx::spot("A", GetParam().duration)}, {ofx::show("s", 1, 1.0)});
    EXPECT_DOUBLE_EQ(t.sell(0, 0), GetParam().factor);
    EXPECT_DOUBLE_EQ(t.buy(0, 0), GetParam().factor);
}

INSTANTIATE_TEST_SUITE_P(Durations, LengthFactor,
                         ::testing::Values(FactorCase{std::int64_t{1}, 30, 1.0}, FactorCase{std::int64_t{1}, 45, 1.5},
                                           FactorCase{std::int64_t{1}, 15, 0.5}, FactorCase{1.0, 20, 2.0 / 3.0},
                                           FactorCase{0.7, 29, 0.7}, FactorCase{0.7, 30, 1.0},
                                           FactorCase{0.7, 60, 1.0},
                                           // absent or text scaling is never needed for 30 s and longer
                                           FactorCase{std::monostate{}, 30, 1.0},
                                           FactorCase{std::string("x"), 45, 1.0}));

TEST(SpotPrices, AbsentPtFlagPricesLikeNptAndZeroBuyingStaysZero) {
    sp::TVInfo tv = ofx::channel("tv1", 1000.0);
    tv.cpp_selling_npt_eur = 10.0;
    tv.cpp_selling_pt_eur = 99.0;
    tv.cpp_buying_npt_eur = std::int64_t{0};
    tv.cpp_buying_pt_eur = std::int64_t{0};
    tv.scoef_buying = std::int64_t{1};
    const std::vector<sp::ShowInfo> shows{ofx::show("npt", 1, 2.0, false), ofx::show("none", 1, 2.0, std::nullopt),
                                          ofx::show("zero", 1, 0.0, true)};
    const sp::PriceTables t = sp::compute_prices("tv1", tv, {ofx::spot("A"), ofx::spot("B")}, shows);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(t.sell(0, k), 20.0);
        EXPECT_EQ(t.sell(1, k), 20.0);
        EXPECT_EQ(t.sell(2, k), 0.0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(t.buy(i, k), 0.0);
    }
}

// Inputs that have no price stop the run with a message naming the place.
struct BadPriceCase {
    std::string what;
    void (*spoil)(sp::TVInfo&, std::vector<sp::SpotInfo>&, std::vector<sp::ShowInfo>&);
    std::vector<std::string> message_parts;
};

class NoPrice : public ::testing::TestWithParam<BadPriceCase> {};

TEST_P(NoPrice, ThrowsInputErrorNamingThePlace) {
    sp::TVInfo tv = ofx::channel("tv1", 1000.0);
    tv.tvc_scaling = 0.8;
    std::vector<sp::SpotInfo> spots{ofx::spot("A", 30), ofx::spot("B", 20)};
    std::vector<sp::ShowInfo> shows{ofx::show("news", 1, 1.0, true), ofx::show("film", 1, 1.0, false)};
    GetParam().spoil(tv, spots, shows);
    try {
        sp::compute_prices("tv1", tv, spots, shows);
        FAIL() << "no error for " << GetParam().what;
    } catch (const sp::InputError& e) {
        const std::string msg = e.what();
        for (const std::string& part : GetParam().message_parts)
            EXPECT_NE(msg.find(part), std::string::npos) << msg << " lacks " << part;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, NoPrice,
    ::testing::Values(
        BadPriceCase{"short spot, absent scaling",
                     [](sp::TVInfo& t, auto&, auto&) { t.tvc_scaling = std::monostate{}; },
                     {"TV tv1", "spot B", "tvc_scaling", "None"}},
        BadPriceCase{"short spot, text scaling",
                     [](sp::TVInfo& t, auto&, auto&) { t.tvc_scaling = std::string("n/a"); },
                     {"TV tv1", "spot B", "tvc_scaling", "n/a"}},
        BadPriceCase{"duration text", [](auto&, auto& s, auto&) { s[0].duration = std::string("30s"); },
                     {"TV tv1", "spot A", "duration", "30s"}},
        BadPriceCase{"cpp_coef absent", [](auto&, auto&, auto& h) { h[1].cpp_coef = std::monostate{}; },
                     {"TV tv1", "show film", "show index 1", "cpp_coef", "None"}},
        BadPriceCase{"k2 text", [](auto&, auto&, auto& h) { h[0].k2_coef = std::string("-"); },
                     {"show news", "show index 0", "k2_coef"}},
        BadPriceCase{"k3 absent", [](auto&, auto&, auto& h) { h[1].k3_coef = std::monostate{}; },
                     {"show film", "k3_coef"}},
        BadPriceCase{"selling PT text", [](sp::TVInfo& t, auto&, auto&) { t.cpp_selling_pt_eur = std::string("x"); },
                     {"TV tv1", "cpp_selling_pt_eur"}},
        BadPriceCase{"buying NPT absent",
                     [](sp::TVInfo& t, auto&, auto&) { t.cpp_buying_npt_eur = std::monostate{}; },
                     {"TV tv1", "cpp_buying_npt_eur"}}));

}  // namespace
