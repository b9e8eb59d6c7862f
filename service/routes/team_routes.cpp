// Teams: creating them, their members and the user's own team keys.
#include "access/rules.hpp"
#include "auth/tokens.hpp"
#include "http/api_error.hpp"
#include "routes/routes.hpp"

namespace kovra::service {
namespace {

// Lists every team of the organization named by the `organizationId` query parameter, after
// checking that the caller belongs to that organization. Each team comes with its project and
// member counts, its members by name, and the caller's own sealed team key.
json team_list(RequestContext& context) {
  Database& db = context.db;
  const std::string organization_id = context.request.get_param_value("organizationId");
  if (organization_id.empty()) throw ApiError(Failure::BadRequest, "Missing query parameter 'organizationId'");
  require_member(db, organization_id, context.user_id);
  json teams = json::array();
  // The values bind in the order the `?` marks appear. The user id comes first because the
  // caller-key subselect sits before the WHERE clause. That subselect yields null when the caller
  // is not on the team.
  auto rows = db.query(
      "SELECT t.id, t.name, t.encrypted_key, (SELECT COUNT(*) FROM project_teams pt WHERE pt.team_id = t.id), "
      "(SELECT COUNT(*) FROM team_members tm WHERE tm.team_id = t.id), "
      "(SELECT encrypted_team_key FROM team_members tm WHERE tm.team_id = t.id AND tm.user_id = ?) "
      "FROM teams t WHERE t.organization_id = ? ORDER BY t.created_at, t.name",
      context.user_id, organization_id);
  // One prepared statement serves every team. It is bound to the current team id, stepped through,
  // then reset, rather than being prepared again on each row.
  auto members = db.prepare(
      "SELECT u.id, u.name FROM team_members tm JOIN users u ON u.id = tm.user_id WHERE tm.team_id = ? "
      "ORDER BY tm.added_at, u.name");
  while (rows.step()) {
    json users = json::array();
    members.bind_all(rows.text(0));
    while (members.step()) users.push_back({{"id", members.text(0)}, {"name", members.text(1)}});
    // Reset before the next team's bind_all, so the statement can be bound and stepped again.
    members.reset();
    json team{{"id", rows.text(0)},
              {"name", rows.text(1)},
              {"encryptedKey", rows.text(2)},
              {"projectCount", rows.integer(3)},
              {"memberCount", rows.integer(4)},
              {"users", std::move(users)}};
    // Column 5 is null for teams the caller is not on, so the optional value handed over is empty
    // in that case.
    put_optional(team, "userEncryptedKey", rows.optional_text(5));
    teams.push_back(std::move(team));
  }
  return teams;
}

// All four fields are read before any access check, so a malformed body is refused as a bad
// request whatever the caller's role.
json create_team(RequestContext& context) {
  const json& body = context.body();
  std::string name = required_nonblank(body, "name");
  std::string organization_id = required_text(body, "organizationId");
  std::string encrypted_key = required_nonblank(body, "encryptedKey");
  std::string user_key = required_nonblank(body, "userEncryptedKey");
  // Making a team key needs the organization key, which only owners and admins hold.
  require_admin(context.db, organization_id, context.user_id);
  std::string id = new_id();
  // Both inserts sit inside one transaction that is committed only after the creator's membership
  // row is written. The creator joins as 'admin' holding their own sealed copy of the team key.
  Transaction transaction(context.db);
  context.db.run("INSERT INTO teams (id, organization_id, name, encrypted_key, created_at) VALUES (?, ?, ?, ?, ?)", id,
                 organization_id, name, encrypted_key, context.now);
  context.db.run(
      "INSERT INTO team_members (team_id, user_id, role, encrypted_team_key, added_at) "
      "VALUES (?, ?, 'admin', ?, ?)",
      id, context.user_id, user_key, context.now);
  transaction.commit();
  return {{"id", id}, {"name", name}, {"organizationId", organization_id}};
}

// Changing a team's members is for the organization's owners and admins.
TeamAccess require_team_admin(RequestContext& context) {
  // Resolves the `{team}` path capture against the caller. The role checked is the one returned in
  // the TeamAccess.
  TeamAccess team = require_team(context.db, context.capture("team"), context.user_id);
  if (!is_admin_role(team.role))
    throw ApiError(Failure::Forbidden, "Only organization owners and admins may change team members");
  return team;
}

void require_team_member(Database& db, const std::string& team_id, const std::string& user_id) {
  // An absent membership row is reported as NotFound, not as Forbidden.
  if (!db.query("SELECT 1 FROM team_members WHERE team_id = ? AND user_id = ?", team_id, user_id).step())
    throw ApiError(Failure::NotFound, "The user is not a member of this team");
}

json add_member(RequestContext& context) {
  const std::string team_id = context.capture("team");
  const json& body = context.body();
  std::string user_id = required_text(body, "userId");
  std::string sealed = required_nonblank(body, "encryptedTeamKey");
  std::string role = required_role(body, "role");
  // The admin check runs only after the body has been parsed, matching the order used in
  // create_team.
  TeamAccess team = require_team_admin(context);
  if (!organization_role(context.db, team.organization_id, user_id))
    throw ApiError(Failure::BadRequest, "The user is not a member of this organization");
  // Checked before the insert, so a repeated add yields Conflict with this message and no second
  // row.
  if (context.db.query("SELECT 1 FROM team_members WHERE team_id = ? AND user_id = ?", team_id, user_id).step())
    throw ApiError(Failure::Conflict, "The user is already a member of this team");
  context.db.run(
      "INSERT INTO team_members (team_id, user_id, role, encrypted_team_key, added_at) VALUES (?, ?, ?, ?, ?)", team_id,
      user_id, role, sealed, context.now);
  return json::object();
}

// Covers every team the caller belongs to, across all organizations, ordered by team creation
// time.
json my_teams(RequestContext& context) {
  json list = json::array();
  for (auto rows = context.db.query(
           "SELECT t.id, t.name, tm.encrypted_team_key FROM team_members tm JOIN teams t ON t.id = tm.team_id "
           "WHERE tm.user_id = ? ORDER BY t.created_at",
           context.user_id);
       rows.step();)
    list.push_back({{"teamId", rows.text(0)}, {"teamName", rows.text(1)}, {"encryptedTeamKey", rows.text(2)}});
  return list;
}

json team_members(RequestContext& context) {
  const std::string team_id = context.capture("team");
  // Used only as a gate; a caller it rejects never sees the member list.
  require_team(context.db, team_id, context.user_id);
  json list = json::array();
  for (auto rows = context.db.query(
           "SELECT u.id, u.name, u.email, tm.role FROM team_members tm JOIN users u ON u.id = tm.user_id "
           "WHERE tm.team_id = ? ORDER BY tm.added_at, u.name",
           team_id);
       rows.step();)
    list.push_back({{"userId", rows.text(0)}, {"name", rows.text(1)}, {"email", rows.text(2)}, {"role", rows.text(3)}});
  return list;
}

json change_member_role(RequestContext& context) {
  const std::string team_id = context.capture("team");
  const std::string user_id = context.capture("user");
  std::string role = required_role(context.body(), "role");
  // The admin check comes before the membership lookup, so a non-admin gets Forbidden whether or
  // not the target user is on the team.
  require_team_admin(context);
  require_team_member(context.db, team_id, user_id);
  context.db.run("UPDATE team_members SET role = ? WHERE team_id = ? AND user_id = ?", role, team_id, user_id);
  return json::object();
}

json remove_member(RequestContext& context) {
  const std::string team_id = context.capture("team");
  const std::string user_id = context.capture("user");
  require_team_admin(context);
  // Same order as change_member_role: admin check first, then the target must be a member, so the
  // DELETE always affects an existing row.
  require_team_member(context.db, team_id, user_id);
  context.db.run("DELETE FROM team_members WHERE team_id = ? AND user_id = ?", team_id, user_id);
  return json::object();
}

}  // namespace

// GET `/teams/my` lists the caller's own teams and keys. The `{team}` and `{user}` segments are
// what capture("team") and capture("user") read in the handlers above.
void add_team_routes(Api& api) {
  api.get("/teams", team_list);
  api.post("/teams", create_team);
  api.get("/teams/my", my_teams);
  api.get("/teams/{team}/members", team_members);
  api.post("/teams/{team}/members", add_member);
  api.put("/teams/{team}/members/{user}", change_member_role);
  api.del("/teams/{team}/members/{user}", remove_member);
}

}  // namespace kovra::service
