#include "db/schema.hpp"

#include <string>

namespace kovra::service {
namespace {

// Times are milliseconds since the epoch. Tokens and linking codes are kept only
// as SHA-256 hex of their text.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  public_key TEXT,
  master_key_version INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS linking_codes (
  code_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL,
  used_at INTEGER
);
CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  refresh_hash TEXT NOT NULL UNIQUE,
  refresh_expires_at INTEGER NOT NULL,
  revoked_at INTEGER
);
CREATE TABLE IF NOT EXISTS access_tokens (
  token_hash TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL
);
-- Refresh tokens already rotated out: one coming back means it was copied, and its session ends, unless its
-- successor was never used (the answer that carried it was lost). The successor is kept sealed under a key made
-- from the retired token, which the database itself does not hold.
CREATE TABLE IF NOT EXISTS retired_refresh_tokens (
  token_hash TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  retired_at INTEGER NOT NULL,
  sealed_successor BLOB
);
CREATE TABLE IF NOT EXISTS devices (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  public_key TEXT NOT NULL,
  encrypted_master_key TEXT,
  last_active INTEGER NOT NULL,
  UNIQUE (user_id, public_key)
);
-- The devices whose keys the install holding the session has shown with it (at sign-in, at a refresh, at
-- registration): removing any of them ends the session.
CREATE TABLE IF NOT EXISTS device_sessions (
  device_id TEXT NOT NULL REFERENCES devices(id) ON DELETE CASCADE,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  PRIMARY KEY (device_id, session_id)
);
-- An account that deleted all its devices ("Reset identity") since it last published a public key:
-- only then may a new public key replace the published one.
CREATE TABLE IF NOT EXISTS identity_resets (
  user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS organizations (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS organization_members (
  organization_id TEXT NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('owner', 'admin', 'member')),
  encrypted_organization_key TEXT,
  PRIMARY KEY (organization_id, user_id)
);
CREATE TABLE IF NOT EXISTS teams (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  encrypted_key TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS team_members (
  team_id TEXT NOT NULL REFERENCES teams(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('owner', 'admin', 'member')),
  encrypted_team_key TEXT NOT NULL,
  added_at INTEGER NOT NULL,
  PRIMARY KEY (team_id, user_id)
);
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY,
  organization_id TEXT NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
  team_id TEXT NOT NULL REFERENCES teams(id),
  name TEXT NOT NULL,
  key_version INTEGER NOT NULL DEFAULT 1,
  config_checksum TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS project_teams (
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  team_id TEXT NOT NULL REFERENCES teams(id) ON DELETE CASCADE,
  encrypted_project_key TEXT NOT NULL,
  PRIMARY KEY (project_id, team_id)
);
CREATE TABLE IF NOT EXISTS config_items (
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  id TEXT NOT NULL,
  name TEXT NOT NULL,
  value TEXT NOT NULL,
  sensitive INTEGER NOT NULL,
  position INTEGER NOT NULL,
  category TEXT,
  secret_manager_name TEXT,
  secret_manager_config_id TEXT,
  secret_manager_version TEXT,
  secret_manager_last_sync_at TEXT,
  created_at INTEGER NOT NULL,
  created_by TEXT REFERENCES users(id) ON DELETE SET NULL,
  updated_at INTEGER NOT NULL,
  updated_by TEXT REFERENCES users(id) ON DELETE SET NULL,
  PRIMARY KEY (project_id, id)
);
CREATE TABLE IF NOT EXISTS project_files (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  data BLOB NOT NULL,
  encrypted_fek TEXT NOT NULL,
  checksum TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  original_size INTEGER NOT NULL,
  uploaded_by TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS secret_manager_configs (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  encrypted_key TEXT NOT NULL,
  created_by TEXT REFERENCES users(id) ON DELETE SET NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS rotations (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  initiator_id TEXT REFERENCES users(id) ON DELETE SET NULL,
  new_version INTEGER NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('pending', 'committed', 'rejected', 'cancelled', 'stale')),
  required_approvals INTEGER NOT NULL,
  configs_snapshot TEXT NOT NULL,
  team_keys TEXT NOT NULL,
  file_keys TEXT NOT NULL,
  secret_manager_keys TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS rotation_votes (
  id TEXT PRIMARY KEY,
  rotation_id TEXT NOT NULL REFERENCES rotations(id) ON DELETE CASCADE,
  user_id TEXT REFERENCES users(id) ON DELETE CASCADE,
  approved INTEGER NOT NULL,
  verified_decryption INTEGER NOT NULL,
  comment TEXT,
  created_at INTEGER NOT NULL,
  UNIQUE (rotation_id, user_id)
);
CREATE TABLE IF NOT EXISTS google_accounts (
  client_email TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  public_key_pem TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS google_tokens (
  token_hash TEXT PRIMARY KEY,
  client_email TEXT NOT NULL REFERENCES google_accounts(client_email) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS google_secret_versions (
  project_id TEXT NOT NULL,
  secret_id TEXT NOT NULL,
  version INTEGER NOT NULL,
  data BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'ENABLED',
  PRIMARY KEY (project_id, secret_id, version)
);
CREATE INDEX IF NOT EXISTS devices_by_user ON devices(user_id);
CREATE INDEX IF NOT EXISTS members_by_user ON organization_members(user_id);
CREATE INDEX IF NOT EXISTS team_members_by_user ON team_members(user_id);
CREATE INDEX IF NOT EXISTS teams_by_organization ON teams(organization_id);
CREATE INDEX IF NOT EXISTS project_teams_by_team ON project_teams(team_id);
CREATE INDEX IF NOT EXISTS files_by_project ON project_files(project_id);
CREATE INDEX IF NOT EXISTS rotations_by_project ON rotations(project_id);
-- The list in the order every read of it asks for, so that no read sorts it.
CREATE INDEX IF NOT EXISTS config_items_in_order ON config_items(project_id, position, id);
)sql";

// Columns added since a database may have been created: (table, column, definition).
struct AddedColumn {
  const char* table;
  const char* column;
  const char* definition;
};
constexpr AddedColumn kAddedColumns[] = {
    // Databases made before versions had a state: every stored version was readable.
    {"google_secret_versions", "state", "TEXT NOT NULL DEFAULT 'ENABLED'"},
    {"rotations", "secret_manager_keys", "TEXT NOT NULL DEFAULT '[]'"},
    {"retired_refresh_tokens", "sealed_successor", "BLOB"},
};

bool has_column(Database& db, const char* table, const char* column) {
  for (auto rows = db.query(std::string("SELECT name FROM pragma_table_info('") + table + "')"); rows.step();)
    if (rows.text(0) == column) return true;
  return false;
}

}  // namespace

void create_schema(Database& db) {
  db.exec(kSchema);
  // Databases made when a session was bound to one device at most.
  if (db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'session_devices'").step())
    db.exec(
        "INSERT OR IGNORE INTO device_sessions (device_id, session_id) SELECT device_id, session_id FROM "
        "session_devices; DROP TABLE session_devices;");
  for (const AddedColumn& added : kAddedColumns)
    if (!has_column(db, added.table, added.column))
      db.exec(std::string("ALTER TABLE ") + added.table + " ADD COLUMN " + added.column + " " + added.definition);
}

}  // namespace kovra::service
