#include "support/plan_fixtures.h"

#include <algorithm>
#include <variant>

namespace fx {

namespace {

void put(SheetBuilder& s, int row, int col, const Cell& v, int fill = -1) {
    if (!std::holds_alternative<std::monostate>(v))
        s.set(row, col, v, Style{fill, {}});
    else if (fill >= 0)
        s.fill(row, col, fill);
}

void write_sheet(SheetBuilder& s, const PlanSheetSpec& desc) {
    using namespace plan_col;
    const int h = desc.header_row;
    put(s, h, tv, desc.tv_header);
    put(s, h, show, desc.show_header);
    put(s, h, cpp, desc.cpp_header);
    put(s, h, target, desc.target_header);
    put(s, h, k2, desc.k2_header);
    put(s, h, k3, desc.k3_header);
    if (desc.mode == WalkMode::HeaderBlock) {
        put(s, h + 1, show, desc.block_header);
        if (desc.hide_block_header) s.hide_row(h + 1);
    }
    for (std::size_t i = 0; i < desc.rows.size(); ++i) {
        const ShowRowSpec& r = desc.rows[i];
        const int row = show_row(desc, static_cast<int>(i));
        if (r.hidden) s.hide_row(row);
        if (r.blank) continue;
        if (desc.mode == WalkMode::TvColumn) put(s, row, tv, r.tv);
        put(s, row, show, r.show);
        put(s, row, time, r.time);
        put(s, row, days, r.days);
        put(s, row, pt, r.pt);
        put(s, row, cpp, r.cpp);
        put(s, row, target, r.target);
        put(s, row, k2, r.k2);
        put(s, row, k3, r.k3);
        const std::size_t n = std::max(r.day_cells.size(), r.day_fills.size());
        for (std::size_t j = 0; j < n; ++j) {
            const Cell v = j < r.day_cells.size() ? r.day_cells[j] : Cell{};
            const int fill = j < r.day_fills.size() ? r.day_fills[j] : -1;
            put(s, row, plan_start + static_cast<int>(j), v, fill);
        }
    }
    for (const auto& [row, col, v] : desc.extra) put(s, row, col, v);
    for (int row : desc.hidden_rows) s.hide_row(row);
}

}  // namespace

std::string fixture_key(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == ' ' || c == '-') continue;
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

int first_show_row(const PlanSheetSpec& desc) {
    return desc.header_row + (desc.mode == WalkMode::HeaderBlock ? 2 : 1);
}

std::string layout_name_of(const PlanSheetSpec& desc) {
    return desc.layout_name.empty() ? "layout_" + fixture_key(desc.name) : desc.layout_name;
}

nlohmann::ordered_json plan_layout(const PlanSheetSpec& desc) {
    using namespace plan_col;
    nlohmann::ordered_json l;
    if (desc.mode == WalkMode::TvColumn)
        l["col_tv"] = tv;
    else
        l["row_show_header"] = desc.block_header;
    l["col_show"] = show;
    l["col_time_int"] = time;
    l["time_format"] = "%H:%M";
    l["col_allowed_days"] = days;
    l["col_pt"] = pt;
    l["col_header_cpp_coef"] = "CPP coef";
    l["col_header_cpp_target_coef"] = "Target coef";
    l["col_header_k2_coef"] = "K2";
    l["col_header_k3_coef"] = "K3";
    l["col_plan_start"] = plan_start;
    l["color_to_avoid"] = kAvoidArgb;
    return l;
}

void write_plan(const std::filesystem::path& path, const std::vector<PlanSheetSpec>& sheets) {
    Book book(path);
    for (const auto& desc : sheets) write_sheet(book.sheet(desc.name), desc);
    if (!sheets.empty()) book.activate(sheets.front().name);
    book.close();
}

nlohmann::ordered_json plan_config(const std::vector<PlanSheetSpec>& sheets,
                                   const std::vector<std::pair<std::string, std::string>>& tv_sheets) {
    nlohmann::ordered_json conf;
    auto& tvs = conf["tv_sheet_mappings"] = nlohmann::ordered_json::object();
    if (tv_sheets.empty() && !sheets.empty())
        tvs["tv1"] = sheets.front().name;
    else
        for (const auto& [tv, sheet] : tv_sheets) tvs[tv] = sheet;
    auto& maps = conf["sheet_plan_mappings"] = nlohmann::ordered_json::object();
    for (const auto& desc : sheets) maps[fixture_key(desc.name)] = layout_name_of(desc);
    for (const auto& desc : sheets) conf[layout_name_of(desc)] = plan_layout(desc);
    return conf;
}

}  // namespace fx
