#pragma once
// Records shared by several endpoint groups.
#include <optional>
#include <string>

#include "db/database.hpp"
#include "http/json_fields.hpp"

namespace kovra::service {

// {id, name, email, publicKey?, masterKeyVersion}
json user_record(Database& db, const std::string& user_id);
std::int64_t master_key_version(Database& db, const std::string& user_id);

// {name, email} of a user, or nothing when the user is gone.
std::optional<json> person(Database& db, const std::optional<std::string>& user_id);
// {name}
json name_only(Database& db, const std::optional<std::string>& user_id);

// A key text: standard padded base64 of 32 bytes; 400 otherwise.
std::string required_key_text(const json& object, const char* name);

}  // namespace kovra::service
