// The brief reader: one row cursor runs down the brief sheet from the spot
// block through the TV block and the day-part block; the two tolerance
// markers are looked for from row 1.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/base.h"
#include "inputs/inputs.h"
#include "inputs/text.h"

namespace sp {

namespace {

constexpr const char* kFile = "brief.xlsx";
constexpr int kMaxWeeks = 14;

// A marker matches a cell exactly: texts character for character, a null
// marker an empty cell.
bool equals_marker(const CellValue& cell, const CellValue& marker) { return wb::same_value(cell, marker); }

class BriefSheet {
public:
    explicit BriefSheet(const wb::Sheet& ws) : ws_(ws), last_row_(ws.last_row()) {}

    CellValue at(int row, int col) const { return ws_.value(row, col); }
    int last_row() const { return last_row_; }

    [[noreturn]] void fail(int row, int col, const std::string& what) const {
        throw InputError(cell_at(kFile, ws_.name(), row, col), what);
    }

    // The first row at or below `from` whose cell in `col` equals the marker.
    // Every row past the last used one is empty, so a marker that is not
    // null and not found by then is missing.
    int find_marker(int from, int col, const CellValue& marker, std::string_view key) const {
        for (int row = from;; ++row) {
            if (equals_marker(at(row, col), marker)) return row;
            if (row > last_row_) missing_marker(from, col, marker, key);
        }
    }

    [[noreturn]] void missing_marker(int from, int col, const CellValue& marker, std::string_view key) const {
        throw InputError(std::string(kFile) + ", sheet \"" + ws_.name() + "\": the marker " + quoted(marker) +
                         " (config key brief." + std::string(key) + ") was not found in column " +
                         column_letters(col) + " (" + std::to_string(col) + ") from row " + std::to_string(from) +
                         " down to the last used row " + std::to_string(last_row_) + ".");
    }

    // The calendar date of a date-time cell.
    wb::Date date_at(int row, int col, std::string_view what) const {
        const CellValue v = at(row, col);
        if (const auto* dt = std::get_if<wb::DateTime>(&v)) return dt->date;
        fail(row, col, "the " + std::string(what) + " must be a date, found " + describe_value(v) + ".");
    }

    // As date_at, but an empty cell gives no date.
    std::optional<wb::Date> opt_date_at(int row, int col, std::string_view what) const {
        if (is_absent(at(row, col))) return std::nullopt;
        return date_at(row, col, what);
    }

private:
    static std::string quoted(const CellValue& marker) {
        if (is_text(marker)) return "\"" + render(marker) + "\"";
        return render(marker);
    }

    const wb::Sheet& ws_;
    int last_row_;
};

std::string trim_ascii(const std::string& s) {
    const char* ws = " \t\n\r\f\v";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// An ISO week number: a whole number, a floating-point number cut toward
// zero, or a text holding a whole number in decimal.
std::int64_t week_number(const BriefSheet& sheet, int row, int col) {
    const CellValue v = sheet.at(row, col);
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) {
        const double t = std::trunc(*d);
        if (std::isfinite(t) && std::fabs(t) < 9.0e15) return static_cast<std::int64_t>(t);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
        const std::string t = trim_ascii(*s);
        std::size_t pos = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
        bool digits = pos < t.size();
        for (std::size_t k = pos; k < t.size(); ++k) digits = digits && t[k] >= '0' && t[k] <= '9';
        if (digits && t.size() - pos <= 15) return std::stoll(t);
    }
    sheet.fail(row, col, "the ISO week number must be a whole number, found " + describe_value(v) + ".");
}

// A weekly GRP budget: a number, or a text holding a decimal number.
double grp_budget(const BriefSheet& sheet, int row, int col, std::int64_t week) {
    const CellValue v = sheet.at(row, col);
    if (is_number(v)) {
        const double d = wb::as_double(v);
        if (std::isfinite(d)) return d;
    } else if (const auto* s = std::get_if<std::string>(&v)) {
        const std::string t = trim_ascii(*s);
        if (!t.empty()) {
            errno = 0;
            char* end = nullptr;
            const double d = std::strtod(t.c_str(), &end);
            if (errno == 0 && end == t.c_str() + t.size() && std::isfinite(d)) return d;
        }
    }
    sheet.fail(row, col,
               "the GRP budget of ISO week " + std::to_string(week) + " must be a number, found " + describe_value(v) + ".");
}

std::vector<SpotInfo> read_spots(const BriefSheet& sheet, const BriefLayout& l, int& cursor) {
    std::vector<SpotInfo> spots;
    for (cursor = l.spots_row_start; !is_absent(sheet.at(cursor, l.spots_name_col)); ++cursor) {
        const auto offset = static_cast<std::size_t>(cursor - l.spots_row_start);
        if (offset >= l.spot_labels.size())
            sheet.fail(cursor, l.spots_name_col,
                       "this spot row has no label: the config key brief.spot_labels has " +
                           std::to_string(l.spot_labels.size()) + " entries, and the spot block needs one per row.");
        SpotInfo s;
        s.lab = l.spot_labels[offset];
        s.name = sheet.at(cursor, l.spots_name_col);
        s.duration = sheet.at(cursor, l.spots_duration_col);
        s.share = sheet.at(cursor, l.spots_share_col);
        s.spot_start_date = sheet.date_at(cursor, l.spots_start_col, "spot start date");
        s.spot_end_date = sheet.date_at(cursor, l.spots_end_col, "spot end date");
        spots.push_back(std::move(s));
    }
    return spots;
}

// The TV rows between the header and the end marker. Leaves the cursor on
// the TV end row.
OrderedMap<std::string, TVInfo> read_tvs(const BriefSheet& sheet, const BriefLayout& l, int& cursor) {
    const int header = sheet.find_marker(cursor, l.tv_name_col, l.tv_header, "tv_info_name_row_header");
    OrderedMap<std::string, TVInfo> tvs;
    for (cursor = header + 1;; ++cursor) {
        const CellValue name = sheet.at(cursor, l.tv_name_col);
        if (equals_marker(name, l.tv_end)) break;
        if (cursor > sheet.last_row()) sheet.missing_marker(header + 1, l.tv_name_col, l.tv_end, "tv_info_name_row_end");

        if (is_absent(name) || (is_text(name) && std::get<std::string>(name).empty())) {
            log_warning("Empty TV name in brief at row " + std::to_string(cursor));
            continue;
        }
        TVInfo tv;
        tv.name = normalize_text(name);
        tv.cpp_selling_npt_eur = sheet.at(cursor, l.tv_npt_col);
        tv.cpp_selling_pt_eur = sheet.at(cursor, l.tv_pt_col);
        if (const auto* s = std::get_if<std::string>(&tv.cpp_selling_npt_eur); s && *s == "package") {
            log_warning("Skipping " + tv.name + " because it is package based -- not supported at the moment");
            continue;
        }
        tv.client_budget_eur = sheet.at(cursor, l.tv_budget_col);
        tv.share = sheet.at(cursor, l.tv_share_col);
        tv.scoef_selling = sheet.at(cursor, l.tv_scoef_col);
        tv.pcoef = sheet.at(cursor, l.tv_pcoef_col);
        tv.target_grp = sheet.at(cursor, l.tv_grp_col);
        tv.target_sov = sheet.at(cursor, l.tv_sov_col);
        tv.target_aff = sheet.at(cursor, l.tv_aff_col);
        tv.target_trp = sheet.at(cursor, l.tv_trp_col);
        tv.pause_start = sheet.at(cursor, l.tv_pause_start_col);
        tv.pause_end = sheet.at(cursor, l.tv_pause_end_col);
        tv.tvc_scaling = sheet.at(cursor, l.tv_scaling_col);
        tv.row = cursor;
        tv.cpp_buying_npt_eur = std::int64_t{0};
        tv.cpp_buying_pt_eur = std::int64_t{0};
        tv.scoef_buying = std::int64_t{1};

        const CellValue& budget = tv.client_budget_eur;
        if (!is_absent(budget) && !is_number(budget)) {
            // Without its end marker the block runs on into the rows below
            // it, which are no channels: then the marker is what is missing.
            for (int row = cursor + 1; row <= sheet.last_row() + 1; ++row)
                if (equals_marker(sheet.at(row, l.tv_name_col), l.tv_end)) {
                    sheet.fail(cursor, l.tv_budget_col,
                               "the budget of TV " + tv.name + " must be a number, found " + describe_value(budget) + ".");
                }
            sheet.missing_marker(header + 1, l.tv_name_col, l.tv_end, "tv_info_name_row_end");
        }
        if (is_number(budget) && wb::as_double(budget) > 0) {
            std::string key = tv.name;
            tvs.set(key, std::move(tv));
        } else {
            log_warning("TV budget for " + tv.name + " is not positive so skipping it.");
        }
    }
    return tvs;
}

// The weekly GRP budgets of row h + 1 under the ISO week numbers of row h,
// as shares of their total.
OrderedMap<std::int64_t, double> read_week_shares(const BriefSheet& sheet, const BriefLayout& l, int h,
                                                  BriefCells& cells) {
    OrderedMap<std::int64_t, double> weeks;
    double total = 0;
    for (int col = l.weekly_col + 1; col <= l.weekly_col + kMaxWeeks; ++col) {
        if (is_absent(sheet.at(h, col))) break;
        const std::int64_t week = week_number(sheet, h, col);
        const double budget = grp_budget(sheet, h + 1, col, week);
        // A week listed twice keeps its last budget, and that cell.
        std::size_t n = 0;
        for (const auto& entry : weeks) {
            if (entry.first == week) break;
            ++n;
        }
        if (n == cells.week_budget_cols.size())
            cells.week_budget_cols.push_back(col);
        else
            cells.week_budget_cols[n] = col;
        weeks.set(week, budget);
        total += budget;
    }
    if (weeks.empty())
        sheet.fail(h, l.weekly_col + 1,
                   "no ISO week number follows the text \"ISO week\"; at least one week with its GRP budget in the "
                   "row below is needed.");
    if (total == 0)
        sheet.fail(h + 1, l.weekly_col + 1,
                   "the weekly GRP budgets in this row add up to 0, so they give no weekly shares.");
    cells.week_budget_row = h + 1;
    cells.week_budgets_total = total;
    for (auto& [week, value] : weeks) value = value / total;
    return weeks;
}

}  // namespace

BriefInfo extract_brief(const wb::Sheet& ws, const BriefLayout& l) {
    const BriefSheet sheet(ws);
    BriefInfo b;

    // Single cells.
    b.advertiser = sheet.at(l.advertiser_row, l.advertiser_col);
    b.brand = sheet.at(l.brand_row, l.brand_col);
    b.campaign = sheet.at(l.campaign_row, l.campaign_col);
    b.start_date = sheet.opt_date_at(l.start_row, l.start_col, "campaign start date");
    b.end_date = sheet.opt_date_at(l.end_row, l.end_col, "campaign end date");
    b.budget_eur = sheet.at(l.budget_row, l.budget_col);
    b.exch_rate = sheet.at(l.exch_row, l.exch_col);

    b.cells.sheet = ws.name();
    b.cells.tv_budget_col = l.tv_budget_col;
    b.cells.tv_grp_col = l.tv_grp_col;
    b.cells.tv_aff_col = l.tv_aff_col;
    b.cells.spot_share_col = l.spots_share_col;
    int cursor = 0;
    b.spots_info = read_spots(sheet, l, cursor);
    for (std::size_t k = 0; k < b.spots_info.size(); ++k) b.cells.spot_rows.push_back(l.spots_row_start + static_cast<int>(k));
    b.tvs_info = read_tvs(sheet, l, cursor);

    // Day-part block.
    const int h = sheet.find_marker(cursor, l.day_part_col, l.day_part_header, "day_part_row_header");
    cursor = h;
    if (const CellValue iso = sheet.at(h, l.weekly_col); iso != CellValue{std::string("ISO week")})
        sheet.fail(h, l.weekly_col,
                   "the day-part header row must hold the text \"ISO week\" here (config key "
                   "brief.weekly_grp_budgets_col), found " +
                       describe_value(iso) + ".");
    b.week_budgets_share = read_week_shares(sheet, l, h, b.cells);

    b.pt_share = sheet.at(h + 1, l.day_part_col + 1);
    if (!is_number(b.pt_share))
        sheet.fail(h + 1, l.day_part_col + 1,
                   "the prime-time share must be a number from 0 to 1, found " + describe_value(b.pt_share) + ".");
    if (const double pt = wb::as_double(b.pt_share); !(pt >= 0 && pt <= 1))
        throw InputError("PT should be positive and smaller than 1 (100%)");

    cursor = sheet.find_marker(cursor, l.params_col, l.max_spots_marker, "tv_show_param_max_spots_in_3_days");
    b.max_same_show_in_3_days = sheet.at(cursor, l.params_col + 1);
    b.cells.max_3_days_row = cursor;
    b.cells.max_3_days_col = l.params_col + 1;

    cursor = sheet.find_marker(1, l.weekly_col, l.overspend_marker, "weekly_grp_overspend");
    b.week_budgets_overspend = sheet.at(cursor, l.weekly_col + 1);
    cursor = sheet.find_marker(1, l.weekly_col, l.underspend_marker, "weekly_grp_underspend");
    b.week_budgets_underspend = sheet.at(cursor, l.weekly_col + 1);
    return b;
}

}  // namespace sp
