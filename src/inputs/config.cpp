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

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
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
    } catch (const Json::exception& e) {
        // A syntax error, or a number too large for a double (out_of_range).
        std::string what = e.what();
        const auto pos = what.find("] ");
        if (pos != std::string::npos) what = what.substr(pos + 2);
        throw InputError(path + " is not valid JSON: " + what);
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

}  // namespace sp
