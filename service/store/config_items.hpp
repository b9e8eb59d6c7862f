#pragma once
// A project's configuration item list and its checksum.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "http/json_fields.hpp"

namespace kovra::service {

// The fields of an item that the client owns.
struct ItemFields {
  std::string id;
  std::string name;
  std::string value;
  bool sensitive = false;
  std::int64_t position = 0;
  std::optional<std::string> category;
  std::optional<std::string> secret_manager_name;
  std::optional<std::string> secret_manager_config_id;
  std::optional<std::string> secret_manager_version;
  std::optional<std::string> secret_manager_last_sync_at;

  bool operator==(const ItemFields&) const = default;
};

// A list as a client sent it, checked and with its checksum: work that needs no database.
struct IncomingList {
  std::vector<ItemFields> items;
  std::string checksum;
};

// 400 for an item that is not well formed, a duplicate id or an item of another project.
IncomingList read_config_list(const json& items, const std::string& project_id);

// The stored items in position order, as the JSON text of a list of ConfigItem records.
std::string config_items_text(Database& db, const std::string& project_id);

// Replaces the whole list (items left out are deleted). Runs inside the caller's
// transaction; true when the stored list changed.
bool replace_config_items(Database& db, const std::string& project_id, const IncomingList& list,
                          const std::string& user_id, std::int64_t now);

// Recomputes the project's configChecksum (SHA-256 hex over the stored list in
// position order) and records a change of it; true when it changed.
bool update_config_checksum(Database& db, const std::string& project_id, std::int64_t now);

// The checksum of an empty list, for a project just created.
std::string empty_config_checksum();

}  // namespace kovra::service
