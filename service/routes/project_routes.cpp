// Projects: creating, reading, renaming and deleting them, and team access.
#include "access/rules.hpp"
#include "auth/tokens.hpp"
#include "clock.hpp"
#include "http/api_error.hpp"
#include "routes/routes.hpp"
#include "store/config_items.hpp"
#include "store/key_version.hpp"
#include "store/rotations.hpp"

namespace kovra::service {
namespace {

// Lists each project the caller can see: every project of an organization where the caller is
// owner or admin, plus projects that a team the caller belongs to has been granted through
// project_teams. ?1 is bound once and reused three times. Because organization_members is an inner
// join, a caller must belong to the organization to see any of its projects, even through a team.
// Rows are sorted by organization name, then project name, with id breaking ties.
json project_list(RequestContext& context) {
  json list = json::array();
  auto rows = context.db.query(
      "SELECT p.id, p.name, p.organization_id, o.name, t.name, p.updated_at, p.config_checksum FROM projects p "
      "JOIN organizations o ON o.id = p.organization_id JOIN teams t ON t.id = p.team_id "
      "JOIN organization_members om ON om.organization_id = p.organization_id AND om.user_id = ?1 "
      "WHERE om.role IN ('owner', 'admin') OR EXISTS (SELECT 1 FROM project_teams pt JOIN team_members tm ON "
      "tm.team_id = pt.team_id WHERE pt.project_id = p.id AND tm.user_id = ?1) ORDER BY o.name, p.name, p.id",
      context.user_id);
  // The teamName sent is the name of the project's own team_id, not of the team that granted the
  // caller access; updated_at is stored as an integer and turned into text by iso_time.
  while (rows.step())
    list.push_back({{"id", rows.text(0)},
                    {"name", rows.text(1)},
                    {"organizationId", rows.text(2)},
                    {"organizationName", rows.text(3)},
                    {"teamName", rows.text(4)},
                    {"updatedAt", iso_time(rows.integer(5))},
                    {"configChecksum", rows.text(6)}});
  return list;
}

json project_detail(RequestContext& context) {
  Database& db = context.db;
  const std::string project_id = context.capture("project");
  // Access is checked before anything is read. The returned ProjectAccess supplies the
  // organization id, and possibly a member team id, for the steps below.
  ProjectAccess access = require_project(db, project_id, context.user_id);
  auto row = db.query("SELECT name, team_id, config_checksum, key_version FROM projects WHERE id = ?", project_id);
  row.step();
  // When the access carries a member team id, that team's key material is returned; when it is
  // empty, the project's own team_id column is used instead.
  const std::string team_id = access.member_team_id.empty() ? row.text(1) : access.member_team_id;
  json project{{"id", project_id},
               {"name", row.text(0)},
               {"organizationId", access.organization_id},
               {"teamId", team_id},
               {"configChecksum", row.text(2)},
               {"keyVersion", row.integer(3)},
               {"canEdit", can_manage(access)}};
  // Fetches the chosen team's name and its encrypted copy of the project key. If that team has no
  // project_teams row for this project, both fields are left out of the answer rather than sent
  // empty.
  auto team = db.query(
      "SELECT t.name, pt.encrypted_project_key FROM teams t JOIN project_teams pt ON pt.team_id = t.id "
      "WHERE t.id = ? AND pt.project_id = ?",
      team_id, project_id);
  if (team.step()) {
    project["teamName"] = team.text(0);
    project["encryptedProjectKey"] = team.text(1);
  }
  // Fetches the caller's own sealed copy of that team's key. It is absent when the caller is not a
  // member of the team, and encryptedTeamKey is then omitted.
  auto sealed = db.query("SELECT encrypted_team_key FROM team_members WHERE team_id = ? AND user_id = ?", team_id,
                         context.user_id);
  if (sealed.step()) project["encryptedTeamKey"] = sealed.text(0);
  return project;
}

// Every body field is validated before any access check, so a malformed body fails before the
// membership lookup.
json create_project(RequestContext& context) {
  Database& db = context.db;
  const json& body = context.body();
  std::string name = required_nonblank(body, "name");
  std::string organization_id = required_text(body, "organizationId");
  std::string team_id = required_text(body, "teamId");
  std::string encrypted_key = required_nonblank(body, "encryptedKey");
  // require_member confirms the caller belongs to the organization and returns their role, which
  // is_admin_role uses below to let owners and admins skip the team-membership check.
  std::string role = require_member(db, organization_id, context.user_id);
  // The team must belong to the named organization, so a project cannot be filed under another
  // organization's team.
  if (!db.query("SELECT 1 FROM teams WHERE id = ? AND organization_id = ?", team_id, organization_id).step())
    throw ApiError(Failure::NotFound, "Team not found in this organization");
  if (!is_admin_role(role) &&
      !db.query("SELECT 1 FROM team_members WHERE team_id = ? AND user_id = ?", team_id, context.user_id).step())
    throw ApiError(Failure::Forbidden, "Only members of the team or organization admins may create its projects");
  std::string id = new_id();
  // The project row and its first project_teams row are written in one transaction, and the
  // creating team's encrypted key goes in with the project. If either insert throws, the commit is
  // never reached.
  Transaction transaction(db);
  db.run(
      "INSERT INTO projects (id, organization_id, team_id, name, config_checksum, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      id, organization_id, team_id, name, empty_config_checksum(), context.now, context.now);
  db.run("INSERT INTO project_teams (project_id, team_id, encrypted_project_key) VALUES (?, ?, ?)", id, team_id,
         encrypted_key);
  transaction.commit();
  return {{"id", id}, {"name", name}, {"organizationId", organization_id}, {"teamId", team_id}};
}

// Returns one team's members in the order they were added, with name as the tie-breaker.
// project_teams calls it once for each team that has access.
json team_users(Database& db, const std::string& team_id) {
  json users = json::array();
  for (auto rows =
           db.query("SELECT u.id, u.name, u.email, tm.role FROM team_members tm JOIN users u ON u.id = tm.user_id "
                    "WHERE tm.team_id = ? ORDER BY tm.added_at, u.name",
                    team_id);
       rows.step();)
    users.push_back({{"id", rows.text(0)}, {"name", rows.text(1)}, {"email", rows.text(2)}, {"role", rows.text(3)}});
  return users;
}

// Splits the organization's teams into those already granted this project, each with its member
// list, and those still available to add. The organization's owners and admins are listed
// separately. Only require_project is checked, not manager rights.
json project_teams(RequestContext& context) {
  Database& db = context.db;
  const std::string project_id = context.capture("project");
  ProjectAccess access = require_project(db, project_id, context.user_id);
  json teams = json::array();
  json available = json::array();
  // One row per team of the organization. Column 2 counts its members, and column 3 is true when a
  // project_teams row links the team to this project. The placeholders bind project_id first,
  // matching their order in the SQL.
  auto rows = db.query(
      "SELECT t.id, t.name, (SELECT COUNT(*) FROM team_members tm WHERE tm.team_id = t.id), "
      "EXISTS (SELECT 1 FROM project_teams pt WHERE pt.team_id = t.id AND pt.project_id = ?) "
      "FROM teams t WHERE t.organization_id = ? ORDER BY t.created_at, t.name",
      project_id, access.organization_id);
  while (rows.step()) {
    json team{{"id", rows.text(0)}, {"name", rows.text(1)}, {"memberCount", rows.integer(2)}};
    if (rows.boolean(3)) {
      // Runs an extra query for each granted team; available teams carry only the count.
      team["users"] = team_users(db, rows.text(0));
      teams.push_back(std::move(team));
    } else {
      available.push_back(std::move(team));
    }
  }
  json admins = json::array();
  for (auto admin = db.query(
           "SELECT u.id, u.name, u.email, om.role FROM organization_members om JOIN users u ON u.id = om.user_id "
           "WHERE om.organization_id = ? AND om.role IN ('owner', 'admin') ORDER BY u.name",
           access.organization_id);
       admin.step();)
    admins.push_back(
        {{"id", admin.text(0)}, {"name", admin.text(1)}, {"email", admin.text(2)}, {"role", admin.text(3)}});
  return {
      {"teams", std::move(teams)}, {"organizationAdmins", std::move(admins)}, {"availableTeams", std::move(available)}};
}

// Grants another team of the same organization access by storing that team's encrypted copy of the
// project key. This needs manager rights.
json add_team_to_project(RequestContext& context) {
  Database& db = context.db;
  const std::string project_id = context.capture("project");
  const json& body = context.body();
  std::string team_id = required_text(body, "teamId");
  std::string encrypted_key = required_nonblank(body, "encryptedProjectKey");
  // named_key_version reads the key version the client names in the body. It is checked by
  // require_current_key_version inside the transaction, so the check and the insert see the same
  // project state.
  const auto key_version = named_key_version(body);
  ProjectAccess access = require_project_manager(db, project_id, context.user_id);
  if (!db.query("SELECT 1 FROM teams WHERE id = ? AND organization_id = ?", team_id, access.organization_id).step())
    throw ApiError(Failure::NotFound, "Team not found in this organization");
  // A duplicate grant is reported as a Conflict before any write.
  if (db.query("SELECT 1 FROM project_teams WHERE project_id = ? AND team_id = ?", project_id, team_id).step())
    throw ApiError(Failure::Conflict, "The team already has access to this project");
  Transaction transaction(db);
  require_current_key_version(db, project_id, key_version);
  db.run("INSERT INTO project_teams (project_id, team_id, encrypted_project_key) VALUES (?, ?, ?)", project_id, team_id,
         encrypted_key);
  // The stale mark and the new grant are in the same transaction, so they commit or fail together.
  mark_rotation_stale(db, project_id, context.now);
  transaction.commit();
  return json::object();
}

json rename_project(RequestContext& context) {
  const std::string project_id = context.capture("project");
  std::string name = required_nonblank(context.body(), "name");
  // Manager rights are required. The new name must be non-blank, and updated_at is set to the
  // request time.
  require_project_manager(context.db, project_id, context.user_id);
  context.db.run("UPDATE projects SET name = ?, updated_at = ? WHERE id = ?", name, context.now, project_id);
  return json::object();
}

json delete_project(RequestContext& context) {
  const std::string project_id = context.capture("project");
  require_project_manager(context.db, project_id, context.user_id);
  // This handler deletes only the projects row, after the manager check.
  context.db.run("DELETE FROM projects WHERE id = ?", project_id);
  return json::object();
}

}  // namespace

// {project} is the capture name that the handlers read with context.capture("project"). PUT
// renames a project and DELETE removes it.
void add_project_routes(Api& api) {
  api.get("/projects", project_list);
  api.get("/projects/{project}", project_detail);
  api.post("/projects", create_project);
  api.put("/projects/{project}", rename_project);
  api.del("/projects/{project}", delete_project);
  api.get("/projects/{project}/teams", project_teams);
  api.post("/projects/{project}/teams", add_team_to_project);
}

}  // namespace kovra::service
