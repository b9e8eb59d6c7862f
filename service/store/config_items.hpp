#pragma once
// A project's configuration item list and its checksum.
#include <cstdint>
#include <string>

#include "db/database.hpp"
#include "http/json_fields.hpp"

namespace kovra::service {

// The stored items in position order, as ConfigItem records.
json config_items(Database& db, const std::string& project_id);

// Replaces the whole list (items left out are deleted). Runs inside the caller's
// transaction; true when the stored list changed.
bool replace_config_items(Database& db, const std::string& project_id, const json& items,
                          const std::string& user_id, std::int64_t now);

// Recomputes the project's configChecksum (SHA-256 hex over the stored list in
// position order) and records a change of it; true when it changed.
bool update_config_checksum(Database& db, const std::string& project_id, std::int64_t now);

// The checksum of an empty list, for a project just created.
std::string empty_config_checksum();

}  // namespace kovra::service
