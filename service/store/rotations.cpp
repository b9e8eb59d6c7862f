#include "store/rotations.hpp"

#include "clock.hpp"
#include "store/config_items.hpp"
#include "store/records.hpp"

namespace kovra::service {

std::optional<std::string> pending_rotation(Database& db, const std::string& project_id, std::int64_t now) {
  auto row = db.query("SELECT id FROM rotations WHERE project_id = ? AND status = 'pending' AND expires_at > ?",
                      project_id, now);
  if (!row.step()) return std::nullopt;
  return row.text(0);
}

std::string effective_status(const std::string& stored_status, std::int64_t expires_at, std::int64_t now) {
  return stored_status == "pending" && expires_at <= now ? "expired" : stored_status;
}

bool latest_rotation_is_stale(Database& db, const std::string& project_id) {
  auto row = db.query("SELECT status FROM rotations WHERE project_id = ? ORDER BY created_at DESC, rowid DESC LIMIT 1",
                      project_id);
  return row.step() && row.text(0) == "stale";
}

void mark_rotation_stale(Database& db, const std::string& project_id, std::int64_t now) {
  db.run("UPDATE rotations SET status = 'stale' WHERE project_id = ? AND status = 'pending' AND expires_at > ?",
         project_id, now);
}

json rotation_record(Database& db, const std::string& rotation_id) {
  auto row = db.query(
      "SELECT id, new_version, initiator_id, created_at, expires_at, required_approvals, configs_snapshot, team_keys, "
      "file_keys, secret_manager_keys FROM rotations WHERE id = ?",
      rotation_id);
  row.step();
  json votes = json::array();
  auto vote = db.query(
      "SELECT id, approved, user_id, verified_decryption FROM rotation_votes WHERE rotation_id = ? ORDER BY "
      "created_at, rowid",
      rotation_id);
  while (vote.step())
    votes.push_back({{"id", vote.text(0)},
                     {"approved", vote.boolean(1)},
                     {"user", name_only(db, vote.optional_text(2))},
                     {"verifiedDecryption", vote.boolean(3)}});
  return {{"id", row.text(0)},
          {"newVersion", row.integer(1)},
          {"initiator", name_only(db, row.optional_text(2))},
          {"createdAt", iso_time(row.integer(3))},
          {"expiresAt", iso_time(row.integer(4))},
          {"approvals", std::move(votes)},
          {"requiredApprovals", row.integer(5)},
          {"encryptedConfigsSnapshot", row.text(6)},
          {"teamEncryptedKeys", row.text(7)},
          // Extensions, so that a verifier checks every key the commit would install, not only the values.
          {"encryptedFileKeysSnapshot", row.text(8)},
          {"encryptedSecretManagerKeysSnapshot", row.text(9)}};
}

std::int64_t approval_count(Database& db, const std::string& rotation_id) {
  auto row = db.query("SELECT COUNT(*) FROM rotation_votes WHERE rotation_id = ? AND approved = 1", rotation_id);
  row.step();
  return row.integer(0);
}

void commit_rotation(Database& db, const std::string& rotation_id, std::int64_t now) {
  auto row = db.query(
      "SELECT project_id, new_version, configs_snapshot, team_keys, file_keys, secret_manager_keys FROM rotations "
      "WHERE id = ?",
      rotation_id);
  row.step();
  const std::string project_id = row.text(0);
  auto team_update =
      db.prepare("UPDATE project_teams SET encrypted_project_key = ? WHERE project_id = ? AND team_id = ?");
  for (const json& entry : json::parse(row.text(3))) {
    team_update
        .bind_all(entry["encryptedProjectKey"].get<std::string>(), project_id, entry["teamId"].get<std::string>())
        .run();
    team_update.reset();
  }
  auto value_update = db.prepare("UPDATE config_items SET value = ? WHERE project_id = ? AND id = ?");
  for (const json& entry : json::parse(row.text(2))) {
    value_update.bind_all(entry["value"].get<std::string>(), project_id, entry["id"].get<std::string>()).run();
    value_update.reset();
  }
  auto file_update = db.prepare("UPDATE project_files SET encrypted_fek = ? WHERE project_id = ? AND id = ?");
  for (const json& entry : json::parse(row.text(4))) {
    file_update.bind_all(entry["encryptedFek"].get<std::string>(), project_id, entry["id"].get<std::string>()).run();
    file_update.reset();
  }
  auto secret_update =
      db.prepare("UPDATE secret_manager_configs SET encrypted_key = ? WHERE project_id = ? AND id = ?");
  for (const json& entry : json::parse(row.text(5))) {
    secret_update.bind_all(entry["encryptedKey"].get<std::string>(), project_id, entry["id"].get<std::string>()).run();
    secret_update.reset();
  }
  db.run("UPDATE projects SET key_version = ?, updated_at = ? WHERE id = ?", row.integer(1), now, project_id);
  update_config_checksum(db, project_id, now);
  db.run("UPDATE rotations SET status = 'committed' WHERE id = ?", rotation_id);
}

}  // namespace kovra::service
