// The buying conditions against workbooks built in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/base.h"
#include "inputs/inputs.h"
#include "support/brief_fixtures.h"
#include "support/input_checks.h"
#include "support/fixture.h"

namespace {

using fx::BuyingSpec;
using fx::Cell;
using fx::GroupColumnSpec;
using sp::BriefInfo;
using sp::render;

sp::TVInfo channel(const std::string& key) {
    sp::TVInfo t;
    t.name = key;
    t.client_budget_eur = std::int64_t{1000};
    t.cpp_buying_npt_eur = std::int64_t{0};
    t.cpp_buying_pt_eur = std::int64_t{0};
    t.scoef_buying = std::int64_t{1};
    return t;
}

BriefInfo brief(wb::Date start, wb::Date end, const std::vector<std::string>& tvs) {
    BriefInfo b;
    b.start_date = start;
    b.end_date = end;
    for (const auto& k : tvs) b.tvs_info.set(k, channel(k));
    return b;
}

GroupColumnSpec group(Cell name, Cell npt = 80.0, Cell pt = 120.0) {
    GroupColumnSpec g;
    g.name = std::move(name);
    g.npt = std::move(npt);
    g.pt = std::move(pt);
    return g;
}

class BuyingConditions : public ::testing::Test {
protected:
    void SetUp() override { sp::init_log_names(); }

    sp::Json conf(const std::vector<std::pair<std::string, std::vector<std::string>>>& groups) {
        sp::Json c;
        c["tv_groups"] = fx::tv_groups_config(groups);
        return c;
    }
    void apply(const BuyingSpec& desc, BriefInfo& b, const sp::Json& c) {
        fx::write_buying("buying_conditions.xlsx", desc);
        sp::apply_buying_conditions(b, fx::config_of(c));
    }
    std::string error_of(const BuyingSpec& desc, BriefInfo b, const sp::Json& c) {
        return fx::input_error_of([&] { apply(desc, b, c); });
    }
    std::vector<std::string> log_lines() const { return fx::run_log_lines(); }

    fx::ScratchDir dir{true};
};

TEST_F(BuyingConditions, WorkedExampleWeightsTheMonthsByCampaignDays) {
    BuyingSpec desc;
    GroupColumnSpec g = group(std::string("groupa"), 12, 20.5);
    g.scoefs[0] = 0.9;  // January
    g.scoefs[1] = 1.1;  // February
    desc.groups = {g};
    BriefInfo b = brief({2024, 1, 20}, {2024, 2, 10}, {"tv1"});
    apply(desc, b, conf({{"groupa", {"tv1"}}}));

    const sp::TVInfo& t = *b.tvs_info.find("tv1");
    EXPECT_EQ(render(t.scoef_buying), "0.990909090909091");
    // Prices are taken as the cells hold them.
    EXPECT_EQ(render(t.cpp_buying_npt_eur), "12");
    EXPECT_EQ(render(t.cpp_buying_pt_eur), "20.5");
    EXPECT_TRUE(log_lines().empty());
}

struct WeightCase {
    const char* what;
    wb::Date start, end;
    std::array<Cell, 12> scoefs;
    double expected;
    std::string rendered;  // "" when only the exact double is checked
};

TEST_F(BuyingConditions, SeasonalCoefficientCases) {
    // January 1.1, December 0.9, the months between 1.02 to 1.11.
    const std::array<Cell, 12> by_month = {1.1, 1.02, 1.03, 1.04, 1.05, 1.06, 1.07, 1.08, 1.09, 1.1, 1.11, 0.9};

    // Two years: every month counted over both years against its single
    // coefficient, months in the order they first occur from the start.
    double two_years = 0;
    {
        const wb::Date s{2023, 7, 1}, e{2025, 6, 30};
        const std::int64_t d = wb::days_between(s, e) + 1;
        std::vector<std::pair<int, int>> counts;  // month, days, first-occurrence order
        for (std::int64_t j = 0; j < d; ++j) {
            const int m = wb::add_days(s, j).month;
            auto it = std::find_if(counts.begin(), counts.end(), [&](auto& p) { return p.first == m; });
            if (it == counts.end())
                counts.emplace_back(m, 1);
            else
                ++it->second;
        }
        ASSERT_EQ(counts.front().first, 7);
        for (auto [m, n] : counts)
            two_years = two_years + static_cast<double>(n) / static_cast<double>(d) *
                                        std::get<double>(by_month[static_cast<std::size_t>(m - 1)]);
    }

    std::array<Cell, 12> ones;
    ones.fill(1);
    const std::vector<WeightCase> cases = {
        // December first: 12/22 weights December, 10/22 January.
        {"December before January", {2023, 12, 20}, {2024, 1, 10}, by_month,
         0.0 + (12.0 / 22.0) * 0.9 + (10.0 / 22.0) * 1.1, "0.990909090909091"},
        {"one month has the weight 1.0; a whole 1 becomes 1.0", {2024, 3, 1}, {2024, 3, 31}, ones, 1.0, "1.0"},
        {"one day", {2024, 5, 5}, {2024, 5, 5}, by_month, 1.05, "1.05"},
        {"more than twelve months", {2023, 7, 1}, {2025, 6, 30}, by_month, two_years, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BuyingSpec desc;
        GroupColumnSpec g = group(std::string("groupa"));
        g.scoefs = c.scoefs;
        desc.groups = {g};
        BriefInfo b = brief(c.start, c.end, {"tv1"});
        apply(desc, b, conf({{"groupa", {"tv1"}}}));
        const sp::CellValue& v = b.tvs_info.find("tv1")->scoef_buying;
        ASSERT_TRUE(std::holds_alternative<double>(v));
        EXPECT_EQ(std::get<double>(v), c.expected);
        if (!c.rendered.empty()) {
            EXPECT_EQ(render(v), c.rendered);
        }
    }
}

TEST_F(BuyingConditions, ChannelsFindTheirFirstGroupOrWarn) {
    BuyingSpec desc;
    GroupColumnSpec a = group(std::string("Group-A"), 10, 11);  // key groupa
    a.scoefs[5] = 1.2;
    GroupColumnSpec b2 = group(std::string("group b"), 20, 21);  // key groupb
    b2.scoefs[5] = 0.8;
    desc.groups = {a, b2};
    BriefInfo b = brief({2024, 6, 1}, {2024, 6, 30}, {"tv1", "tv2", "channel1", "tv3", "tv4"});
    const sp::Json c = conf({
        {"groupb", {"tv2", "tv1"}},  // tv1 is listed here first
        {"groupa", {"tv1", "Channel 1"}},
        {"groupc", {"tv3"}},  // no column in the workbook
    });
    apply(desc, b, c);

    const auto fields = [&](const std::string& k) {
        const sp::TVInfo& t = *b.tvs_info.find(k);
        return render(t.cpp_buying_npt_eur) + " " + render(t.cpp_buying_pt_eur) + " " + render(t.scoef_buying);
    };
    EXPECT_EQ(fields("tv1"), "20 21 0.8");
    EXPECT_EQ(fields("tv2"), "20 21 0.8");
    EXPECT_EQ(fields("channel1"), "0 0 1");
    EXPECT_EQ(fields("tv3"), "0 0 1");
    EXPECT_EQ(fields("tv4"), "0 0 1");
    EXPECT_EQ(log_lines(),
              (std::vector<std::string>{
                  "Warning: TV \"channel1\" is not associated with any TV group inside config.json. Skipping it.",
                  "Warning: TV group \"groupc\" associated with TV \"tv3\" does not have buying conditions inside "
                  "buying conditions. Skipping it.",
                  "Warning: TV \"tv4\" is not associated with any TV group inside config.json. Skipping it.",
              }));
}

TEST_F(BuyingConditions, ExtractReadsColumnsUntilTheFirstEmptyGroupName) {
    BuyingSpec desc;
    GroupColumnSpec a = group(std::string("groupa"), 1, 2);
    a.scoefs[2] = 0.7;
    GroupColumnSpec bb = group(std::string("groupb"), 3, 4);
    GroupColumnSpec again = group(std::string("GROUPA"), 5, 6);  // repeats groupa
    again.scoefs[2] = 0.75;
    desc.groups = {a, bb, again};
    // Past an empty name cell a column with an unknown group is not read.
    desc.extra = {{1, 6, std::string("unknown")}, {2, 6, 1}};
    fx::write_buying("bc.xlsx", desc);
    auto book = wb::Workbook::open("bc.xlsx", wb::Mode::Values);
    const sp::BuyingConditions r =
        sp::extract_buying_conditions(book->active_sheet(), fx::config_of(conf({{"groupb", {}}, {"groupa", {}}})), 3);

    const auto list = [](const sp::OrderedMap<std::string, sp::CellValue>& m) {
        std::string out;
        for (const auto& [k, v] : m) out += k + "=" + render(v) + ";";
        return out;
    };
    EXPECT_EQ(list(r.npt_prices), "groupa=5;groupb=3;");
    EXPECT_EQ(list(r.pt_prices), "groupa=6;groupb=4;");
    EXPECT_EQ(list(r.scoefs), "groupa=0.75;groupb=1;");
}

struct BuyErrorCase {
    const char* what;
    std::function<void(BuyingSpec&)> change;
    std::string expected;
};

TEST_F(BuyingConditions, SheetErrors) {
    const std::string labels = "In buying conditions cells A1, A2 and A3 must have values TV, NPT and PT";
    const std::vector<BuyErrorCase> cases = {
        {"A1 in lower case", [](BuyingSpec& s) { s.labels[0] = std::string("tv"); }, labels},
        {"A2 empty", [](BuyingSpec& s) { s.labels[1] = {}; }, labels},
        {"A3 with a blank", [](BuyingSpec& s) { s.labels[2] = std::string("PT "); }, labels},
        {"A1 wins over a later label",
         [](BuyingSpec& s) {
             s.labels[0] = std::string("X");
             s.labels[5] = std::string("SCOEF9");
         },
         labels},
        {"only the first wrong SCOEF row is named",
         [](BuyingSpec& s) {
             s.labels[4] = std::string("SCOEF3");  // A5
             s.labels[5] = std::string("SCOEF2");  // A6
         },
         "In buying conditions cell A5 must have value SCOEF2"},
        {"SCOEF12 missing", [](BuyingSpec& s) { s.labels[14] = {}; },
         "In buying conditions cell A15 must have value SCOEF12"},
        {"labels are tested before groups",
         [](BuyingSpec& s) {
             s.labels[3] = std::string("SCOEF 1");
             s.groups[0].name = std::string("nogroup");
         },
         "In buying conditions cell A4 must have value SCOEF1"},
        {"an unknown group, tested left to right",
         [](BuyingSpec& s) { s.groups = {group(std::string("Group A")), group(std::string("Group X")),
                                         group(std::string("Group Y"))}; },
         "TV group groupx not recognized. File config.json does not hold information about this group."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BuyingSpec desc;
        c.change(desc);
        EXPECT_EQ(error_of(desc, brief({2024, 1, 1}, {2024, 1, 31}, {"tv1"}), conf({{"groupa", {"tv1"}}})),
                  c.expected);
    }
}

TEST_F(BuyingConditions, GroupKeysMatchOnlyTheNormalizedForm) {
    BuyingSpec desc;
    desc.groups = {group(std::string("Group-A"))};
    EXPECT_EQ(error_of(desc, brief({2024, 1, 1}, {2024, 1, 31}, {"tv1"}), conf({{"Group-A", {"tv1"}}})),
              "TV group groupa not recognized. File config.json does not hold information about this group.");
}

TEST_F(BuyingConditions, CellsThatCannotBeUsed) {
    const sp::Json c = conf({{"groupa", {"tv1"}}, {"groupb", {}}});
    const std::vector<BuyErrorCase> cases = {
        {"an empty coefficient in a campaign month",
         [](BuyingSpec& s) { s.groups[0].scoefs[1] = {}; },
         "buying_conditions.xlsx, sheet \"Buying\", cell B5 (row 5, column 2): the seasonal coefficient of group "
         "\"groupa\" for month 2 must be a number, as the campaign has days in that month; found an empty cell."},
        {"a text coefficient of a group no channel uses",
         [](BuyingSpec& s) { s.groups[1].scoefs[0] = std::string("n/a"); },
         "buying_conditions.xlsx, sheet \"Buying\", cell C4 (row 4, column 3): the seasonal coefficient of group "
         "\"groupb\" for month 1 must be a number, as the campaign has days in that month; found the text "
         "\"n/a\"."},
        {"an empty non-prime-time price of a used group",
         [](BuyingSpec& s) { s.groups[0].npt = {}; },
         "buying_conditions.xlsx, sheet \"Buying\", cell B2 (row 2, column 2): the non-prime-time buying CPP of "
         "group \"groupa\" (used by TV tv1) must be a number, found an empty cell."},
        {"a text prime-time price of a used group",
         [](BuyingSpec& s) { s.groups[0].pt = std::string("tbd"); },
         "buying_conditions.xlsx, sheet \"Buying\", cell B3 (row 3, column 2): the prime-time buying CPP of group "
         "\"groupa\" (used by TV tv1) must be a number, found the text \"tbd\"."},
        {"bad cells outside the campaign months and of unused groups pass",
         [](BuyingSpec& s) {
             s.groups[0].scoefs[5] = {};
             s.groups[1].npt = std::string("x");
         },
         ""},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        BuyingSpec desc;
        desc.groups = {group(std::string("groupa")), group(std::string("groupb"))};
        cs.change(desc);
        EXPECT_EQ(error_of(desc, brief({2024, 1, 25}, {2024, 2, 5}, {"tv1"}), c), cs.expected);
    }
}

TEST_F(BuyingConditions, CampaignDatesAndWorkbookProblems) {
    const sp::Json c = conf({{"groupa", {"tv1"}}});
    EXPECT_EQ(error_of(BuyingSpec{}, brief({2024, 2, 1}, {2024, 1, 31}, {"tv1"}), c),
              "The campaign end date 2024-01-31 comes before its start date 2024-02-01, so no campaign day can "
              "weight the seasonal coefficients of buying_conditions.xlsx.");

    BriefInfo b = brief({2024, 1, 1}, {2024, 1, 31}, {"tv1"});
    try {
        sp::apply_buying_conditions(b, fx::config_of(c), "missing.xlsx");
        ADD_FAILURE() << "no error for a missing workbook";
    } catch (const sp::InputError& e) {
        EXPECT_NE(std::string(e.what()).find("missing.xlsx"), std::string::npos) << e.what();
    }

    sp::Json bad = conf({{"groupa", {"tv1"}}});
    bad["tv_groups"]["groupa"] = "tv1";
    EXPECT_EQ(error_of(BuyingSpec{}, b, bad),
              "config.json: the key \"tv_groups.groupa\" must hold an array of TV keys, found \"tv1\".");
    // Without tv_groups the configuration itself is refused.
    EXPECT_NE(fx::input_error_of([] { sp::parse_tv_groups(sp::Json::object()); }).find("tv_groups"), std::string::npos);
}

}  // namespace
