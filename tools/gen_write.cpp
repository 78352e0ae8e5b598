// Writes a campaign folder: config.json, brief.xlsx, buying_conditions.xlsx
// and plan.xlsx. The workbooks are laid out the way a media planner keeps
// them; config.json says where everything stands.
#include "gen.h"

#include <xlsxwriter.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

namespace gen {
namespace {

using json = nlohmann::ordered_json;

// ---- where things stand ---------------------------------------------------
// Brief sheet: fixed cells (1-based rows, columns).
constexpr int kClientRow = 3, kBrandRow = 4, kCampaignRow = 5, kStartRow = 6, kEndRow = 7, kBudgetRow = 8, kRateRow = 9;
constexpr int kValueCol = 2;
constexpr int kSpotHeaderRow = 11, kSpotFirstRow = 12;
// Brief columns of the spot block and of the TV block.
enum BriefCol { bName = 1, bDuration, bShare, bFrom, bTo, bLabel };
enum TvCol { tName = 1, tNpt, tPt, tBudget, tShare, tScoef, tPcoef, tGrp, tSov, tAff, tTrp, tPauseFrom, tPauseTo, tTvc };
constexpr int kDayPartCol = 1, kWeeklyCol = 4, kParamsCol = 1;
const char* const kTvHeader = "TV channel";
const char* const kTvEnd = "Total";
const char* const kDayPart = "Daypart";
const char* const kMax3 = "Max spots of one show in 3 days";
const char* const kOver = "Weekly overspend";
const char* const kUnder = "Weekly underspend";

// Plan sheets: a title row, a week-day row and the header row above the
// show rows.
constexpr int kTitleRow = 1, kWeekdayRow = 2, kHeaderRow = 3, kFirstShowRow = 4;

struct PlanColumns {
    int tv = 0;  // 0: none (show block layout)
    int show, time, days, pt, cpp, target, k2, k3, plan_start;
    const char *h_cpp, *h_target, *h_k2, *h_k3;
};
// TV column layout: the TRP column stands right of the GRP column, so the
// layout does not name it.
constexpr PlanColumns kTvColumn{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "GRP/spot", "TRP/spot", "k2", "k3"};
// Show block layout: the show block starts under the row whose show cell
// reads "Show"; TRP comes before GRP, so the layout names both headers.
constexpr PlanColumns kShowBlock{0, 1, 2, 3, 4, 6, 5, 7, 8, 9, "GRP per spot", "TRP per spot", "K2 coef", "K3 coef"};
const char* const kShowHeader = "Show";
const char* const kTvColumnLayout = "tv_column_layout";
const char* const kShowBlockLayout = "show_block_layout";

// The loose matching key of a name, for the ASCII names this tool writes:
// lower case, spaces and hyphens removed.
std::string key_of(const std::string& name) {
    std::string out;
    for (char ch : name)
        if (ch != ' ' && ch != '-') out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

std::string col_name(int col) {  // 1 -> A
    std::string s;
    for (; col > 0; col = (col - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (col - 1) % 26));
    return s;
}
std::string cell_ref(int row, int col) { return col_name(col) + std::to_string(row); }

// ---- a thin layer over libxlsxwriter ----------------------------------------
void check(lxw_error err, const std::string& what) {
    if (err != LXW_NO_ERROR) throw std::runtime_error(what + ": " + lxw_strerror(err));
}

class Book {
public:
    Book(const std::filesystem::path& path, int stamp_day) : path_(path.string()) {
        wb_ = workbook_new(path_.c_str());
        if (!wb_) throw std::runtime_error("cannot create " + path_);
        // A fixed creation time keeps the files the same from run to run.
        lxw_doc_properties props{};
        props.author = const_cast<char*>("spotplan-gen");
        props.created = static_cast<time_t>(stamp_day) * 86400;
        check(workbook_set_properties(wb_, &props), path_);
        bold_ = workbook_add_format(wb_);
        format_set_bold(bold_);
        header_ = workbook_add_format(wb_);
        format_set_bold(header_);
        format_set_bg_color(header_, 0xDDEBF7);
        date_ = workbook_add_format(wb_);
        format_set_num_format(date_, "yyyy-mm-dd");
        day_header_ = workbook_add_format(wb_);
        format_set_num_format(day_header_, "dd.mm.");
        format_set_bold(day_header_);
        format_set_bg_color(day_header_, 0xDDEBF7);
        percent_ = workbook_add_format(wb_);
        format_set_num_format(percent_, "0%");
        money_ = workbook_add_format(wb_);
        format_set_num_format(money_, "#,##0.00");
        weekend_ = workbook_add_format(wb_);
        format_set_bg_color(weekend_, 0xF2F2F2);
        format_set_align(weekend_, LXW_ALIGN_CENTER);
        weekday_ = workbook_add_format(wb_);
        format_set_align(weekday_, LXW_ALIGN_CENTER);
    }
    ~Book() {
        if (wb_) workbook_close(wb_);  // only on an error path
    }
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    lxw_worksheet* sheet(const std::string& name) {
        lxw_worksheet* ws = workbook_add_worksheet(wb_, name.c_str());
        if (!ws) throw std::runtime_error(path_ + ": cannot add sheet " + name);
        return ws;
    }
    lxw_format* fill(std::uint32_t rgb) {
        auto it = fills_.find(rgb);
        if (it != fills_.end()) return it->second;
        lxw_format* f = workbook_add_format(wb_);
        format_set_bg_color(f, rgb);
        format_set_align(f, LXW_ALIGN_CENTER);
        return fills_[rgb] = f;
    }
    void close() {
        lxw_workbook* wb = wb_;
        wb_ = nullptr;
        check(workbook_close(wb), "writing " + path_);
    }

    lxw_format *bold_, *header_, *date_, *day_header_, *percent_, *money_, *weekend_, *weekday_;

private:
    std::string path_;
    lxw_workbook* wb_ = nullptr;
    std::map<std::uint32_t, lxw_format*> fills_;
};

// 1-based writers.
lxw_row_t R(int row) { return static_cast<lxw_row_t>(row - 1); }
lxw_col_t C(int col) { return static_cast<lxw_col_t>(col - 1); }
void text(lxw_worksheet* ws, int row, int col, const std::string& s, lxw_format* f = nullptr) {
    check(worksheet_write_string(ws, R(row), C(col), s.c_str(), f), "cell " + cell_ref(row, col));
}
void number(lxw_worksheet* ws, int row, int col, double v, lxw_format* f = nullptr) {
    check(worksheet_write_number(ws, R(row), C(col), v, f), "cell " + cell_ref(row, col));
}
void date(lxw_worksheet* ws, int row, int col, int serial, lxw_format* f) {
    const Ymd v = ymd_of(serial);
    lxw_datetime dt{v.y, v.m, v.d, 0, 0, 0};
    check(worksheet_write_datetime(ws, R(row), C(col), &dt, f), "cell " + cell_ref(row, col));
}
void formula(lxw_worksheet* ws, int row, int col, const std::string& f, double cached, lxw_format* fmt = nullptr) {
    check(worksheet_write_formula_num(ws, R(row), C(col), f.c_str(), fmt, cached), "cell " + cell_ref(row, col));
}
void width(lxw_worksheet* ws, int first, int last, double w) {
    check(worksheet_set_column(ws, C(first), C(last), w, nullptr), "column width");
}
void hide_row(lxw_worksheet* ws, int row) {
    lxw_row_col_options opt{};
    opt.hidden = 1;
    check(worksheet_set_row_opt(ws, R(row), LXW_DEF_ROW_HEIGHT, nullptr, &opt), "hidden row");
}

// ---- config.json --------------------------------------------------------------
json layout_json(const PlanColumns& p, const Campaign& c) {
    char avoid[16];
    std::snprintf(avoid, sizeof avoid, "FF%06X", static_cast<unsigned>(c.avoid_rgb & 0xFFFFFF));
    json m;
    if (p.tv) {
        m["col_tv"] = p.tv;
    } else {
        m["row_show_header"] = kShowHeader;
    }
    m["col_show"] = p.show;
    m["col_time_int"] = p.time;
    m["time_format"] = "%H:%M";
    m["col_allowed_days"] = p.days;
    m["col_pt"] = p.pt;
    m["col_header_cpp_coef"] = p.h_cpp;
    if (!p.tv) m["col_header_cpp_target_coef"] = p.h_target;
    m["col_header_k2_coef"] = p.h_k2;
    m["col_header_k3_coef"] = p.h_k3;
    m["col_plan_start"] = p.plan_start;
    // The reader gives a fill colour as eight hexadecimal digits, alpha first.
    m["color_to_avoid"] = avoid;
    return m;
}

json config_json(const Campaign& c) {
    json b;
    b["advertiser_name_row"] = kClientRow;
    b["advertiser_name_col"] = kValueCol;
    b["brand_name_row"] = kBrandRow;
    b["brand_name_col"] = kValueCol;
    b["campaign_name_row"] = kCampaignRow;
    b["campaign_name_col"] = kValueCol;
    b["start_date_row"] = kStartRow;
    b["start_date_col"] = kValueCol;
    b["end_date_row"] = kEndRow;
    b["end_date_col"] = kValueCol;
    b["budget_eur_row"] = kBudgetRow;
    b["budget_eur_col"] = kValueCol;
    b["exch_rate_row"] = kRateRow;
    b["exch_rate_col"] = kValueCol;
    b["spots_info_row_start"] = kSpotFirstRow;
    b["spots_info_name_col"] = static_cast<int>(bName);
    json labels = json::array();
    for (const Spot& s : c.spots) labels.push_back(s.label);
    b["spot_labels"] = labels;
    b["spots_info_duration_col"] = static_cast<int>(bDuration);
    b["spots_info_share_col"] = static_cast<int>(bShare);
    b["spots_info_start_date_col"] = static_cast<int>(bFrom);
    b["spots_info_end_date_col"] = static_cast<int>(bTo);
    b["tv_info_name_col"] = static_cast<int>(tName);
    b["tv_info_name_row_header"] = kTvHeader;
    b["tv_info_name_row_end"] = kTvEnd;
    b["tv_info_cpp_selling_npt_eur_col"] = static_cast<int>(tNpt);
    b["tv_info_cpp_selling_pt_eur_col"] = static_cast<int>(tPt);
    b["tv_info_budget_eur_col"] = static_cast<int>(tBudget);
    b["tv_info_share_col"] = static_cast<int>(tShare);
    b["tv_info_scoef_selling_col"] = static_cast<int>(tScoef);
    b["tv_info_pcoef_col"] = static_cast<int>(tPcoef);
    b["tv_info_grp_col"] = static_cast<int>(tGrp);
    b["tv_info_sov_col"] = static_cast<int>(tSov);
    b["tv_info_aff_col"] = static_cast<int>(tAff);
    b["tv_info_trp_col"] = static_cast<int>(tTrp);
    b["tv_info_pause_start_date_col"] = static_cast<int>(tPauseFrom);
    b["tv_info_pause_end_date_col"] = static_cast<int>(tPauseTo);
    b["tv_info_tvc_scaling_col"] = static_cast<int>(tTvc);
    b["day_part_col"] = kDayPartCol;
    b["day_part_row_header"] = kDayPart;
    b["weekly_grp_budgets_col"] = kWeeklyCol;
    b["tv_show_params_col"] = kParamsCol;
    b["tv_show_param_max_spots_in_3_days"] = kMax3;
    b["weekly_grp_overspend"] = kOver;
    b["weekly_grp_underspend"] = kUnder;

    json conf;
    conf["brief"] = b;
    json groups = json::object();
    for (const Group& g : c.groups) {
        json keys = json::array();
        for (const Channel& ch : c.channels)
            if (ch.group == g.key) keys.push_back(ch.key);
        groups[g.key] = keys;
    }
    conf["tv_groups"] = groups;
    json tv_sheets = json::object();
    for (const PlanSheet& s : c.sheets)
        for (int n : s.channels) tv_sheets[c.channels[n].key] = s.name;
    conf["tv_sheet_mappings"] = tv_sheets;
    json sheet_plans = json::object();
    bool tv_column = false, show_block = false;
    for (const PlanSheet& s : c.sheets) {
        const bool block = s.mode == PlanMode::ShowBlock;
        sheet_plans[key_of(s.name)] = block ? kShowBlockLayout : kTvColumnLayout;
        (block ? show_block : tv_column) = true;
    }
    conf["sheet_plan_mappings"] = sheet_plans;
    if (tv_column) conf[kTvColumnLayout] = layout_json(kTvColumn, c);
    if (show_block) conf[kShowBlockLayout] = layout_json(kShowBlock, c);
    return conf;
}

// ---- brief.xlsx -------------------------------------------------------------------
void write_brief(const Campaign& c, const std::filesystem::path& path) {
    Book book(path, c.first_day);
    lxw_worksheet* ws = book.sheet("Brief");
    width(ws, 1, 1, 34);
    width(ws, 2, 14, 14);
    text(ws, 1, 1, "TV campaign brief", book.bold_);
    const std::pair<int, const char*> labels[] = {{kClientRow, "Client"},        {kBrandRow, "Brand"},
                                                  {kCampaignRow, "Campaign"},    {kStartRow, "Start date"},
                                                  {kEndRow, "End date"},         {kBudgetRow, "Budget EUR"},
                                                  {kRateRow, "Exchange rate"}};
    for (auto [row, label] : labels) text(ws, row, 1, label, book.bold_);
    text(ws, kClientRow, kValueCol, c.client);
    text(ws, kBrandRow, kValueCol, c.brand);
    text(ws, kCampaignRow, kValueCol, c.campaign);
    date(ws, kStartRow, kValueCol, c.first_day, book.date_);
    date(ws, kEndRow, kValueCol, c.last_day, book.date_);
    number(ws, kBudgetRow, kValueCol, round_to(c.total_budget(), 0.01), book.money_);
    number(ws, kRateRow, kValueCol, c.exch_rate);

    // Spot block.
    const char* spot_heads[] = {"Spot", "Length (s)", "Budget share", "On air from", "On air to", "Label"};
    for (int n = 0; n < 6; ++n) text(ws, kSpotHeaderRow, n + 1, spot_heads[n], book.header_);
    int row = kSpotFirstRow;
    for (const Spot& s : c.spots) {
        text(ws, row, bName, s.name);
        number(ws, row, bDuration, s.duration);
        number(ws, row, bShare, s.share, book.percent_);
        date(ws, row, bFrom, s.first_day, book.date_);
        date(ws, row, bTo, s.last_day, book.date_);
        text(ws, row, bLabel, s.label);
        ++row;
    }

    // TV block, between its header and end markers.
    row += 1;
    const char* tv_heads[] = {kTvHeader,    "CPP NPT EUR", "CPP PT EUR", "Budget EUR",  "Budget share",
                              "Seasonal coef", "pcoef",    "GRP target", "SOV",         "Affinity",
                              "TRP target", "Pause from",  "Pause to",   "TVC scaling"};
    for (int n = 0; n < 14; ++n) text(ws, row, n + 1, tv_heads[n], book.header_);
    const int first_tv = row + 1;
    const double total = c.total_budget();
    for (const Channel& ch : c.channels) {
        ++row;
        text(ws, row, tName, ch.name);
        number(ws, row, tNpt, ch.cpp_sell_npt);
        number(ws, row, tPt, ch.cpp_sell_pt);
        number(ws, row, tBudget, ch.budget, book.money_);
        number(ws, row, tShare, round_to(ch.budget / total, 0.0001), book.percent_);
        number(ws, row, tScoef, ch.scoef_sell);
        number(ws, row, tPcoef, ch.pcoef);
        if (ch.target_grp) number(ws, row, tGrp, *ch.target_grp);
        number(ws, row, tSov, ch.sov, book.percent_);
        number(ws, row, tAff, ch.target_aff);
        number(ws, row, tTrp, ch.target_trp);
        if (ch.pause_first && ch.pause_last) {
            date(ws, row, tPauseFrom, *ch.pause_first, book.date_);
            date(ws, row, tPauseTo, *ch.pause_last, book.date_);
        }
        number(ws, row, tTvc, ch.tvc_scaling);
    }
    const int last_tv = row;
    ++row;
    text(ws, row, tName, kTvEnd, book.bold_);
    double share_sum = 0;
    for (const Channel& ch : c.channels) share_sum += round_to(ch.budget / total, 0.0001);
    formula(ws, row, tBudget, "=SUM(" + cell_ref(first_tv, tBudget) + ":" + cell_ref(last_tv, tBudget) + ")",
            round_to(total, 0.01), book.money_);
    formula(ws, row, tShare, "=SUM(" + cell_ref(first_tv, tShare) + ":" + cell_ref(last_tv, tShare) + ")", share_sum,
            book.percent_);

    // Day-part block: prime-time share and the weekly GRP budgets.
    row += 2;
    const int h = row;
    text(ws, h, kDayPartCol, kDayPart, book.header_);
    text(ws, h, kDayPartCol + 1, "PT share", book.header_);
    text(ws, h + 1, kDayPartCol, "Prime time");
    number(ws, h + 1, kDayPartCol + 1, c.pt_share, book.percent_);
    text(ws, h, kWeeklyCol, "ISO week", book.header_);
    text(ws, h + 1, kWeeklyCol, "GRP budget");
    for (std::size_t n = 0; n < c.weeks.size(); ++n) {
        const int col = kWeeklyCol + 1 + static_cast<int>(n);
        number(ws, h, col, c.weeks[n].number, book.header_);
        number(ws, h + 1, col, c.weeks[n].grp_budget);
    }
    text(ws, h + 3, kWeeklyCol, kOver);
    number(ws, h + 3, kWeeklyCol + 1, c.overspend, book.percent_);
    text(ws, h + 4, kWeeklyCol, kUnder);
    number(ws, h + 4, kWeeklyCol + 1, c.underspend, book.percent_);
    text(ws, h + 6, kParamsCol, kMax3);
    number(ws, h + 6, kParamsCol + 1, c.max_in_3_days);
    book.close();
}

// ---- buying_conditions.xlsx ----------------------------------------------------------
void write_buying(const Campaign& c, const std::filesystem::path& path) {
    Book book(path, c.first_day);
    lxw_worksheet* ws = book.sheet("Buying conditions");
    width(ws, 1, 1, 12);
    width(ws, 2, 1 + static_cast<int>(c.groups.size()), 14);
    text(ws, 1, 1, "TV", book.header_);
    text(ws, 2, 1, "NPT");
    text(ws, 3, 1, "PT");
    for (int m = 1; m <= 12; ++m) text(ws, m + 3, 1, "SCOEF" + std::to_string(m));
    int col = 2;
    for (const Group& g : c.groups) {
        text(ws, 1, col, g.title, book.header_);
        number(ws, 2, col, g.buy_npt);
        number(ws, 3, col, g.buy_pt);
        for (int m = 1; m <= 12; ++m) number(ws, m + 3, col, g.scoef[m - 1]);
        ++col;
    }
    text(ws, 17, 1, "Buying CPPs in EUR per rating point; SCOEF1..SCOEF12: seasonal coefficients, January to December.");
    book.close();
}

// ---- plan.xlsx ------------------------------------------------------------------------------
const char* const kWeekdayNames[] = {"", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

struct PlanWriter {
    const Campaign& c;
    Book& book;
    lxw_worksheet* ws;
    const PlanColumns& p;
    int days;
    int spots_col;  // right of the last day cell: airings per show
    bool with_schedule;  // the whole schedule in the day cells, not only the preselected spots

    void headers(const std::string& title) {
        text(ws, kTitleRow, 1, title, book.bold_);
        const char* heads[] = {"TV", "Show", "Air time", "Days", "Daypart", "", "", "", ""};
        if (p.tv) text(ws, kHeaderRow, p.tv, heads[0], book.header_);
        text(ws, kHeaderRow, p.show, p.tv ? heads[1] : kShowHeader, book.header_);
        text(ws, kHeaderRow, p.time, heads[2], book.header_);
        text(ws, kHeaderRow, p.days, heads[3], book.header_);
        text(ws, kHeaderRow, p.pt, heads[4], book.header_);
        text(ws, kHeaderRow, p.cpp, p.h_cpp, book.header_);
        text(ws, kHeaderRow, p.target, p.h_target, book.header_);
        text(ws, kHeaderRow, p.k2, p.h_k2, book.header_);
        text(ws, kHeaderRow, p.k3, p.h_k3, book.header_);
        for (int j = 0; j < days; ++j) {
            const int d = c.first_day + j;
            text(ws, kWeekdayRow, p.plan_start + j, kWeekdayNames[weekday_of(d)], book.weekday_);
            date(ws, kHeaderRow, p.plan_start + j, d, book.day_header_);
        }
        text(ws, kHeaderRow, spots_col, "Spots", book.header_);
        width(ws, 1, 1, p.tv ? 14 : 28);
        if (p.tv) width(ws, p.show, p.show, 28);
        width(ws, p.time, p.time, 16);
        width(ws, p.days, p.days, 14);
        width(ws, p.plan_start, p.plan_start + days - 1, 6.5);
        worksheet_freeze_panes(ws, R(kFirstShowRow), C(p.plan_start));
    }

    // One channel's show rows from `row`, then its totals row; returns the
    // row after the totals row.
    int channel(const Channel& ch, int row, bool block) {
        std::map<std::pair<int, int>, int> booked;  // (show, day) -> spot
        for (const Airing& a : with_schedule ? ch.schedule : ch.preselected) booked[{a.show, a.day}] = a.spot;
        const int first = row;
        std::vector<int> per_day(days, 0);
        for (std::size_t i = 0; i < ch.shows.size(); ++i, ++row) {
            const Show& s = ch.shows[i];
            if (p.tv) text(ws, row, p.tv, ch.name);
            text(ws, row, p.show, s.name);
            text(ws, row, p.time, s.air_time);
            text(ws, row, p.days, s.days_text);
            text(ws, row, p.pt, s.pt ? "PT" : "NPT");
            number(ws, row, p.cpp, s.cpp_coef);
            number(ws, row, p.target, s.target_coef);
            number(ws, row, p.k2, s.k2);
            number(ws, row, p.k3, s.k3);
            int filled = 0;
            for (int j = 0; j < days; ++j) {
                lxw_format* f = s.excluded[j] ? book.fill(c.avoid_rgb)
                                : weekday_of(c.first_day + j) >= 6 ? book.weekend_
                                                                    : nullptr;
                auto it = booked.find({static_cast<int>(i), j});
                if (it != booked.end()) {
                    text(ws, row, p.plan_start + j, c.spots[it->second].label, f);
                    ++filled;
                    ++per_day[j];
                } else if (f) {
                    check(worksheet_write_blank(ws, R(row), C(p.plan_start + j), f), "day cell");
                }
            }
            formula(ws, row, spots_col,
                    "=COUNTA(" + cell_ref(row, p.plan_start) + ":" + cell_ref(row, p.plan_start + days - 1) + ")",
                    filled);
            if (s.hidden) hide_row(ws, row);
        }
        const int last = row - 1;
        // The totals stand apart from the show rows: below an empty row in a
        // show block (which ends the block), with an empty TV cell otherwise.
        if (block) ++row;
        text(ws, row, p.show, block ? "Total" : "Total " + ch.name, book.bold_);
        int all = 0;
        for (int j = 0; j < days; ++j) {
            const int col = p.plan_start + j;
            formula(ws, row, col, "=COUNTA(" + cell_ref(first, col) + ":" + cell_ref(last, col) + ")", per_day[j]);
            all += per_day[j];
        }
        formula(ws, row, spots_col, "=SUM(" + cell_ref(first, spots_col) + ":" + cell_ref(last, spots_col) + ")", all,
                book.bold_);
        return row + 2;
    }
};

void write_plan(const Campaign& c, const std::filesystem::path& path, bool with_schedule) {
    Book book(path, c.first_day);
    for (const PlanSheet& s : c.sheets) {
        const bool block = s.mode == PlanMode::ShowBlock;
        // The planner reads the first show block of a sheet only.
        if (block && s.channels.size() != 1)
            throw std::runtime_error("plan sheet " + s.name + " in the show block layout must hold one channel");
        const PlanColumns& p = block ? kShowBlock : kTvColumn;
        PlanWriter w{c, book, book.sheet(s.name), p, c.day_count(), p.plan_start + c.day_count(), with_schedule};
        std::string title = c.title + " - " + s.name;
        w.headers(title);
        int row = kFirstShowRow;
        for (int n : s.channels) {
            if (row + static_cast<int>(c.channels[n].shows.size()) > 2000)
                throw std::runtime_error("plan sheet " + s.name + " has more show rows than the planner reads");
            row = w.channel(c.channels[n], row, block);
        }
    }
    if (!c.notes.empty()) {
        lxw_worksheet* ws = book.sheet("Notes");
        width(ws, 1, 1, 100);
        for (std::size_t n = 0; n < c.notes.size(); ++n)
            text(ws, static_cast<int>(n) + 1, 1, c.notes[n], n == 0 ? book.bold_ : nullptr);
    }
    book.close();
}

}  // namespace

void write_campaign(const Campaign& c, const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw std::runtime_error("cannot create folder " + dir + ": " + ec.message());
    const fs::path base(dir);
    {
        std::ofstream out(base / "config.json", std::ios::binary);
        out << config_json(c).dump(2) << "\n";
        if (!out) throw std::runtime_error("cannot write " + (base / "config.json").string());
    }
    write_brief(c, base / "brief.xlsx");
    write_buying(c, base / "buying_conditions.xlsx");
    write_plan(c, base / "plan.xlsx", false);
}

void write_schedule_plan(const Campaign& c, const std::string& path) { write_plan(c, path, true); }

}  // namespace gen
