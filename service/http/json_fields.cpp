#include "http/json_fields.hpp"

#include <algorithm>
#include <cctype>

#include "http/api_error.hpp"

namespace kovra::service {
namespace {

[[noreturn]] void bad_field(const char* name, const char* kind) {
  throw ApiError(Failure::BadRequest, std::string("Field '") + name + "' must be " + kind);
}

}  // namespace

json parse_json_object(const std::string& text) {
  json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) throw ApiError(Failure::BadRequest, "Malformed JSON body");
  if (!value.is_object()) throw ApiError(Failure::BadRequest, "Body must be a JSON object");
  return value;
}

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
  const json& value = required_field(object, name);
  if (!value.is_number_integer()) bad_field(name, "an integer");
  return value.get<std::int64_t>();
}

const json& required_array(const json& object, const char* name) {
  const json& value = required_field(object, name);
  if (!value.is_array()) bad_field(name, "an array");
  return value;
}

const json& optional_array(const json& object, const char* name) {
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
  std::transform(role.begin(), role.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "owner" || lower == "admin";
}

void put_optional(json& object, const char* name, const std::optional<std::string>& value) {
  if (value) object[name] = *value;
}

}  // namespace kovra::service
