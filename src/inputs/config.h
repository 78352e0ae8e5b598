// config.json: reading it, typed access to its members with planner-facing
// messages, and the loose matching key of names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "inputs/records.h"

namespace sp {

using Json = nlohmann::ordered_json;

// --- configuration ------------------------------------------------------------

// Reads and parses config.json (UTF-8). The top level must be an object.
Json read_config(const std::string& path);

// The loose matching key of a value: its text form, lower-cased by the
// Unicode rules, every U+0020 and U+002D removed, trimmed of white space.
std::string normalize_text(const CellValue& v);
std::string normalize_text(std::string_view text);

// Typed access to configuration members. `where` names the object for the
// message ("brief", the layout name, ...). A missing key or a value of the
// wrong type throws InputError naming the key.
int conf_index(const Json& obj, std::string_view key, std::string_view where);
std::optional<int> conf_opt_index(const Json& obj, std::string_view key, std::string_view where);
std::string conf_text(const Json& obj, std::string_view key, std::string_view where);
std::optional<std::string> conf_opt_text(const Json& obj, std::string_view key, std::string_view where);
// True when present and true or the number 1.
bool conf_flag(const Json& obj, std::string_view key);
// A scan marker: JSON null is an empty cell, a string is text, numbers and
// booleans are themselves.
CellValue conf_marker(const Json& obj, std::string_view key, std::string_view where);
const Json& conf_object(const Json& obj, std::string_view key, std::string_view where);
// A JSON scalar as a cell value (header texts may be given as numbers).
CellValue json_to_value(const Json& j);

}  // namespace sp
