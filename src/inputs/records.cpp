// Text forms of the campaign records, as the run log shows them.
#include <string>
#include <vector>

#include "base/base.h"
#include "inputs/inputs.h"

namespace sp {

namespace {

std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

std::string line(const char* name, const std::string& value) { return std::string(name) + ": " + value; }

}  // namespace

int BriefInfo::day_count() const {
    if (!start_date || !end_date) return 0;
    const auto n = wb::days_between(*start_date, *end_date) + 1;
    return n > 0 ? static_cast<int>(n) : 0;
}

std::string to_text(const SpotInfo& s) {
    return join({line("lab", s.lab), line("name", render(s.name)), line("duration", render(s.duration)),
                 line("share", render(s.share)), line("spot_start_date", render(s.spot_start_date)),
                 line("spot_end_date", render(s.spot_end_date))});
}

std::string to_text(const TVInfo& t) {
    return join({line("name", t.name),
                 line("client_budget_eur", render(t.client_budget_eur)),
                 line("share", render(t.share)),
                 line("cpp_selling_npt_eur", render(t.cpp_selling_npt_eur)),
                 line("cpp_selling_pt_eur", render(t.cpp_selling_pt_eur)),
                 line("cpp_buying_npt_eur", render(t.cpp_buying_npt_eur)),
                 line("cpp_buying_pt_eur", render(t.cpp_buying_pt_eur)),
                 line("scoef_selling", render(t.scoef_selling)),
                 line("scoef_buying", render(t.scoef_buying)),
                 line("pcoef", render(t.pcoef)),
                 line("target_grp", render(t.target_grp)),
                 line("target_sov", render(t.target_sov)),
                 line("target_aff", render(t.target_aff)),
                 line("target_trp", render(t.target_trp)),
                 line("pause_start", render(t.pause_start)),
                 line("pause_end", render(t.pause_end)),
                 line("tvc_scaling", render(t.tvc_scaling))});
}

std::string to_text(const BriefInfo& b) {
    std::vector<std::string> lines;
    // Header lines: only fields whose value is neither text nor a collection.
    auto header = [&](const char* name, const CellValue& v) {
        if (!is_text(v)) lines.push_back(line(name, render(v)));
    };
    auto header_date = [&](const char* name, const std::optional<wb::Date>& d) {
        lines.push_back(line(name, d ? render(*d) : std::string("None")));
    };
    header("advertiser", b.advertiser);
    header("brand", b.brand);
    header("campaign", b.campaign);
    header_date("start_date", b.start_date);
    header_date("end_date", b.end_date);
    header("budget_eur", b.budget_eur);
    header("exch_rate", b.exch_rate);
    header("pt_share", b.pt_share);
    header("max_same_show_in_3_days", b.max_same_show_in_3_days);
    header("week_budgets_overspend", b.week_budgets_overspend);
    header("week_budgets_underspend", b.week_budgets_underspend);

    const std::string sep = sepline();
    lines.push_back(sep);
    lines.push_back("spots_info:");
    lines.push_back(sep);
    for (const auto& s : b.spots_info) lines.push_back(to_text(s));
    lines.push_back(sep);
    lines.push_back("tvs_info:");
    lines.push_back(sep);
    for (const auto& [key, tv] : b.tvs_info) {
        lines.push_back(sep);
        lines.push_back(key);
        lines.push_back(sep);
        lines.push_back(to_text(tv));
    }
    lines.push_back(sep);
    lines.push_back("week_budgets_share:");
    lines.push_back(sep);
    for (const auto& [week, share] : b.week_budgets_share) lines.push_back(render(week) + " -> " + render(share));
    return join(lines);
}

}  // namespace sp
