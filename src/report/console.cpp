// The report's console table and the campaign's reports.
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/base.h"
#include "report/report.h"

namespace sp::report {

std::string amount(double x, int decimals) {
    if (!std::isfinite(x)) return render(x);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::abs(x));
    std::string digits(buf);
    const std::size_t dot = digits.find('.');
    std::string whole = digits.substr(0, dot), out;
    for (std::size_t n = 0; n < whole.size(); ++n) {
        if (n > 0 && (whole.size() - n) % 3 == 0) out += ',';
        out += whole[n];
    }
    if (dot != std::string::npos) out += digits.substr(dot);
    // A value that rounds to zero shows no sign.
    bool zero = true;
    for (char ch : out)
        if (ch >= '1' && ch <= '9') zero = false;
    return (x < 0 && !zero ? "-" : "") + out;
}

namespace {

std::string summary_marks(const ChannelReport& r) {
    if (!r.has_shows) return "no shows in the plan";
    if (r.airings == 0) return "no plan";
    if (r.breaks.empty()) return "every rule within";
    return std::to_string(r.breaks.size()) + (r.breaks.size() == 1 ? " rule broken" : " rules broken");
}

}  // namespace

std::string console_table(const std::vector<ChannelReport>& reports) {
    std::string out = pad_right_utf8("Channel", 16) + pad_right_utf8("Airings", 9) + pad_right_utf8("GRP", 10) +
                      pad_right_utf8("Affinity", 10) + pad_right_utf8("PT share", 10) +
                      pad_right_utf8("Selling cost", 16) + "Marks\n";
    for (const ChannelReport& r : reports) {
        out += pad_right_utf8(r.tv, 15) + " ";
        if (r.has_shows) {
            out += pad_right_utf8(std::to_string(r.airings), 9) + pad_right_utf8(amount(r.grp, 1), 10) +
                   pad_right_utf8(amount(r.affinity.value, 3), 10) + pad_right_utf8(amount(r.pt_share.value, 1) + " %", 10) +
                   pad_right_utf8(amount(r.sell), 16);
        } else {
            out += pad_right_utf8("", 55);
        }
        out += summary_marks(r) + "\n";
        for (const std::string& b : r.breaks) out += "    breaks: " + b + "\n";
        for (const std::string& d : diagnosis_lines(r)) out += "    " + d + "\n";
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::vector<ChannelReport> build_reports(const Config& conf, const BriefInfo& brief, const TvShowsInfo& shows) {
    std::error_code ec;
    if (!std::filesystem::exists("plan_out.xlsx", ec))
        throw InputError("plan_out.xlsx was not found in the working directory: run spotplan first.");
    auto out = wb::Workbook::open("plan_out.xlsx", wb::Mode::Values);
    std::vector<ChannelReport> reports;
    for (const auto& [tv, info] : brief.tvs_info) {
        const ChannelShows* cs = shows.find(tv);
        PlanPlace place;
        if (cs) place = get_conf_sheet(tv, conf, *out);
        if (!cs || !place) {
            ChannelReport r;
            r.tv = tv;
            reports.push_back(std::move(r));
            continue;
        }
        const SpotMatrix plan =
            read_labels(*place.ws, *place.layout, cs->rows, brief, static_cast<int>(cs->shows.size()));
        ChannelReport r = channel_figures(tv, brief, cs->shows, plan);
        if (r.needs_diagnosis()) {
            PlanCells cells;
            cells.sheet = place.ws->name();
            cells.rows = cs->rows;
            cells.first_day_col = place.layout->col_plan_start.value_or(1);
            diagnose(r, brief, cs->shows, cells);
        }
        reports.push_back(std::move(r));
    }
    return reports;
}

}  // namespace sp::report
