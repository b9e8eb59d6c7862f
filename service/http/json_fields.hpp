#pragma once
// Reading request bodies: each accessor names the field in its 400 message.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kovra::service {

using nlohmann::json;

// Containers nest at most this deep in anything the service parses; deeper text is refused early.
inline constexpr int kMaxJsonDepth = 64;

// A discarded value for malformed text and for nesting deeper than kMaxJsonDepth; `too_deep` tells which.
json parse_json_bounded(const std::string& text, bool* too_deep = nullptr);
// 400 unless the text is one JSON object within the depth limit.
json parse_json_object(const std::string& text);

const json& required_field(const json& object, const char* name);
std::string required_text(const json& object, const char* name);
// Like required_text, and refuses a text that is empty after trimming.
std::string required_nonblank(const json& object, const char* name);
// Missing and null both mean "no value"; any other non-text is refused.
std::optional<std::string> optional_text(const json& object, const char* name);
bool required_bool(const json& object, const char* name);
std::optional<bool> optional_bool(const json& object, const char* name);
std::int64_t required_integer(const json& object, const char* name);
const json& required_array(const json& object, const char* name);
const json& optional_array(const json& object, const char* name);
const json& required_object(const json& object, const char* name);
std::string required_role(const json& object, const char* name);

// Owners and admins, in any letter case ("Owner" is an owner too).
bool is_admin_role(const std::string& role);

// Adds the field only when it has a value: optional fields are left out, never null.
void put_optional(json& object, const char* name, const std::optional<std::string>& value);

}  // namespace kovra::service
