// config.json: reading, typed member access with planner-facing messages,
// and normalize_text, the loose matching key of names.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/base.h"
#include "inputs/inputs.h"
#include "inputs/text.h"

namespace sp {

namespace {

InputError key_error(std::string_view where, std::string_view key, std::string detail) {
    std::string path = where.empty() ? std::string() : std::string(where) + ".";
    return InputError(config_key(path + std::string(key)), std::move(detail));
}

std::string json_kind(const Json& j) {
    if (j.is_null()) return "null";
    if (j.is_boolean()) return "a boolean";
    if (j.is_number()) return "a number";
    if (j.is_string()) return "a text";
    if (j.is_array()) return "an array";
    return "an object";
}

std::string shown(const Json& j) {
    std::string s = j.dump();
    if (s.size() > 60) s = s.substr(0, 57) + "...";
    return s;
}

// The JSON library's message without the kind and number it starts with
// ("[json.exception.parse_error.101] ").
std::string without_kind(const Json::exception& e, const std::string& kind) {
    const std::string what = e.what();
    const std::string prefix = "[json.exception." + kind + "." + std::to_string(e.id) + "] ";
    return what.compare(0, prefix.size(), prefix) == 0 ? what.substr(prefix.size()) : what;
}

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

std::vector<std::string> read_spot_labels(const Json& b_conf) {
    const InputPlace key = config_key("brief.spot_labels");
    const auto it = b_conf.find("spot_labels");
    if (it == b_conf.end()) throw InputError(key, "is missing; it must hold an array of spot label texts.");
    if (!it->is_array()) throw InputError(key, "must hold an array of spot label texts, found " + it->dump() + ".");
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < it->size(); ++i) {
        const Json& e = (*it)[i];
        if (!e.is_string())
            throw InputError(key, "must hold an array of spot label texts; entry " + std::to_string(i) +
                             " (counting from 0) is " + e.dump() + ".");
        labels.push_back(e.get<std::string>());
    }
    return labels;
}

std::optional<CellValue> header_text(const Json& m_conf, const char* key) {
    const auto it = m_conf.find(key);
    if (it == m_conf.end()) return std::nullopt;
    return json_to_value(*it);
}

// The layout's keys in the order they are checked; the first problem ends it.
void read_plan_layout(const Json& m_conf, PlanLayout& l) {
    l.col_tv = conf_opt_index(m_conf, "col_tv", "");
    if (!l.col_tv) l.row_show_header = conf_opt_text(m_conf, "row_show_header", "");
    l.col_show = conf_opt_index(m_conf, "col_show", "");
    l.no_time = conf_flag(m_conf, "no_time");
    l.only_start_time = conf_flag(m_conf, "only_start_time");
    l.col_time_int = conf_opt_index(m_conf, "col_time_int", "");
    l.has_time_format = m_conf.contains("time_format");
    // Zero or a negative number says that the sheet has no such column.
    if (const auto it = m_conf.find("col_allowed_days");
        it != m_conf.end() && !(it->is_number() && it->get<double>() <= 0))
        l.col_allowed_days = conf_opt_index(m_conf, "col_allowed_days", "");
    l.col_pt = conf_opt_index(m_conf, "col_pt", "");
    l.col_plan_start = conf_opt_index(m_conf, "col_plan_start", "");
    l.color_to_avoid = conf_opt_text(m_conf, "color_to_avoid", "");
    for (const auto& [key, value] : {std::pair<const char*, std::optional<int>>{"col_show", l.col_show},
                                     {"col_time_int", l.col_time_int},
                                     {"col_allowed_days", l.col_allowed_days},
                                     {"col_pt", l.col_pt},
                                     {"col_plan_start", l.col_plan_start},
                                     {"col_tv", l.col_tv}})
        if (value && *value > kLastColumn)
            throw InputError(config_key(key), "is " + std::to_string(*value) +
                                                  ", beyond the last column of a worksheet (" +
                                                  std::to_string(kLastColumn) + ").");
    l.header_cpp = header_text(m_conf, "col_header_cpp_coef");
    l.header_target = header_text(m_conf, "col_header_cpp_target_coef");
    l.header_k2 = header_text(m_conf, "col_header_k2_coef");
    l.header_k3 = header_text(m_conf, "col_header_k3_coef");
}

// An object of texts, each checked with its path.
OrderedMap<std::string, std::string> text_map(const Json& conf, std::string_view key) {
    const Json& obj = conf_object(conf, key, "");
    OrderedMap<std::string, std::string> out;
    for (auto it = obj.begin(); it != obj.end(); ++it) out.set(it.key(), conf_text(obj, it.key(), key));
    return out;
}

}  // namespace

Json read_config(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw InputError(path + " is a folder; it must be the configuration file (a JSON object).");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError(path + " was not found or cannot be read in the working directory.");
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw InputError(path + " cannot be read.");
    Json conf;
    try {
        conf = Json::parse(ss.str());
    } catch (const Json::parse_error& e) {
        throw InputError(path + " is not valid JSON: " + without_kind(e, "parse_error"));
    } catch (const Json::exception& e) {
        // A number too large for a double.
        throw InputError(path + " is not valid JSON: " + without_kind(e, "out_of_range"));
    }
    if (!conf.is_object()) throw InputError(path + " must hold a JSON object at its top level, found " + json_kind(conf) + ".");
    return conf;
}

std::string normalize_text(std::string_view text) {
    if (is_ascii(text)) {
        std::string out;
        out.reserve(text.size());
        for (char c : text) {
            if (c == ' ' || c == '-') continue;
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
        std::size_t b = 0, e = out.size();
        auto space = [](char c) { return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F); };
        while (b < e && space(out[b])) ++b;
        while (e > b && space(out[e - 1])) --e;
        return out.substr(b, e - b);
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    icu::UnicodeString kept;
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        if (c != 0x20 && c != 0x2D) kept.append(c);
        i += U16_LENGTH(c);
    }
    int32_t b = 0, e = kept.length();
    while (b < e && is_unicode_space(static_cast<char32_t>(kept.char32At(b)))) b += U16_LENGTH(kept.char32At(b));
    while (e > b) {
        const int32_t prev = kept.moveIndex32(e, -1);
        if (!is_unicode_space(static_cast<char32_t>(kept.char32At(prev)))) break;
        e = prev;
    }
    std::string out;
    kept.tempSubStringBetween(b, e).toUTF8String(out);
    return out;
}

std::string normalize_text(const CellValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return normalize_text(std::string_view(*s));
    return normalize_text(std::string_view(render(v)));
}

const Json& conf_object(const Json& obj, std::string_view key, std::string_view where) {
    auto it = obj.find(key);
    if (it == obj.end()) throw key_error(where, key, "is missing; it must hold an object.");
    if (!it->is_object())
        throw key_error(where, key, "must hold an object, found " + json_kind(*it) + " " + shown(*it) + ".");
    return *it;
}

std::optional<int> conf_opt_index(const Json& obj, std::string_view key, std::string_view where) {
    auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    const Json& j = *it;
    double value = 0;
    bool whole = false;
    if (j.is_number_integer() || j.is_number_unsigned()) {
        whole = true;
        value = j.is_number_unsigned() ? static_cast<double>(j.get<std::uint64_t>()) : static_cast<double>(j.get<std::int64_t>());
    } else if (j.is_number_float()) {
        value = j.get<double>();
        whole = std::isfinite(value) && std::floor(value) == value;
    }
    if (!whole)
        throw key_error(where, key, "must be a whole number (a row or column counted from 1), found " +
                         json_kind(j) + " " + shown(j) + ".");
    if (value < 1) throw key_error(where, key, "must be at least 1 (rows and columns are counted from 1), found " + shown(j) + ".");
    if (value > 1048576) throw key_error(where, key, "is " + shown(j) + ", beyond the last row or column of a worksheet.");
    return static_cast<int>(value);
}

int conf_index(const Json& obj, std::string_view key, std::string_view where) {
    auto v = conf_opt_index(obj, key, where);
    if (!v) throw key_error(where, key, "is missing; it must hold a row or column number.");
    return *v;
}

std::optional<std::string> conf_opt_text(const Json& obj, std::string_view key, std::string_view where) {
    auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    if (!it->is_string())
        throw key_error(where, key, "must be a text, found " + json_kind(*it) + " " + shown(*it) + ".");
    return it->get<std::string>();
}

std::string conf_text(const Json& obj, std::string_view key, std::string_view where) {
    auto v = conf_opt_text(obj, key, where);
    if (!v) throw key_error(where, key, "is missing; it must hold a text.");
    return *v;
}

bool conf_flag(const Json& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() == 1.0;
    return false;
}

CellValue json_to_value(const Json& j) {
    if (j.is_null()) return std::monostate{};
    if (j.is_string()) return j.get<std::string>();
    if (j.is_boolean()) return j.get<bool>();
    if (j.is_number_integer()) return j.get<std::int64_t>();
    if (j.is_number_unsigned()) return static_cast<std::int64_t>(j.get<std::uint64_t>());
    if (j.is_number_float()) return j.get<double>();
    return j.dump();
}

CellValue conf_marker(const Json& obj, std::string_view key, std::string_view where) {
    auto it = obj.find(key);
    if (it == obj.end()) throw key_error(where, key, "is missing; it must hold the marker text to look for.");
    if (it->is_object() || it->is_array())
        throw key_error(where, key, "must be a text (or null for an empty cell), found " + json_kind(*it) + ".");
    return json_to_value(*it);
}

BriefLayout parse_brief_layout(const Json& b_conf) {
    const auto idx = [&](std::string_view key) { return conf_index(b_conf, key, "brief"); };
    const auto marker = [&](std::string_view key) { return conf_marker(b_conf, key, "brief"); };
    BriefLayout l;
    l.advertiser_row = idx("advertiser_name_row");
    l.advertiser_col = idx("advertiser_name_col");
    l.brand_row = idx("brand_name_row");
    l.brand_col = idx("brand_name_col");
    l.campaign_row = idx("campaign_name_row");
    l.campaign_col = idx("campaign_name_col");
    l.start_row = idx("start_date_row");
    l.start_col = idx("start_date_col");
    l.end_row = idx("end_date_row");
    l.end_col = idx("end_date_col");
    l.budget_row = idx("budget_eur_row");
    l.budget_col = idx("budget_eur_col");
    l.exch_row = idx("exch_rate_row");
    l.exch_col = idx("exch_rate_col");
    l.spots_row_start = idx("spots_info_row_start");
    l.spots_name_col = idx("spots_info_name_col");
    l.spot_labels = read_spot_labels(b_conf);
    l.spots_duration_col = idx("spots_info_duration_col");
    l.spots_share_col = idx("spots_info_share_col");
    l.spots_start_col = idx("spots_info_start_date_col");
    l.spots_end_col = idx("spots_info_end_date_col");
    l.tv_name_col = idx("tv_info_name_col");
    l.tv_header = marker("tv_info_name_row_header");
    l.tv_end = marker("tv_info_name_row_end");
    l.tv_npt_col = idx("tv_info_cpp_selling_npt_eur_col");
    l.tv_pt_col = idx("tv_info_cpp_selling_pt_eur_col");
    l.tv_budget_col = idx("tv_info_budget_eur_col");
    l.tv_share_col = idx("tv_info_share_col");
    l.tv_scoef_col = idx("tv_info_scoef_selling_col");
    l.tv_pcoef_col = idx("tv_info_pcoef_col");
    l.tv_grp_col = idx("tv_info_grp_col");
    l.tv_sov_col = idx("tv_info_sov_col");
    l.tv_aff_col = idx("tv_info_aff_col");
    l.tv_trp_col = idx("tv_info_trp_col");
    l.tv_pause_start_col = idx("tv_info_pause_start_date_col");
    l.tv_pause_end_col = idx("tv_info_pause_end_date_col");
    l.tv_scaling_col = idx("tv_info_tvc_scaling_col");
    l.day_part_col = idx("day_part_col");
    l.day_part_header = marker("day_part_row_header");
    l.weekly_col = idx("weekly_grp_budgets_col");
    l.params_col = idx("tv_show_params_col");
    l.max_spots_marker = marker("tv_show_param_max_spots_in_3_days");
    l.overspend_marker = marker("weekly_grp_overspend");
    l.underspend_marker = marker("weekly_grp_underspend");
    return l;
}

PlanLayout parse_plan_layout(const Json& layout, std::string name) {
    PlanLayout l;
    l.name = std::move(name);
    l.has_col_plan_start = layout.contains("col_plan_start");
    try {
        read_plan_layout(layout, l);
    } catch (const InputError& e) {
        l.error = e;
    }
    return l;
}

void check_layout(const PlanLayout& layout, const std::string& tv) {
    if (layout.error) throw layout.error->with_context("of the plan layout used for TV " + tv);
}

OrderedMap<std::string, std::vector<std::string>> parse_tv_groups(const Json& conf) {
    OrderedMap<std::string, std::vector<std::string>> out;
    const Json& groups = conf_object(conf, "tv_groups", "");
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        const std::string& group = it.key();
        const Json& members = it.value();
        if (!members.is_array())
            throw InputError(config_key("tv_groups." + group),
                             "must hold an array of TV keys, found " + members.dump() + ".");
        std::vector<std::string> tvs;
        for (const Json& m : members) {
            if (!m.is_string())
                throw InputError(config_key("tv_groups." + group),
                                 "must hold an array of TV keys (texts); it holds " + m.dump() + ".");
            tvs.push_back(m.get<std::string>());
        }
        out.set(group, std::move(tvs));
    }
    return out;
}

void parse_plan_mappings(const Json& conf, Config& c) {
    c.tv_sheet_mappings = text_map(conf, "tv_sheet_mappings");
    c.sheet_plan_mappings = text_map(conf, "sheet_plan_mappings");
    for (auto it = conf.begin(); it != conf.end(); ++it) c.members.insert(it.key());
    for (const auto& [sheet, name] : c.sheet_plan_mappings) {
        const auto layout = conf.find(name);
        if (layout != conf.end() && layout->is_object() && !c.layouts.contains(name))
            c.layouts.set(name, parse_plan_layout(*layout, name));
    }
}

Config parse_config(const Json& conf) {
    Config c;
    c.brief = parse_brief_layout(conf_object(conf, "brief", ""));
    c.tv_groups = parse_tv_groups(conf);
    parse_plan_mappings(conf, c);
    return c;
}

}  // namespace sp
