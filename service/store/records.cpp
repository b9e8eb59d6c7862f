#include "store/records.hpp"

#include "auth/tokens.hpp"
#include "http/api_error.hpp"

namespace kovra::service {

json user_record(Database& db, const std::string& user_id) {
  auto row = db.query("SELECT id, name, email, public_key, master_key_version FROM users WHERE id = ?", user_id);
  if (!row.step()) throw ApiError(Failure::NotFound, "User not found");
  json user{{"id", row.text(0)}, {"name", row.text(1)}, {"email", row.text(2)}, {"masterKeyVersion", row.integer(4)}};
  put_optional(user, "publicKey", row.optional_text(3));
  return user;
}

std::int64_t master_key_version(Database& db, const std::string& user_id) {
  auto row = db.query("SELECT master_key_version FROM users WHERE id = ?", user_id);
  return row.step() ? row.integer(0) : 1;
}

std::optional<json> person(Database& db, const std::optional<std::string>& user_id) {
  if (!user_id) return std::nullopt;
  auto row = db.query("SELECT name, email FROM users WHERE id = ?", *user_id);
  if (!row.step()) return std::nullopt;
  return json{{"name", row.text(0)}, {"email", row.text(1)}};
}

json name_only(Database& db, const std::optional<std::string>& user_id) {
  auto found = person(db, user_id);
  return json{{"name", found ? (*found)["name"].get<std::string>() : std::string("Unknown")}};
}

std::string required_key_text(const json& object, const char* name) {
  std::string text = required_text(object, name);
  auto bytes = base64_decode(text);
  if (!bytes || bytes->size() != 32)
    throw ApiError(Failure::BadRequest, std::string("Field '") + name + "' must be base64 of a 32-byte key");
  return text;
}

}  // namespace kovra::service
