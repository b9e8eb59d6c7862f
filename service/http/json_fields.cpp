/*
 * Turns request text into JSON within a nesting limit and reads typed fields out of a parsed
 * object, throwing each failure as a 400 ApiError that names the field. Parsing first scans the
 * text for its bracket depth, and attaches the slower depth-checking callback only when that scan
 * exceeds kMaxJsonDepth. The field readers share required_field, so missing and null are refused
 * alike, and bad_field words every type error.
 */
#include "http/json_fields.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

#include "http/api_error.hpp"

namespace kovra::service {
namespace {

// Marked noreturn so the accessors can go on to their get<> calls after it without another return
// path.
[[noreturn]] void bad_field(const char* name, const char* kind) {
  throw ApiError(Failure::BadRequest, std::string("Field '") + name + "' must be " + kind);
}

// An empty tag thrown from the parser callback to abort a parse midway; only parse_json_bounded
// catches it.
struct TooDeep {};

// The deepest nesting of containers in the text, strings skipped. For text the parser accepts up to
// some point, this is the depth it reaches there, so below the limit the parser never meets it.
int nesting_depth(const std::string& text) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // A backslash inside a string skips the next character, so an escaped quote does not end the
      // string and brackets after it are not counted.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // For [{"k":"[["},[1]] the brackets inside the string are skipped, and the result is 2.
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

json parse_json_bounded(const std::string& text, bool* too_deep) {
  if (too_deep) *too_deep = false;
  // The parser with a callback costs half as much again; only text that may be too deep needs it.
  if (nesting_depth(text) <= kMaxJsonDepth) return json::parse(text, nullptr, false);
  // The depth is that of the enclosing containers when one starts.
  const json::parser_callback_t refuse_deep = [](int depth, json::parse_event_t event, json&) {
    // With kMaxJsonDepth 64, the outermost container sees depth 0, and a container opened inside
    // 64 others sees 64 and aborts, so exactly 64 levels are accepted, the same bound the scan
    // uses.
    if (depth >= kMaxJsonDepth &&
        (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start))
      throw TooDeep{};
    return true;
  };
  try {
    // A malformed text that scans deeper than the limit can fail on syntax before reaching that
    // depth; it then returns discarded with too_deep still false.
    return json::parse(text, refuse_deep, false);
  } catch (const TooDeep&) {
    if (too_deep) *too_deep = true;
    return json(json::value_t::discarded);
  }
}

json parse_json_object(const std::string& text) {
  bool too_deep = false;
  json value = parse_json_bounded(text, &too_deep);
  // Depth is tested before is_discarded because a parse aborted for depth also yields a discarded
  // value.
  if (too_deep) throw ApiError(Failure::BadRequest, "JSON body nested too deeply");
  if (value.is_discarded()) throw ApiError(Failure::BadRequest, "Malformed JSON body");
  if (!value.is_object()) throw ApiError(Failure::BadRequest, "Body must be a JSON object");
  return value;
}

// A missing key and an explicit null are one case; the returned reference points into `object` and
// is valid only as long as it is.
const json& required_field(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null())
    throw ApiError(Failure::BadRequest, std::string("Missing field '") + name + "'");
  return *it;
}

std::string required_text(const json& object, const char* name) {
  const json& value = required_field(object, name);
  if (!value.is_string()) bad_field(name, "a string");
  return value.get<std::string>();
}

std::string required_nonblank(const json& object, const char* name) {
  std::string value = required_text(object, name);
  if (value.find_first_not_of(" \t\r\n") == std::string::npos) bad_field(name, "a non-empty string");
  return value;
}

std::optional<std::string> optional_text(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) bad_field(name, "a string");
  return it->get<std::string>();
}

bool required_bool(const json& object, const char* name) {
  const json& value = required_field(object, name);
  if (!value.is_boolean()) bad_field(name, "a boolean");
  return value.get<bool>();
}

std::optional<bool> optional_bool(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) bad_field(name, "a boolean");
  return it->get<bool>();
}

std::int64_t required_integer(const json& object, const char* name) {
  // A number written with a fraction or exponent, such as 1.0, is stored as a float and refused;
  // 9223372036854775808 is stored unsigned and refused by the bound.
  const json& value = required_field(object, name);
  // Above 2^63 - 1 the parser keeps an unsigned value, which would read back negative.
  if (!value.is_number_integer() ||
      (value.is_number_unsigned() &&
       value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())))
    bad_field(name, "an integer in the 64-bit range");
  return value.get<std::int64_t>();
}

const json& required_array(const json& object, const char* name) {
  const json& value = required_field(object, name);
  if (!value.is_array()) bad_field(name, "an array");
  return value;
}

const json& optional_array(const json& object, const char* name) {
  // A static empty array lets a missing field return a reference just like a present one, valid
  // for the whole run.
  static const json empty = json::array();
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return empty;
  if (!it->is_array()) bad_field(name, "an array");
  return *it;
}

const json& required_object(const json& object, const char* name) {
  const json& value = required_field(object, name);
  if (!value.is_object()) bad_field(name, "an object");
  return value;
}

std::string required_role(const json& object, const char* name) {
  std::string role = required_text(object, name);
  if (role != "owner" && role != "admin" && role != "member") bad_field(name, "one of owner, admin, member");
  return role;
}

bool is_admin_role(const std::string& role) {
  std::string lower(role.size(), '\0');
  // Each byte goes through unsigned char before tolower, since a negative char argument is
  // undefined; required_role, by contrast, accepts only exact lower case.
  std::transform(role.begin(), role.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "owner" || lower == "admin";
}

void put_optional(json& object, const char* name, const std::optional<std::string>& value) {
  if (value) object[name] = *value;
}

}  // namespace kovra::service
