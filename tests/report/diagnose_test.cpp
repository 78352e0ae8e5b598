// The diagnosis of a channel without a plan, on small campaigns built as
// records: each made unplannable by one input names exactly that input, and
// its suggested value, written into the inputs, lets the optimizer plan the
// channel; two inputs that must both change are both named and shown needed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/base.h"
#include "optimizer/optimizer.h"
#include "report/report.h"
#include "support/opt_fixtures.h"

namespace {

using sp::report::Cause;
using sp::report::CauseKind;

// Three shows of one GRP and one TRP per airing, a week, a budget of six
// airings: every rule can be kept.
struct Case {
    ofx::Campaign campaign;
    std::vector<sp::ShowInfo> shows;

    Case() {
        campaign.tv = ofx::channel("tv1", 600.0);
        campaign.week_budgets_overspend = 0.1;
        campaign.week_budgets_underspend = 0.1;
        for (int i = 0; i < 3; ++i) shows.push_back(ofx::show("show " + std::to_string(i), campaign.days));
    }
};

sp::report::ChannelReport diagnosed(const sp::BriefInfo& brief, const std::vector<sp::ShowInfo>& shows) {
    const sp::report::SpotMatrix empty(shows.size(), std::vector<int>(static_cast<std::size_t>(brief.day_count()), -1));
    sp::report::ChannelReport r = sp::report::channel_figures("tv1", brief, shows, empty);
    EXPECT_TRUE(r.needs_diagnosis());
    sp::report::diagnose(r, brief, shows);
    return r;
}

// Writes a cause's suggested value into the inputs, as a planner would.
void apply(const Cause& c, sp::BriefInfo& brief, std::vector<sp::ShowInfo>& shows) {
    sp::TVInfo& tv = *brief.tvs_info.find("tv1");
    switch (c.kind) {
        case CauseKind::ClientBudget: tv.client_budget_eur = c.value.value(); break;
        case CauseKind::GrpTarget: tv.target_grp = c.value.value(); break;
        case CauseKind::Affinity: tv.target_aff = c.value.value(); break;
        case CauseKind::ThreeDay: brief.max_same_show_in_3_days = static_cast<std::int64_t>(c.value.value()); break;
        case CauseKind::SpotShare: brief.spots_info[static_cast<std::size_t>(c.a)].share = c.value.value(); break;
        case CauseKind::Preselected:
            shows[static_cast<std::size_t>(c.a)].preselected_spots[static_cast<std::size_t>(c.b)] = -1;
            break;
        case CauseKind::WeekBudgets: {
            // Records hold the shares themselves: the new budgets are parts of 1.
            std::vector<double> g;
            double sum = 0.0;
            for (const auto& [week, share] : brief.week_budgets_share) {
                double v = share;
                for (const auto& [w, next] : c.week_budgets)
                    if (w == week) v = next;
                g.push_back(v);
                sum += v;
            }
            std::size_t n = 0;
            for (auto& entry : brief.week_budgets_share) entry.second = g[n++] / sum;
            break;
        }
    }
}

std::string planned_status(const sp::BriefInfo& brief, const std::vector<sp::ShowInfo>& shows) {
    return milp::status_name(sp::solve("tv1", brief, shows).status);
}

struct OneInput {
    const char* name;
    std::function<void(Case&)> edit;
    CauseKind kind;
    const char* change;  // the start of the suggested change
    int check;           // of the closing warning, named by a rule that gives way
};

const OneInput kOneInput[] = {
    {"ClientBudget", [](Case& c) { c.campaign.tv.client_budget_eur = 100000.0; }, CauseKind::ClientBudget,
     "lower the client budget of tv1 to at most ", 5},
    {"WeeklyBands",
     [](Case& c) {
         // Half the budget on a second week whose days every show excludes.
         c.campaign.days = 14;
         c.campaign.weeks = {{10, 0.5}, {11, 0.5}};
         for (auto& s : c.shows) {
             s = ofx::show(s.name, 14);
             for (int j = 7; j < 14; ++j) s.allowed_dates[static_cast<std::size_t>(j)] = false;
         }
     },
     CauseKind::WeekBudgets, "change the weekly GRP budgets: week ", 6},
    {"GrpTarget", [](Case& c) { c.campaign.tv.target_grp = 100.0; }, CauseKind::GrpTarget,
     "lower the GRP target of tv1 to at most ", 1},
    {"Affinity", [](Case& c) { c.campaign.tv.target_aff = 2.0; }, CauseKind::Affinity,
     "lower the target affinity of tv1 to at most 1.000", 2},
    {"ThreeDayCap", [](Case& c) { c.campaign.max_same_show_in_3_days = std::int64_t{0}; }, CauseKind::ThreeDay,
     "raise the max airings in 3 days to 1 (now 0)", 4},
    {"PreselectedOnExcludedDay",
     [](Case& c) {
         c.shows[0].allowed_dates[2] = false;
         c.shows[0].preselected_spots[2] = 0;
     },
     CauseKind::Preselected, "clear the preselected spot A on 2024-03-06 in show 'show 0': it falls on a day the plan excludes",
     3},
    {"PreselectedOutsideSpotWindow",
     [](Case& c) {
         c.campaign.spots = {ofx::spot("A", 30, 1.0, ofx::date(2024, 3, 7), ofx::date(2024, 3, 10))};
         c.shows[1].preselected_spots[1] = 0;
     },
     CauseKind::Preselected, "clear the preselected spot A on 2024-03-05 in show 'show 1': it lies outside the spot's dates",
     3},
};

class OneUnreachableInput : public testing::TestWithParam<int> {};

TEST_P(OneUnreachableInput, IsTheOneCauseAndItsValueMakesThePlan) {
    const OneInput& way = kOneInput[GetParam()];
    ofx::LogDir logs;
    Case c;
    way.edit(c);
    sp::BriefInfo brief = c.campaign.brief();
    ASSERT_EQ(planned_status(brief, c.shows), "Infeasible") << way.name;

    const auto r = diagnosed(brief, c.shows);
    ASSERT_EQ(r.causes.size(), 1u) << way.name << ": " << r.diagnosis_note;
    const Cause& cause = r.causes.front();
    EXPECT_EQ(cause.kind, way.kind) << cause.change;
    EXPECT_EQ(cause.change.rfind(way.change, 0), 0u) << cause.change;
    EXPECT_TRUE(cause.needed);
    EXPECT_TRUE(r.minimal);
    EXPECT_TRUE(r.checked) << r.check_status;
    const std::string check = "(check " + std::to_string(way.check) + ")";
    bool named = false;
    for (const auto& rule : cause.rules) named = named || rule.find(check) != std::string::npos;
    EXPECT_TRUE(named) << way.name << " names no rule of " << check;

    std::vector<sp::ShowInfo> shows = c.shows;
    apply(cause, brief, shows);
    const std::string status = planned_status(brief, shows);
    EXPECT_TRUE(status == "Optimal" || status == "Integer Feasible") << way.name << ": " << status;
}

INSTANTIATE_TEST_SUITE_P(Diagnosis, OneUnreachableInput, testing::Range(0, static_cast<int>(std::size(kOneInput))),
                         [](const testing::TestParamInfo<int>& p) { return std::string(kOneInput[p.param].name); });

TEST(Diagnosis, TwoInputsThatMustBothChangeAreBothNeeded) {
    // Neither the GRP target nor the affinity can be met; lowering either
    // alone leaves the other.
    ofx::LogDir logs;
    Case c;
    c.campaign.tv.target_grp = 100.0;
    c.campaign.tv.target_aff = 2.0;
    sp::BriefInfo brief = c.campaign.brief();
    const auto r = diagnosed(brief, c.shows);
    ASSERT_EQ(r.causes.size(), 2u) << r.diagnosis_note;
    EXPECT_EQ(r.causes[0].kind, CauseKind::GrpTarget);
    EXPECT_EQ(r.causes[1].kind, CauseKind::Affinity);
    EXPECT_TRUE(r.causes[0].needed && r.causes[1].needed);
    EXPECT_TRUE(r.minimal);
    EXPECT_TRUE(r.checked) << r.check_status;
    const auto lines = sp::report::diagnosis_lines(r);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "proven minimal: keeping any one of these inputs as it is, with the others changed, a re-solve "
                        "finds no plan"),
              lines.end());
    std::vector<sp::ShowInfo> shows = c.shows;
    for (const Cause& cause : r.causes) apply(cause, brief, shows);
    const std::string status = planned_status(brief, shows);
    EXPECT_TRUE(status == "Optimal" || status == "Integer Feasible") << status;
}

TEST(Diagnosis, WritesNoMessageAndCutShortSaysWhatIsNotShown) {
    // The campaign's last day is in an unlisted week: the week allocation
    // warns each time the rules are computed, and the diagnosis computes
    // them again and again.
    ofx::LogDir logs;
    Case c;
    c.campaign.tv.client_budget_eur = 100000.0;
    c.campaign.days = 8;
    for (auto& s : c.shows) s = ofx::show(s.name, 8);
    const sp::BriefInfo brief = c.campaign.brief();
    sp::report::ChannelReport r;
    {
        sp::LogCapture figures;
        const sp::report::SpotMatrix empty(c.shows.size(), std::vector<int>(8, -1));
        r = sp::report::channel_figures("tv1", brief, c.shows, empty);
        bool warned = false;
        for (const auto& m : figures.take()) warned = warned || m.text.find("not listed in brief") != std::string::npos;
        ASSERT_TRUE(warned);
    }
    sp::LogCapture outer;
    sp::report::diagnose(r, brief, c.shows);
    EXPECT_TRUE(outer.take().empty());
    ASSERT_EQ(r.causes.size(), 1u);

    // No time at all: nothing is shown, and the report says so.
    sp::report::ChannelReport rushed = r;
    rushed.causes.clear();
    rushed.minimal = false;
    sp::report::diagnose(rushed, brief, c.shows, {}, 0.0);
    EXPECT_TRUE(outer.take().empty());
    const auto lines = sp::report::diagnosis_lines(rushed);
    ASSERT_FALSE(lines.empty());
    bool said = false;
    for (const auto& l : lines)
        said = said || l.find("not yet shown to be needed") != std::string::npos ||
               l.find("within the time limit") != std::string::npos;
    EXPECT_TRUE(said) << lines.front();
}

}  // namespace
