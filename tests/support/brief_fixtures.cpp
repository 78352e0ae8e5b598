#include "support/brief_fixtures.h"

namespace fx {

namespace {

void put(SheetBuilder& s, int row, int col, const Cell& v) {
    if (!std::holds_alternative<std::monostate>(v)) s.set(row, col, v);
}

}  // namespace

BriefRows brief_rows(const BriefSpec& desc) {
    BriefRows r{};
    r.spots_first = desc.spots_row;
    r.tv_header = desc.spots_row + static_cast<int>(desc.spots.size()) + desc.spot_gap;
    r.tv_first = r.tv_header + 1;
    r.tv_end = r.tv_first + static_cast<int>(desc.tvs.size());
    r.day_part = r.tv_end + 2;
    r.max_spots = r.day_part + 3;
    r.overspend = r.day_part + 3;
    r.underspend = r.day_part + 4;
    return r;
}

nlohmann::ordered_json brief_config(const BriefSpec& desc) {
    using namespace brief_col;
    nlohmann::ordered_json b;
    b["advertiser_name_row"] = 2;
    b["advertiser_name_col"] = value;
    b["brand_name_row"] = 3;
    b["brand_name_col"] = value;
    b["campaign_name_row"] = 4;
    b["campaign_name_col"] = value;
    b["start_date_row"] = 5;
    b["start_date_col"] = value;
    b["end_date_row"] = 6;
    b["end_date_col"] = value;
    b["budget_eur_row"] = 7;
    b["budget_eur_col"] = value;
    b["exch_rate_row"] = 8;
    b["exch_rate_col"] = value;
    b["spots_info_row_start"] = desc.spots_row;
    b["spots_info_name_col"] = desc.spot_name_col;
    b["spot_labels"] = desc.spot_labels;
    b["spots_info_duration_col"] = spot_duration;
    b["spots_info_share_col"] = spot_share;
    b["spots_info_start_date_col"] = spot_start;
    b["spots_info_end_date_col"] = spot_end;
    b["tv_info_name_col"] = tv_name;
    b["tv_info_name_row_header"] = desc.tv_header_marker;
    b["tv_info_name_row_end"] = desc.tv_end_marker;
    b["tv_info_cpp_selling_npt_eur_col"] = tv_npt;
    b["tv_info_cpp_selling_pt_eur_col"] = tv_pt;
    b["tv_info_budget_eur_col"] = tv_budget;
    b["tv_info_share_col"] = tv_share;
    b["tv_info_scoef_selling_col"] = tv_scoef;
    b["tv_info_pcoef_col"] = tv_pcoef;
    b["tv_info_grp_col"] = tv_grp;
    b["tv_info_sov_col"] = tv_sov;
    b["tv_info_aff_col"] = tv_aff;
    b["tv_info_trp_col"] = tv_trp;
    b["tv_info_pause_start_date_col"] = tv_pause_start;
    b["tv_info_pause_end_date_col"] = tv_pause_end;
    b["tv_info_tvc_scaling_col"] = tv_scaling;
    b["day_part_col"] = day_part;
    b["day_part_row_header"] = desc.day_part_marker;
    b["weekly_grp_budgets_col"] = weekly;
    b["tv_show_params_col"] = params;
    b["tv_show_param_max_spots_in_3_days"] = desc.max_spots_marker;
    b["weekly_grp_overspend"] = desc.overspend_marker;
    b["weekly_grp_underspend"] = desc.underspend_marker;
    return b;
}

void write_brief(const std::filesystem::path& path, const BriefSpec& desc) {
    using namespace brief_col;
    const BriefRows r = brief_rows(desc);
    Book book(path);
    SheetBuilder& s = book.sheet(desc.sheet_name);

    const Cell singles[] = {desc.advertiser, desc.brand,  desc.campaign, desc.start_date,
                            desc.end_date,   desc.budget, desc.exch_rate};
    for (int i = 0; i < 7; ++i) put(s, 2 + i, value, singles[i]);

    for (std::size_t i = 0; i < desc.spots.size(); ++i) {
        const SpotRowSpec& sp = desc.spots[i];
        const int row = r.spots_first + static_cast<int>(i);
        put(s, row, desc.spot_name_col, sp.name);
        put(s, row, spot_duration, sp.duration);
        put(s, row, spot_share, sp.share);
        put(s, row, spot_start, sp.start);
        put(s, row, spot_end, sp.end);
    }

    put(s, r.tv_header, tv_name, desc.tv_header_cell);
    for (std::size_t i = 0; i < desc.tvs.size(); ++i) {
        const TvRowSpec& t = desc.tvs[i];
        const int row = r.tv_first + static_cast<int>(i);
        const Cell cells[] = {t.name,  t.cpp_npt, t.cpp_pt, t.budget,      t.share,     t.scoef,
                              t.pcoef, t.grp,     t.sov,    t.aff,         t.trp,       t.pause_start,
                              t.pause_end, t.tvc_scaling};
        for (int k = 0; k < 14; ++k) put(s, row, tv_name + k, cells[k]);
    }
    put(s, r.tv_end, tv_name, desc.tv_end_cell);

    put(s, r.day_part, day_part, desc.day_part_cell);
    put(s, r.day_part, weekly, desc.iso_week_cell);
    for (std::size_t i = 0; i < desc.weeks.size(); ++i) {
        put(s, r.day_part, weekly + 1 + static_cast<int>(i), desc.weeks[i].first);
        put(s, r.day_part + 1, weekly + 1 + static_cast<int>(i), desc.weeks[i].second);
    }
    put(s, r.day_part + 1, day_part + 1, desc.pt_share);

    put(s, r.max_spots, params, desc.max_spots_cell);
    put(s, r.max_spots, params + 1, desc.max_spots);
    put(s, r.overspend, weekly, desc.overspend_cell);
    put(s, r.overspend, weekly + 1, desc.overspend);
    put(s, r.underspend, weekly, desc.underspend_cell);
    put(s, r.underspend, weekly + 1, desc.underspend);

    for (const auto& [row, col, v] : desc.extra) s.set(row, col, v);
    book.close();
}

std::array<Cell, 15> BuyingSpec::default_labels() {
    std::array<Cell, 15> l;
    l[0] = std::string("TV");
    l[1] = std::string("NPT");
    l[2] = std::string("PT");
    for (int m = 1; m <= 12; ++m) l[static_cast<std::size_t>(m + 2)] = "SCOEF" + std::to_string(m);
    return l;
}

void write_buying(const std::filesystem::path& path, const BuyingSpec& desc) {
    Book book(path);
    SheetBuilder& s = book.sheet(desc.sheet_name);
    for (int row = 1; row <= 15; ++row) put(s, row, 1, desc.labels[static_cast<std::size_t>(row - 1)]);
    for (std::size_t i = 0; i < desc.groups.size(); ++i) {
        const GroupColumnSpec& g = desc.groups[i];
        const int col = 2 + static_cast<int>(i);
        put(s, 1, col, g.name);
        put(s, 2, col, g.npt);
        put(s, 3, col, g.pt);
        for (int m = 1; m <= 12; ++m) put(s, m + 3, col, g.scoefs[static_cast<std::size_t>(m - 1)]);
    }
    for (const auto& [row, col, v] : desc.extra) s.set(row, col, v);
    book.close();
}

nlohmann::ordered_json tv_groups_config(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& groups) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const auto& [name, tvs] : groups) j[name] = tvs;
    return j;
}

}  // namespace fx
