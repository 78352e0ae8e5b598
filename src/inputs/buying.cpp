// The buying conditions: per group of channels the buying CPPs and twelve
// monthly seasonal coefficients, merged into the brief's channels with one
// seasonal coefficient weighted by the campaign days of each month.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/base.h"
#include "inputs/inputs.h"
#include "inputs/text.h"

namespace sp {

namespace {

constexpr int kNptRow = 2;
constexpr int kPtRow = 3;
constexpr int kFirstScoefRow = 4;
constexpr int kMaxColumn = 16384;

bool is_text_equal(const CellValue& v, const std::string& text) {
    const auto* s = std::get_if<std::string>(&v);
    return s && *s == text;
}

// One reading of the sheet, with the column that gave each group's values.
struct Reading {
    BuyingConditions values;
    OrderedMap<std::string, int> columns;
};

Reading read_sheet(const wb::Sheet& ws, const Config& conf, int month) {
    if (month < 1 || month > 12)
        throw InputError("buying conditions: " + std::to_string(month) + " is not a calendar month (1 to 12).");
    if (!is_text_equal(ws.value(1, 1), "TV") || !is_text_equal(ws.value(2, 1), "NPT") ||
        !is_text_equal(ws.value(3, 1), "PT"))
        throw InputError("In buying conditions cells A1, A2 and A3 must have values TV, NPT and PT");
    for (int row = kFirstScoefRow; row < kFirstScoefRow + 12; ++row) {
        const int n = row - kFirstScoefRow + 1;
        if (!is_text_equal(ws.value(row, 1), "SCOEF" + std::to_string(n)))
            throw InputError("In buying conditions cell A" + std::to_string(row) + " must have value SCOEF" +
                             std::to_string(n));
    }

    Reading r;
    const int scoef_row = month + kFirstScoefRow - 1;
    for (int col = 2; col <= kMaxColumn; ++col) {
        const CellValue name = ws.value(1, col);
        if (is_absent(name)) break;
        const std::string key = normalize_text(name);
        CellValue npt = ws.value(kNptRow, col);
        CellValue pt = ws.value(kPtRow, col);
        CellValue scoef = ws.value(scoef_row, col);
        if (!conf.tv_groups.contains(key))
            throw InputError("TV group " + key +
                             " not recognized. File config.json does not hold information about this group.");
        r.values.npt_prices.set(key, std::move(npt));
        r.values.pt_prices.set(key, std::move(pt));
        r.values.scoefs.set(key, std::move(scoef));
        r.columns.set(key, col);
    }
    return r;
}

InputPlace place(const std::string& file, const wb::Sheet& ws, int row, int col) {
    return cell_at(file, ws.name(), row, col);
}

// The first group of tv_groups, in file order, whose list holds the TV key.
std::optional<std::string> group_of(const Config& conf, const std::string& tv) {
    for (const auto& [group, tvs] : conf.tv_groups)
        if (std::find(tvs.begin(), tvs.end(), tv) != tvs.end()) return group;
    return std::nullopt;
}

// Each group's seasonal coefficient, weighted by the campaign's days in each
// month; a group's coefficient must be a number in every month the campaign
// touches.
OrderedMap<std::string, double> weighted_scoefs(const wb::Sheet& ws, const Config& conf, const std::string& file,
                                                wb::Date start, wb::Date end) {
    // Campaign days per month number, months in order of first occurrence.
    const std::int64_t day_count = wb::days_between(start, end) + 1;
    OrderedMap<int, std::int64_t> days_per_month;
    for (std::int64_t j = 0; j < day_count; ++j) {
        const int m = wb::add_days(start, j).month;
        if (std::int64_t* n = days_per_month.find(m))
            ++*n;
        else
            days_per_month.set(m, 1);
    }

    OrderedMap<std::string, double> combined_scoefs;
    for (const auto& [month, days] : days_per_month) {
        const Reading r = read_sheet(ws, conf, month);
        const double weight = static_cast<double>(days) / static_cast<double>(day_count);
        for (const auto& [group, coef] : r.values.scoefs) {
            if (!is_number(coef)) {
                const int col = *r.columns.find(group);
                throw InputError(place(file, ws, month + kFirstScoefRow - 1, col), "the seasonal coefficient of group \"" +
                                 group + "\" for month " + std::to_string(month) +
                                 " must be a number, as the campaign has days in that month; found " +
                                 describe_value(coef) + ".");
            }
            double* sum = combined_scoefs.find(group);
            if (!sum) sum = &combined_scoefs.set(group, 0.0);
            *sum = *sum + weight * wb::as_double(coef);
        }
    }

    return combined_scoefs;
}

}  // namespace

BuyingConditions extract_buying_conditions(const wb::Sheet& ws, const Config& conf, int month) {
    return read_sheet(ws, conf, month).values;
}

void apply_buying_conditions(BriefInfo& brief, const Config& conf, const std::string& path) {
    const std::string file = std::filesystem::path(path).filename().string();
    if (!brief.start_date || !brief.end_date)
        throw InputError("The campaign start and end dates are needed to weight the seasonal coefficients of " +
                         file + ".");
    const wb::Date start = *brief.start_date;
    const wb::Date end = *brief.end_date;
    if (end < start)
        throw InputError("The campaign end date " + render(end) + " comes before its start date " + render(start) +
                         ", so no campaign day can weight the seasonal coefficients of " + file + ".");
    // A damaged workbook is reported by the workbook layer, its message
    // naming the file and the part.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        throw InputError(path + " was not found in the working directory.");
    std::unique_ptr<wb::Workbook> book = wb::Workbook::open(path, wb::Mode::Values);
    const wb::Sheet& ws = book->active_sheet();

    const Reading prices = read_sheet(ws, conf, start.month);
    const OrderedMap<std::string, double> combined_scoefs = weighted_scoefs(ws, conf, file, start, end);

    // Checks that name a cell are made while the sheet is open; the values
    // are assigned once the workbook is closed.
    struct Assignment {
        TVInfo* tv;
        CellValue npt, pt;
        double scoef;
    };
    std::vector<Assignment> assignments;
    for (auto& [tv_name, tv] : brief.tvs_info) {
        const std::optional<std::string> group = group_of(conf, tv_name);
        if (!group) {
            log_warning("TV \"" + tv_name + "\" is not associated with any TV group inside config.json. Skipping it.");
            continue;
        }
        const CellValue* npt = prices.values.npt_prices.find(*group);
        const CellValue* pt = prices.values.pt_prices.find(*group);
        if (!npt || !pt) {
            log_warning("TV group \"" + *group + "\" associated with TV \"" + tv_name +
                        "\" does not have buying conditions inside buying conditions. Skipping it.");
            continue;
        }
        const int col = *prices.columns.find(*group);
        const std::string& tv_key = tv_name;  // older compilers cannot capture a structured binding
        const auto check = [&](const CellValue& v, int row, const char* what) {
            if (!is_number(v))
                throw InputError(place(file, ws, row, col), std::string("the ") + what + " buying CPP of group \"" + *group +
                                 "\" (used by TV " + tv_key + ") must be a number, found " + describe_value(v) + ".");
        };
        check(*npt, kNptRow, "non-prime-time");
        check(*pt, kPtRow, "prime-time");
        assignments.push_back({&tv, *npt, *pt, *combined_scoefs.find(*group)});
    }
    book.reset();

    for (auto& a : assignments) {
        a.tv->cpp_buying_npt_eur = std::move(a.npt);
        a.tv->cpp_buying_pt_eur = std::move(a.pt);
        a.tv->scoef_buying = a.scoef;
    }
}

}  // namespace sp
