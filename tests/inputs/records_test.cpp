#include <gtest/gtest.h>

#include "base/base.h"
#include "inputs/inputs.h"

namespace {

using wb::CellValue;

sp::TVInfo channel(const std::string& key, CellValue budget) {
    sp::TVInfo t;
    t.name = key;
    t.client_budget_eur = budget;
    t.share = 0.5;
    t.cpp_selling_npt_eur = std::int64_t{10};
    t.cpp_selling_pt_eur = 20.5;
    t.cpp_buying_npt_eur = std::int64_t{0};
    t.cpp_buying_pt_eur = std::int64_t{0};
    t.scoef_selling = 1.1;
    t.scoef_buying = std::int64_t{1};
    t.pcoef = std::int64_t{1};
    t.target_grp = std::monostate{};
    t.target_sov = 0.3;
    t.target_aff = 0.8;
    t.target_trp = std::int64_t{100};
    t.pause_start = std::monostate{};
    t.pause_end = std::monostate{};
    t.tvc_scaling = std::int64_t{1};
    return t;
}

// The text form of channel(key, budget), written out.
std::string channel_text(const std::string& key, const std::string& budget) {
    return "name: " + key + "\nclient_budget_eur: " + budget +
           "\nshare: 0.5\ncpp_selling_npt_eur: 10\ncpp_selling_pt_eur: 20.5\n"
           "cpp_buying_npt_eur: 0\ncpp_buying_pt_eur: 0\nscoef_selling: 1.1\nscoef_buying: 1\npcoef: 1\n"
           "target_grp: None\ntarget_sov: 0.3\ntarget_aff: 0.8\ntarget_trp: 100\npause_start: None\n"
           "pause_end: None\ntvc_scaling: 1";
}

TEST(Records, ChannelTextFormHasSeventeenLines) {
    EXPECT_EQ(sp::to_text(channel("tv1", std::int64_t{800})), channel_text("tv1", "800"));
    auto t = channel("tv1", 800.5);
    t.scoef_buying = 1.0;
    const std::string text = sp::to_text(t);
    EXPECT_NE(text.find("client_budget_eur: 800.5\n"), std::string::npos);
    EXPECT_NE(text.find("scoef_buying: 1.0\n"), std::string::npos);
}

TEST(Records, BriefTextForm) {
    sp::BriefInfo b;
    b.advertiser = std::string("Client");
    b.brand = std::string("Brand");
    b.campaign = std::int64_t{2024};  // a number gets a header line in its place
    b.start_date = wb::Date{2024, 3, 1};
    b.end_date = wb::Date{2024, 3, 20};
    b.budget_eur = std::int64_t{20000};
    b.exch_rate = std::string("n/a");  // text: no header line
    b.pt_share = 0.4;
    b.max_same_show_in_3_days = std::int64_t{2};
    b.week_budgets_overspend = 0.05;
    b.week_budgets_underspend = 0.1;
    b.spots_info.push_back({"A", std::string("Spring 20"), std::int64_t{20}, 0.6, {2024, 3, 1}, {2024, 3, 20}});
    b.spots_info.push_back({"B", std::string("Spring 30"), std::int64_t{30}, 0.4, {2024, 3, 5}, {2024, 3, 15}});
    b.tvs_info.set("tv1", channel("tv1", std::int64_t{800}));
    b.tvs_info.set("tv2", channel("tv2", std::int64_t{900}));
    b.week_budgets_share.set(10, 0.75);
    b.week_budgets_share.set(11, 0.25);
    b.week_budgets_share.set(12, 0.0);

    const std::string sep(35, '-');
    const std::string expected =
        "campaign: 2024\nstart_date: 2024-03-01\nend_date: 2024-03-20\nbudget_eur: 20000\npt_share: 0.4\n"
        "max_same_show_in_3_days: 2\nweek_budgets_overspend: 0.05\nweek_budgets_underspend: 0.1\n" +
        sep + "\nspots_info:\n" + sep + "\n" +
        "lab: A\nname: Spring 20\nduration: 20\nshare: 0.6\nspot_start_date: 2024-03-01\nspot_end_date: 2024-03-20\n"
        "lab: B\nname: Spring 30\nduration: 30\nshare: 0.4\nspot_start_date: 2024-03-05\nspot_end_date: 2024-03-15\n" +
        sep + "\ntvs_info:\n" + sep + "\n" + sep + "\ntv1\n" + sep + "\n" + channel_text("tv1", "800") +
        "\n" + sep + "\ntv2\n" + sep + "\n" + channel_text("tv2", "900") + "\n" + sep +
        "\nweek_budgets_share:\n" + sep + "\n10 -> 0.75\n11 -> 0.25\n12 -> 0.0";
    EXPECT_EQ(sp::to_text(b), expected);
}

TEST(Records, OrderedMapReplacesInPlace) {
    sp::OrderedMap<std::string, int> m;
    m.set("channel1", 1);
    m.set("other", 2);
    m.set("channel1", 3);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.begin()->first, "channel1");
    EXPECT_EQ(m.begin()->second, 3);
}

TEST(Records, DayCount) {
    sp::BriefInfo b;
    EXPECT_EQ(b.day_count(), 0);
    b.start_date = wb::Date{2024, 3, 1};
    b.end_date = wb::Date{2024, 3, 1};
    EXPECT_EQ(b.day_count(), 1);
    b.end_date = wb::Date{2024, 2, 28};
    EXPECT_EQ(b.day_count(), 0);
}

}  // namespace
