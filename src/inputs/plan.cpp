// Locating a channel's part of the plan: the plan layout and sheet of a TV
// key, the header search for a column, and the walk over the show rows.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/base.h"
#include "inputs/inputs.h"
#include "inputs/text.h"

namespace sp {

namespace {

// Bounds of the plan workbook that the lookups look at.
constexpr int kWalkLastRow = kPlanLastRow;
constexpr int kSearchLastRow = 1999;
constexpr int kSearchLastCol = 199;

// The normalized header text and what the search may skip without looking.
struct HeaderKey {
    std::string norm;
    // False when no value other than a text can normalize to `norm`: the
    // text forms of numbers, booleans, dates and times use only these
    // characters.
    bool non_text_may_match = true;
};

HeaderKey header_key(const CellValue& content) {
    HeaderKey k{normalize_text(content), true};
    for (char c : k.norm) {
        if (std::string_view("0123456789.:+eE").find(c) != std::string_view::npos) continue;
        if (std::string_view("naiftrulsNAIFTRULS").find(c) != std::string_view::npos) continue;
        k.non_text_may_match = false;
        break;
    }
    return k;
}

// normalize_text of an ASCII text compared with `norm`, without building
// the normalized text; nullopt for a text that is not plain ASCII.
std::optional<bool> ascii_normalized_equals(std::string_view text, std::string_view norm) {
    auto ctrl_space = [](char c) { return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F); };
    std::size_t b = 0, e = text.size();
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    // Removing spaces and hyphens first and trimming after is the same as
    // trimming white space, spaces and hyphens from both ends and then
    // dropping the inner spaces and hyphens.
    auto drop_end = [&](char c) { return c == ' ' || c == '-' || ctrl_space(c); };
    while (b < e && drop_end(text[b])) ++b;
    while (e > b && drop_end(text[e - 1])) --e;
    std::size_t k = 0;
    for (std::size_t i = b; i < e; ++i) {
        char c = text[i];
        if (c == ' ' || c == '-') continue;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (k >= norm.size() || norm[k] != c) return false;
        ++k;
    }
    return k == norm.size();
}

bool cell_matches(const CellValue& v, const HeaderKey& key) {
    if (const auto* s = std::get_if<std::string>(&v)) {
        if (auto eq = ascii_normalized_equals(*s, key.norm)) return *eq;
        return normalize_text(std::string_view(*s)) == key.norm;
    }
    if (!key.non_text_may_match) return false;
    return normalize_text(v) == key.norm;
}

}  // namespace

PlanPlace get_conf_sheet(const std::string& tv_name, const Config& conf, wb::Workbook& wb) {
    const std::string* sheet = conf.tv_sheet_mappings.find(tv_name);
    if (!sheet) {
        log_warning("Missing sheet mapping for tv " + tv_name + ", so skipping it.");
        return {};
    }
    const std::string sheet_name = *sheet;

    const std::string layout_key = normalize_text(std::string_view(sheet_name));
    const std::string* named = conf.sheet_plan_mappings.find(layout_key);
    if (!named) {
        log_warning("There is no plan configuration for sheet " + sheet_name + ".");
        return {};
    }
    const std::string layout_name = *named;
    const PlanLayout* layout = conf.layouts.find(layout_name);
    if (!conf.members.contains(layout_name))
        throw InputError(config_key("sheet_plan_mappings." + layout_key),
                         "names the plan layout \"" + layout_name + "\" for the sheet " + sheet_name + " of TV " +
                             tv_name + ", but config.json has no top-level member of that name.");
    if (!layout)
        throw InputError("config.json: the plan layout \"" + layout_name + "\" (named by the key \"sheet_plan_mappings." +
                         layout_key + "\") must be an object.");

    const auto& names = wb.sheet_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (normalize_text(std::string_view(names[i])) == layout_key) {
            PlanPlace place;
            place.layout = layout;
            try {
                place.ws = &wb.sheet(i);
            } catch (const wb::Error& e) {
                throw InputError("The sheet " + names[i] + " of " + wb.path() + " cannot be read: " + e.what());
            }
            return place;
        }
    }
    log_warning("There is no sheet for name " + sheet_name + ".");
    return {};
}

std::optional<int> find_column_with_content(const wb::Sheet& ws, const CellValue& content) {
    const HeaderKey key = header_key(content);
    // Rows past the sheet's last row hold no cell.
    const int last = std::min(kSearchLastRow, ws.last_row());
    for (int row = 1; row <= last; ++row) {
        for (int col = 1; col <= kSearchLastCol; ++col) {
            const CellValue v = ws.value(row, col);
            if (wb::is_absent(v)) continue;
            if (cell_matches(v, key)) return col;
        }
    }
    return std::nullopt;
}

void walk_plan_rows(const wb::Sheet& ws, const std::string& tv, const PlanLayout& layout,
                    const std::function<void(int row)>& action) {
    check_layout(layout, tv);
    const std::optional<int>& col_tv = layout.col_tv;
    const std::optional<std::string>& row_show_header = layout.row_show_header;
    const std::optional<int>& col_show = layout.col_show;
    if (!col_tv && row_show_header && !col_show)
        throw InputError("config.json: the plan layout used for TV " + tv + " (sheet \"" + ws.name() +
                         "\" of plan.xlsx) reads the show block under the header \"" + *row_show_header +
                         "\" but has no \"col_show\"; set \"col_show\" to the column of the show names.");

    const std::string tv_key = normalize_text(std::string_view(tv));
    bool in_block = false;
    for (int row = 1; row <= kWalkLastRow; ++row) {
        if (ws.row_hidden(row)) {
            log_file("Row " + std::to_string(row) + " is hidden for tv " + tv + " -- skipping");
            continue;
        }
        if (in_block) {
            const CellValue show = ws.value(row, *col_show);
            if (wb::is_absent(show) || strip_space(render(show)).empty()) return;
        } else if (col_tv) {
            const CellValue cell = ws.value(row, *col_tv);
            if (wb::is_absent(cell) || normalize_text(cell) != tv_key) continue;
        } else if (row_show_header) {
            const CellValue show = ws.value(row, *col_show);
            if (!wb::is_absent(show) && strip_space(render(show)) == *row_show_header) in_block = true;
            continue;
        } else {
            throw InputError("Plan configuration for tv " + tv +
                             " does not support neither col_tv nor row_show_header column");
        }
        action(row);
    }
}

}  // namespace sp
