#pragma once
// Project key rotations: a pending rotation carries the new project key for every
// team and every value, file key and Secret Manager credential re-encrypted under
// it, until it commits, lapses, becomes stale or is rejected or cancelled.
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.hpp"
#include "http/json_fields.hpp"

namespace kovra::service {

// The rotation still pending: one past its expiry has lapsed, whatever its stored status.
std::optional<std::string> pending_rotation(Database& db, const std::string& project_id, std::int64_t now);

// "pending", "committed", "rejected", "cancelled", "stale" or "expired".
std::string effective_status(const std::string& stored_status, std::int64_t expires_at, std::int64_t now);

// Whether the project's latest rotation went stale (none newer replaced it).
bool latest_rotation_is_stale(Database& db, const std::string& project_id);

// The configuration, files, teams or Secret Manager configurations changed under
// a pending rotation: its re-encrypted copy no longer covers them.
void mark_rotation_stale(Database& db, const std::string& project_id, std::int64_t now);

json rotation_record(Database& db, const std::string& rotation_id);
std::int64_t approval_count(Database& db, const std::string& rotation_id);

// Installs the new project key, values, file keys and credentials. Runs inside the caller's
// transaction.
void commit_rotation(Database& db, const std::string& rotation_id, std::int64_t now);

}  // namespace kovra::service
