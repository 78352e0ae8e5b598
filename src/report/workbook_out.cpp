// plan_report.xlsx: a summary sheet with one row per channel, its marks
// coloured, and one sheet per channel with its figures and charts.
#include <xlsxwriter.h>

#include <set>

#include "base/base.h"
#include "report/report.h"

namespace sp::report {

namespace {

struct Formats {
    lxw_format *title, *header, *text, *money, *number, *ratio, *date, *wrap;
    lxw_format *mark[4][4];  // by Mark, then kind: 0 text, 1 money, 2 number, 3 ratio
};

lxw_format* make(lxw_workbook* wb, const char* num, bool bold = false, lxw_color_t fill = 0, lxw_color_t font = 0) {
    lxw_format* f = workbook_add_format(wb);
    if (num) format_set_num_format(f, num);
    if (bold) format_set_bold(f);
    if (fill) format_set_bg_color(f, fill);
    if (font) format_set_font_color(f, font);
    format_set_border(f, LXW_BORDER_THIN);
    format_set_border_color(f, 0xBFBFBF);
    return f;
}

Formats formats(lxw_workbook* wb) {
    Formats f{};
    f.title = workbook_add_format(wb);
    format_set_bold(f.title);
    format_set_font_size(f.title, 14);
    format_set_font_color(f.title, 0x1F3864);
    f.header = make(wb, nullptr, true, 0x1F3864, 0xFFFFFF);
    format_set_text_wrap(f.header);
    format_set_align(f.header, LXW_ALIGN_VERTICAL_CENTER);
    f.text = make(wb, nullptr);
    f.money = make(wb, "#,##0.00");
    f.number = make(wb, "#,##0.0");
    f.ratio = make(wb, "0.000");
    f.date = make(wb, "yyyy-mm-dd");
    f.wrap = workbook_add_format(wb);
    format_set_text_wrap(f.wrap);
    const lxw_color_t fills[4] = {0, 0xC6EFCE, 0xFFEB9C, 0xFFC7CE};
    const lxw_color_t fonts[4] = {0, 0x006100, 0x9C5700, 0x9C0006};
    const char* nums[4] = {nullptr, "#,##0.00", "#,##0.0", "0.000"};
    for (int m = 0; m < 4; ++m)
        for (int k = 0; k < 4; ++k) f.mark[m][k] = make(wb, nums[k], false, fills[m], fonts[m]);
    return f;
}

lxw_format* marked(const Formats& f, Mark m, int kind) { return f.mark[static_cast<int>(m)][kind]; }

Mark worst(Mark a, Mark b) {
    if (a == Mark::Over || b == Mark::Over) return Mark::Over;
    if (a == Mark::Under || b == Mark::Under) return Mark::Under;
    if (a == Mark::Within || b == Mark::Within) return Mark::Within;
    return Mark::None;
}

std::string sheet_name(const std::string& tv, std::set<std::string>& used) {
    std::string name;
    for (char ch : tv)
        if (std::string("[]:*?/\\").find(ch) == std::string::npos) name += ch;
    if (name.empty()) name = "channel";
    if (name.size() > 28) name.resize(28);
    std::string candidate = name;
    for (int n = 2; used.contains(candidate); ++n) candidate = name + " " + std::to_string(n);
    used.insert(candidate);
    return candidate;
}

lxw_datetime datetime_of(const wb::Date& d) {
    lxw_datetime t{};
    t.year = d.year;
    t.month = d.month;
    t.day = d.day;
    return t;
}

void check(lxw_error e, const std::string& path) {
    if (e != LXW_NO_ERROR) throw InputError(path + " could not be written: " + lxw_strerror(e) + ".");
}

// The first and last row of a block of the channel sheet, for a chart.
struct Rows {
    lxw_row_t head = 0, last = 0;
};

// The sheet's layout and its title.
lxw_worksheet* start_channel_sheet(lxw_workbook* book, const Formats& f, const ChannelReport& r,
                                   const std::string& name) {
    lxw_worksheet* ws = workbook_add_worksheet(book, name.c_str());
    worksheet_set_column(ws, 0, 0, 34, nullptr);
    worksheet_set_column(ws, 1, 5, 13, nullptr);
    worksheet_set_landscape(ws);
    worksheet_fit_to_pages(ws, 1, 0);
    worksheet_write_string(ws, 0, 0, ("Channel " + r.tv).c_str(), f.title);
    return ws;
}

// A figure without a rule: its label and value.
void plain_row(lxw_worksheet* ws, const Formats& f, lxw_row_t& row, const char* label, double v, lxw_format* fmt) {
    worksheet_write_string(ws, row, 0, label, f.text);
    worksheet_write_number(ws, row, 1, v, fmt);
    ++row;
}

// A figure with its band and mark; `kind` as in Formats::mark.
void figure_row(lxw_worksheet* ws, const Formats& f, lxw_row_t& row, const Figure& fig, int kind) {
    worksheet_write_string(ws, row, 0, fig.name.c_str(), f.text);
    worksheet_write_number(ws, row, 1, fig.value, marked(f, fig.mark, kind));
    if (fig.lower) worksheet_write_number(ws, row, 2, *fig.lower, kind == 1 ? f.money : f.number);
    if (fig.upper) worksheet_write_number(ws, row, 3, *fig.upper, kind == 1 ? f.money : f.number);
    worksheet_write_string(ws, row, 4, fig.unit.c_str(), f.text);
    worksheet_write_string(ws, row, 5, mark_text(fig.mark), marked(f, fig.mark, 0));
    ++row;
}

// The table of the channel's figures from `row`; returns the row after it.
lxw_row_t figure_rows(lxw_worksheet* ws, const Formats& f, const ChannelReport& r, lxw_row_t row) {
    const char* heads[] = {"Figure", "Value", "Lower bound", "Upper bound", "Unit", "Mark"};
    for (int c = 0; c < 6; ++c) worksheet_write_string(ws, row, static_cast<lxw_col_t>(c), heads[c], f.header);
    ++row;
    plain_row(ws, f, row, "airings", r.airings, f.text);
    plain_row(ws, f, row, "GRP", r.grp, f.number);
    plain_row(ws, f, row, "TRP", r.trp, f.number);
    figure_row(ws, f, row, r.affinity, 2);
    if (r.affinity.lower) worksheet_write_number(ws, row - 1, 2, *r.affinity.lower, f.ratio);
    worksheet_write_number(ws, row - 1, 1, r.affinity.value, marked(f, r.affinity.mark, 3));
    figure_row(ws, f, row, r.grp_target, 2);
    figure_row(ws, f, row, r.pt_share, 2);
    figure_row(ws, f, row, r.channel_band, 1);
    for (const Figure& s : r.spot_caps) figure_row(ws, f, row, s, 1);
    figure_row(ws, f, row, r.three_day, 2);
    plain_row(ws, f, row, "buying cost (EUR)", r.buy, f.money);
    plain_row(ws, f, row, "margin (EUR)", r.sell - r.buy, f.money);
    return row;
}

// The weeks' selling costs against their bands, from `row`.
Rows week_rows(lxw_worksheet* ws, const Formats& f, const ChannelReport& r, lxw_row_t row) {
    Rows out;
    out.head = row;
    const char* heads[] = {"ISO week", "Selling cost", "Lower bound", "Upper bound", "Target", "Mark"};
    for (int c = 0; c < 6; ++c) worksheet_write_string(ws, row, static_cast<lxw_col_t>(c), heads[c], f.header);
    ++row;
    for (const WeekFigure& w : r.weeks) {
        worksheet_write_string(ws, row, 0, ("week " + std::to_string(w.week)).c_str(), f.text);
        worksheet_write_number(ws, row, 1, w.sell, marked(f, w.mark, 1));
        worksheet_write_number(ws, row, 2, w.lower, f.money);
        worksheet_write_number(ws, row, 3, w.upper, f.money);
        worksheet_write_number(ws, row, 4, w.target, f.money);
        worksheet_write_string(ws, row, 5, mark_text(w.mark), marked(f, w.mark, 0));
        ++row;
    }
    out.last = row - 1;
    return out;
}

// The airings of each campaign day, from `row`.
Rows day_rows(lxw_worksheet* ws, const Formats& f, const ChannelReport& r, lxw_row_t row) {
    Rows out;
    out.head = row;
    worksheet_write_string(ws, row, 0, "Day", f.header);
    worksheet_write_string(ws, row, 1, "Spots", f.header);
    ++row;
    for (std::size_t j = 0; j < r.dates.size(); ++j) {
        lxw_datetime d = datetime_of(r.dates[j]);
        worksheet_write_datetime(ws, row, 0, &d, f.date);
        worksheet_write_number(ws, row, 1, r.spots_per_day[j], f.text);
        ++row;
    }
    out.last = row - 1;
    return out;
}

// The causes as a table from `row`: the input, where it is, and its value.
void cause_rows(lxw_worksheet* ws, const Formats& f, const ChannelReport& r, lxw_row_t row) {
    const char* heads[] = {"Input", "Cell", "Suggested value", "Needed", "Change"};
    for (int c = 0; c < 5; ++c) worksheet_write_string(ws, row, static_cast<lxw_col_t>(7 + c), heads[c], f.header);
    ++row;
    for (const Cause& c : r.causes) {
        worksheet_write_string(ws, row, 7, c.input.c_str(), f.text);
        worksheet_write_string(ws, row, 8, c.place.c_str(), f.text);
        if (c.value) {
            worksheet_write_number(ws, row, 9, *c.value, f.number);
        } else {
            std::string v;
            for (const auto& [week, g] : c.week_budgets)
                v += (v.empty() ? "" : ", ") + std::string("week ") + std::to_string(week) + ": " + amount(g, 1);
            worksheet_write_string(ws, row, 9, c.kind == CauseKind::Preselected ? "empty" : v.c_str(), f.text);
        }
        worksheet_write_string(ws, row, 10, c.needed ? "yes" : "not shown", f.text);
        worksheet_write_string(ws, row, 11, c.change.c_str(), f.wrap);
        ++row;
    }
}

// Below the two charts: the rules the plan breaks, the diagnosis's lines
// and its causes.
void diagnosis_rows(lxw_worksheet* ws, const Formats& f, const ChannelReport& r) {
    lxw_row_t row = 34;
    worksheet_write_string(ws, row++, 7, "Rules the plan breaks, and the diagnosis", f.title);
    std::vector<std::string> lines;
    for (const auto& b : r.breaks) lines.push_back("breaks: " + b);
    for (const auto& d : diagnosis_lines(r)) lines.push_back(d);
    if (lines.empty()) lines.push_back("every rule within");
    for (const auto& l : lines) worksheet_write_string(ws, row++, 7, l.c_str(), nullptr);
    if (!r.causes.empty()) cause_rows(ws, f, r, row + 1);
}

// The weekly selling cost against its band, as lines.
void week_chart(lxw_workbook* book, lxw_worksheet* ws, const std::string& name, Rows weeks) {
    lxw_chart* chart = workbook_add_chart(book, LXW_CHART_LINE);
    const char* titles[] = {"Selling cost", "Lower bound", "Upper bound"};
    for (lxw_col_t c = 1; c <= 3; ++c) {
        lxw_chart_series* s = chart_add_series(chart, nullptr, nullptr);
        chart_series_set_categories(s, name.c_str(), weeks.head + 1, 0, weeks.last, 0);
        chart_series_set_values(s, name.c_str(), weeks.head + 1, c, weeks.last, c);
        chart_series_set_name(s, titles[c - 1]);
        if (c == 1) {
            chart_series_set_marker_type(s, LXW_CHART_MARKER_CIRCLE);
        } else {
            lxw_chart_line line{};
            line.color = c == 2 ? 0xC00000 : 0x7F7F7F;
            line.dash_type = LXW_CHART_LINE_DASH_DASH;
            line.width = 1.5;
            chart_series_set_line(s, &line);
        }
    }
    chart_title_set_name(chart, "Weekly selling cost against the band (EUR)");
    chart_legend_set_position(chart, LXW_CHART_LEGEND_BOTTOM);
    worksheet_insert_chart(ws, 2, 7, chart);
}

// The spots of each day, as columns.
void day_chart(lxw_workbook* book, lxw_worksheet* ws, const std::string& name, Rows days) {
    lxw_chart* chart = workbook_add_chart(book, LXW_CHART_COLUMN);
    lxw_chart_series* s = chart_add_series(chart, nullptr, nullptr);
    chart_series_set_categories(s, name.c_str(), days.head + 1, 0, days.last, 0);
    chart_series_set_values(s, name.c_str(), days.head + 1, 1, days.last, 1);
    chart_series_set_name(s, "Spots");
    chart_title_set_name(chart, "Spots per day");
    chart_axis_set_num_format(chart->x_axis, "mm-dd");
    chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
    worksheet_insert_chart(ws, 18, 7, chart);
}

void channel_sheet(lxw_workbook* book, const Formats& f, const ChannelReport& r, const std::string& name) {
    lxw_worksheet* ws = start_channel_sheet(book, f, r, name);
    const lxw_row_t figures_end = figure_rows(ws, f, r, 2);
    const Rows weeks = week_rows(ws, f, r, figures_end + 1);
    const Rows days = day_rows(ws, f, r, weeks.last + 2);
    diagnosis_rows(ws, f, r);
    if (!r.weeks.empty()) week_chart(book, ws, name, weeks);
    if (!r.dates.empty()) day_chart(book, ws, name, days);
}

}  // namespace

void write_workbook(const std::string& path, const BriefInfo& brief, const std::vector<ChannelReport>& reports) {
    lxw_workbook* book = workbook_new(path.c_str());
    if (!book) throw InputError(path + " could not be created.");
    const Formats f = formats(book);
    lxw_worksheet* ws = workbook_add_worksheet(book, "Summary");
    worksheet_set_column(ws, 0, 0, 16, nullptr);
    worksheet_set_column(ws, 1, 14, 13, nullptr);
    worksheet_set_column(ws, 15, 15, 60, nullptr);
    const std::string title = "Plan report: " + render(brief.campaign) + " - " + render(brief.brand) + " (" +
                              render(brief.advertiser) + ")";
    worksheet_write_string(ws, 0, 0, title.c_str(), f.title);
    const std::string span = "Campaign " + render(*brief.start_date) + " to " + render(*brief.end_date) +
                             ". Green: within the brief's rule; amber: under; red: over.";
    worksheet_write_string(ws, 1, 0, span.c_str(), nullptr);
    const char* heads[] = {"Channel",      "Plan",          "Airings",        "GRP",          "TRP",
                           "Affinity",     "Target aff.",   "GRP vs 95 % target", "PT share (%)", "Selling cost (EUR)",
                           "Spot caps",    "Weekly bands",  "Most in 3 days", "Buying cost (EUR)", "Margin (EUR)",
                           "Rules broken / diagnosis"};
    const lxw_row_t head = 3;
    worksheet_set_row(ws, head, 32, nullptr);
    for (int c = 0; c < 16; ++c) worksheet_write_string(ws, head, static_cast<lxw_col_t>(c), heads[c], f.header);
    std::set<std::string> used{"Summary"};
    lxw_row_t row = head + 1;
    for (const ChannelReport& r : reports) {
        worksheet_write_string(ws, row, 0, r.tv.c_str(), f.text);
        if (!r.has_shows) {
            worksheet_write_string(ws, row, 1, "no shows", f.text);
            ++row;
            continue;
        }
        const bool ok = r.airings > 0 && r.breaks.empty();
        worksheet_write_string(ws, row, 1, r.airings == 0 ? "no plan" : ok ? "planned" : "breaks rules",
                               marked(f, ok ? Mark::Within : Mark::Over, 0));
        worksheet_write_number(ws, row, 2, r.airings, f.text);
        worksheet_write_number(ws, row, 3, r.grp, f.number);
        worksheet_write_number(ws, row, 4, r.trp, f.number);
        worksheet_write_number(ws, row, 5, r.affinity.value, marked(f, r.affinity.mark, 3));
        worksheet_write_number(ws, row, 6, r.affinity.lower.value_or(0.0), f.ratio);
        worksheet_write_string(ws, row, 7,
                               r.grp_target.lower ? mark_text(r.grp_target.mark) : "no target",
                               marked(f, r.grp_target.mark, 0));
        worksheet_write_number(ws, row, 8, r.pt_share.value, marked(f, r.pt_share.mark, 2));
        worksheet_write_number(ws, row, 9, r.sell, marked(f, r.channel_band.mark, 1));
        Mark caps = Mark::None, weeks = Mark::None;
        int caps_off = 0, weeks_off = 0;
        for (const Figure& s : r.spot_caps) caps = worst(caps, s.mark), caps_off += s.mark != Mark::Within;
        for (const WeekFigure& w : r.weeks) weeks = worst(weeks, w.mark), weeks_off += w.mark != Mark::Within;
        worksheet_write_string(ws, row, 10, caps_off ? (std::to_string(caps_off) + " over").c_str() : "within",
                               marked(f, caps, 0));
        worksheet_write_string(ws, row, 11,
                               weeks_off ? (std::to_string(weeks_off) + " of " + std::to_string(r.weeks.size()) +
                                            " off band").c_str()
                                         : "within",
                               marked(f, weeks, 0));
        worksheet_write_number(ws, row, 12, r.three_day.value, marked(f, r.three_day.mark, 0));
        worksheet_write_number(ws, row, 13, r.buy, f.money);
        worksheet_write_number(ws, row, 14, r.sell - r.buy, f.money);
        std::string notes;
        auto add_note = [&notes](const std::string& prefix, const std::string& text) {
            if (!notes.empty()) notes += '\n';
            notes += prefix;
            notes += text;
        };
        for (const auto& b : r.breaks) add_note("breaks: ", b);
        for (const auto& d : diagnosis_lines(r)) add_note("", d);
        worksheet_write_string(ws, row, 15, notes.c_str(), f.wrap);
        ++row;
    }
    worksheet_freeze_panes(ws, head + 1, 1);
    worksheet_set_landscape(ws);
    worksheet_fit_to_pages(ws, 1, 1);
    for (const ChannelReport& r : reports)
        if (r.has_shows) channel_sheet(book, f, r, sheet_name(r.tv, used));
    check(workbook_close(book), path);
}

}  // namespace sp::report
