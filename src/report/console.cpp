// The report's console table, its progress event and the campaign's reports.
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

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

std::string summary_marks(const ChannelReport& r) {
    if (!r.has_shows) return "no shows in the plan";
    if (r.airings == 0) return "no plan";
    if (r.breaks.empty()) return "every rule within";
    return std::to_string(r.breaks.size()) + (r.breaks.size() == 1 ? " rule broken" : " rules broken");
}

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

namespace {

using Json = nlohmann::ordered_json;

Json optional_number(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

Json figure_json(const Figure& f) {
    return Json{{"name", f.name},
                {"value", f.value},
                {"lower", optional_number(f.lower)},
                {"upper", optional_number(f.upper)},
                {"unit", f.unit},
                {"mark", mark_text(f.mark)},
                {"hard", f.hard}};
}

Json channel_json(const ChannelReport& r) {
    Json figures = Json::array(), weeks = Json::array();
    if (r.has_shows) {
        for (const Figure* f : {&r.affinity, &r.grp_target, &r.pt_share, &r.channel_band, &r.three_day})
            figures.push_back(figure_json(*f));
        for (const Figure& f : r.spot_caps) figures.push_back(figure_json(f));
        for (const WeekFigure& w : r.weeks)
            weeks.push_back(Json{{"week", w.week},
                                 {"sell", w.sell},
                                 {"target", w.target},
                                 {"lower", w.lower},
                                 {"upper", w.upper},
                                 {"mark", mark_text(w.mark)}});
    }
    const auto shown = [&](auto v) { return r.has_shows ? Json(v) : Json(nullptr); };
    return Json{{"tv", r.tv},
                {"has_shows", r.has_shows},
                {"airings", shown(r.airings)},
                {"grp", shown(r.grp)},
                {"trp", shown(r.trp)},
                {"sell", shown(r.sell)},
                {"buy", shown(r.buy)},
                {"summary", summary_marks(r)},
                {"figures", std::move(figures)},
                {"weeks", std::move(weeks)},
                {"breaks", r.breaks},
                {"diagnosis", diagnosis_lines(r)},
                {"checked", r.checked},
                {"minimal", r.minimal}};
}

}  // namespace

std::string summary_json(const std::vector<ChannelReport>& reports) {
    Json channels = Json::array();
    for (const ChannelReport& r : reports) channels.push_back(channel_json(r));
    const Json event{{"event", "report"}, {"channels", std::move(channels)}};
    return event.dump(-1, ' ', false, Json::error_handler_t::replace);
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
