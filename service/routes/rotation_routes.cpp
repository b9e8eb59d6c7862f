// Project key rotations: starting one with its exact cover and required approvals, votes, cancelling.
#include <set>

#include "access/rules.hpp"
#include "auth/tokens.hpp"
#include "clock.hpp"
#include "http/api_error.hpp"
#include "routes/routes.hpp"
#include "store/rotations.hpp"

namespace kovra::service {
namespace {

using IdSet = std::set<std::string>;

// Runs a query with a single parameter bound to project_id and collects its first column into a
// set, so duplicate ids collapse into one.
IdSet ids_of(Database& db, const std::string& sql, const std::string& project_id) {
  IdSet ids;
  for (auto rows = db.query(sql, project_id); rows.step();) ids.insert(rows.text(0));
  return ids;
}

// Keeps only {id_field, value_field} of each entry; the entries' ids must be
// exactly `expected`, so that a commit leaves nothing under the old key.
json exact_cover(const json& entries, const char* id_field, const char* value_field, const IdSet& expected,
                 const std::string& what) {
  json kept = json::array();
  IdSet seen;
  for (const json& entry : entries) {
    // Only the two named fields are copied into the kept entry, so any other fields in an entry
    // are dropped.
    if (!entry.is_object()) throw ApiError(Failure::BadRequest, "Each " + what + " entry must be an object");
    std::string id = required_text(entry, id_field);
    std::string value = required_nonblank(entry, value_field);
    // set::insert reports false in .second when the id was already seen.
    if (!seen.insert(id).second) throw ApiError(Failure::BadRequest, "Duplicate " + what + " entry " + id);
    if (!expected.count(id)) throw ApiError(Failure::Conflict, "Unknown " + what + " " + id);
    kept.push_back({{id_field, id}, {value_field, value}});
  }
  // Each kept id is unique and known, so equal sizes mean the ids cover exactly the expected set.
  // With expected {a, b}: [a, b] passes; [a] fails here with 1 ≠ 2; [a, a] fails as a duplicate;
  // [a, c] fails on the unknown c.
  if (seen.size() != expected.size())
    throw ApiError(Failure::Conflict, "The rotation must re-encrypt every " + what + " of the project");
  return kept;
}

// Any caller with project access may read this. It says whether the latest rotation is stale and,
// if pending_rotation finds one at the request time, includes that rotation's record.
json rotation_state(RequestContext& context) {
  const std::string project_id = context.capture("project");
  require_project(context.db, project_id, context.user_id);
  json answer{{"staleRotationExists", latest_rotation_is_stale(context.db, project_id)}};
  if (auto pending = pending_rotation(context.db, project_id, context.now))
    answer["pending"] = rotation_record(context.db, *pending);
  return answer;
}

// Starts a rotation. This needs manager rights, and every item under the project key must be
// resupplied: one key copy per granted team, each config item value, each file FEK and each Secret
// Manager key. All four covers are checked against current ids before the transaction opens.
json initiate(RequestContext& context) {
  Database& db = context.db;
  const std::string project_id = context.capture("project");
  const json& body = context.body();
  ProjectAccess access = require_project_manager(db, project_id, context.user_id);
  json team_keys =
      exact_cover(required_array(body, "teamEncryptedKeys"), "teamId", "encryptedProjectKey",
                  ids_of(db, "SELECT team_id FROM project_teams WHERE project_id = ?", project_id), "team");
  json configs =
      exact_cover(required_array(body, "reEncryptedConfigItems"), "id", "value",
                  ids_of(db, "SELECT id FROM config_items WHERE project_id = ?", project_id), "configuration item");
  json file_keys = exact_cover(optional_array(body, "reEncryptedFileFEKs"), "id", "encryptedFek",
                               ids_of(db, "SELECT id FROM project_files WHERE project_id = ?", project_id), "file");
  // Secret Manager credentials are under the project key as well; left out when the project has none.
  json secret_keys = exact_cover(optional_array(body, "reEncryptedSecretManagerKeys"), "id", "encryptedKey",
                                 ids_of(db, "SELECT id FROM secret_manager_configs WHERE project_id = ?", project_id),
                                 "Secret Manager configuration");

  // The pending check, the approver count, the version read and the insert all run in one
  // transaction.
  Transaction transaction(db);
  if (pending_rotation(db, project_id, context.now))
    throw ApiError(Failure::Conflict, "A key rotation is already pending for this project");
  // The required approvals equal the number of organization owners and admins other than the
  // initiator. With one owner and two admins and an admin initiating, 2 approvals are needed. If
  // the initiator is the only owner or admin, the count is 0.
  auto approvers = db.query(
      "SELECT COUNT(*) FROM organization_members WHERE organization_id = ? AND role IN ('owner', 'admin') AND "
      "user_id <> ?",
      access.organization_id, context.user_id);
  approvers.step();
  const std::int64_t required = approvers.integer(0);
  // The new version is the current key_version plus one, so a project at version 3 rotates to 4.
  auto version = db.query("SELECT key_version FROM projects WHERE id = ?", project_id);
  version.step();
  const std::string id = new_id();
  // The covers are stored as JSON text. expires_at is now plus rotation_seconds × 1000; for
  // example, 86400 seconds adds 86,400,000 to now.
  db.run(
      "INSERT INTO rotations (id, project_id, initiator_id, new_version, status, required_approvals, "
      "configs_snapshot, team_keys, file_keys, secret_manager_keys, created_at, expires_at) "
      "VALUES (?, ?, ?, ?, 'pending', ?, ?, ?, ?, ?, ?, ?)",
      id, project_id, context.user_id, version.integer(0) + 1, required, configs.dump(), team_keys.dump(),
      file_keys.dump(), secret_keys.dump(), context.now, context.now + context.config.rotation_seconds * 1000);
  // With no approvers needed, the rotation commits inside the same transaction, so it never stays
  // pending.
  if (required == 0) commit_rotation(db, id, context.now);
  transaction.commit();
  return {{"committed", required == 0}, {"requiredApprovals", required}};
}

// initiator_id is read with optional_text. When it is empty, comparing it with a user id is never
// equal, so no caller counts as its initiator.
struct PendingRotation {
  std::string id;
  std::optional<std::string> initiator_id;
  std::int64_t required_approvals;
};

// The lookup is scoped to the project, so a rotation id from another project gives NotFound.
// effective_status derives the status from the stored status, expires_at and now; any result other
// than "pending" is a Conflict naming that status.
PendingRotation require_pending(Database& db, const std::string& project_id, const std::string& rotation_id,
                                std::int64_t now) {
  auto row = db.query(
      "SELECT status, initiator_id, required_approvals, expires_at FROM rotations WHERE id = ? AND project_id = ?",
      rotation_id, project_id);
  if (!row.step()) throw ApiError(Failure::NotFound, "Rotation not found");
  std::string status = effective_status(row.text(0), row.integer(3), now);
  if (status != "pending") throw ApiError(Failure::Conflict, "The rotation is " + status);
  return {rotation_id, row.optional_text(1), row.integer(2)};
}

// Voters are the organization's owners and admins other than the initiator, once each.
PendingRotation require_voter(RequestContext& context) {
  // Checks run in a fixed order: project access, rotation still pending, manager rights, not the
  // initiator, and not voted yet. Callers run this inside their transaction, so the duplicate-vote
  // check and the vote insert share it.
  Database& db = context.db;
  const std::string project_id = context.capture("project");
  ProjectAccess access = require_project(db, project_id, context.user_id);
  PendingRotation rotation = require_pending(db, project_id, context.capture("rotation"), context.now);
  if (!can_manage(access))
    throw ApiError(Failure::Forbidden, "Only organization owners and admins may vote on a rotation");
  if (rotation.initiator_id == context.user_id)
    throw ApiError(Failure::Forbidden, "You cannot vote on your own rotation");
  if (db.query("SELECT 1 FROM rotation_votes WHERE rotation_id = ? AND user_id = ?", rotation.id, context.user_id)
          .step())
    throw ApiError(Failure::Conflict, "You have already voted on this rotation");
  return rotation;
}

// verified records whether the voter reported checking decryption; reject always passes false, and
// approve passes no comment.
void record_vote(RequestContext& context, const std::string& rotation_id, bool approved, bool verified,
                 const std::optional<std::string>& comment) {
  context.db.run(
      "INSERT INTO rotation_votes (id, rotation_id, user_id, approved, verified_decryption, comment, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
      new_id(), rotation_id, context.user_id, approved, verified, comment, context.now);
}

json approve(RequestContext& context) {
  // The body is read before the transaction opens. verifiedDecryption defaults to false.
  bool verified = optional_bool(context.body(), "verifiedDecryption").value_or(false);
  Transaction transaction(context.db);
  PendingRotation rotation = require_voter(context);
  record_vote(context, rotation.id, true, verified, std::nullopt);
  // The rotation commits once the approval count reaches the requirement. With 2 required, the
  // first approval gives 1 and nothing happens; the second gives 2 ≥ 2, which commits.
  bool committed = approval_count(context.db, rotation.id) >= rotation.required_approvals;
  if (committed) commit_rotation(context.db, rotation.id, context.now);
  transaction.commit();
  return {{"committed", committed}};
}

json reject(RequestContext& context) {
  // A rejection without a comment may come with no body at all.
  auto comment = context.request.body.empty() ? std::nullopt : optional_text(context.body(), "comment");
  Transaction transaction(context.db);
  PendingRotation rotation = require_voter(context);
  record_vote(context, rotation.id, false, false, comment);
  // A single rejection ends the rotation by setting its status to rejected.
  context.db.run("UPDATE rotations SET status = 'rejected' WHERE id = ?", rotation.id);
  transaction.commit();
  return json::object();
}

json cancel(RequestContext& context) {
  Database& db = context.db;
  const std::string project_id = context.capture("project");
  ProjectAccess access = require_project(db, project_id, context.user_id);
  Transaction transaction(db);
  PendingRotation rotation = require_pending(db, project_id, context.capture("rotation"), context.now);
  // Unlike voting, the initiator may act here. Otherwise the caller's role must pass
  // is_admin_role.
  if (rotation.initiator_id != context.user_id && !is_admin_role(access.role))
    throw ApiError(Failure::Forbidden, "Only the initiator or an organization owner or admin may cancel a rotation");
  db.run("UPDATE rotations SET status = 'cancelled' WHERE id = ?", rotation.id);
  transaction.commit();
  return json::object();
}

json awaiting_my_vote(RequestContext& context) {
  Database& db = context.db;
  json list = json::array();
  // Lists the rotations the caller may still vote on, across every organization: pending and not
  // expired by now, in an organization where the caller is owner or admin, not initiated by the
  // caller, and not yet voted on. IS NOT ?1 keeps rotations whose initiator_id is NULL, which <>
  // would drop. The LEFT JOIN keeps rotations whose initiator has no users row, and those show as
  // "Unknown".
  for (auto rows =
           db.query("SELECT r.id, r.project_id, p.name, u.name, r.expires_at FROM rotations r "
                    "JOIN projects p ON p.id = r.project_id "
                    "JOIN organization_members om ON om.organization_id = p.organization_id AND om.user_id = ?1 "
                    "LEFT JOIN users u ON u.id = r.initiator_id "
                    "WHERE r.status = 'pending' AND r.expires_at > ?2 AND om.role IN ('owner', 'admin') "
                    "AND r.initiator_id IS NOT ?1 "
                    "AND NOT EXISTS (SELECT 1 FROM rotation_votes v WHERE v.rotation_id = r.id AND v.user_id = ?1) "
                    "ORDER BY r.created_at",
                    context.user_id, context.now);
       rows.step();)
    list.push_back({{"id", rows.text(0)},
                    {"projectId", rows.text(1)},
                    {"project", {{"name", rows.text(2)}}},
                    {"initiator", {{"name", rows.is_null(3) ? std::string("Unknown") : rows.text(3)}}},
                    {"expiresAt", iso_time(rows.integer(4))}});
  return {{"pendingRotations", std::move(list)}};
}

}  // namespace

// rotation_state, initiate, approve, reject and cancel read {project}; approve, reject and cancel
// also read {rotation}. /pending-rotations is not scoped to a project.
void add_rotation_routes(Api& api) {
  api.get("/projects/{project}/rotation", rotation_state);
  api.post("/projects/{project}/rotation", initiate);
  api.post("/projects/{project}/rotation/{rotation}/approve", approve);
  api.post("/projects/{project}/rotation/{rotation}/reject", reject);
  api.del("/projects/{project}/rotation/{rotation}", cancel);
  api.get("/pending-rotations", awaiting_my_vote);
}

}  // namespace kovra::service
