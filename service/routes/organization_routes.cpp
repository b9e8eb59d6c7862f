// Organizations: their members and the rules of role changes, user search.
#include "access/rules.hpp"
#include "auth/tokens.hpp"
#include "clock.hpp"
#include "http/api_error.hpp"
#include "routes/routes.hpp"

namespace kovra::service {
namespace {

// Name of the team created alongside every new organization.
constexpr const char* kGeneralTeamName = "General";

// Lists only organizations the caller belongs to, with the caller's own role. projectCount and
// memberCount come from subqueries run for each row.
json organization_list(RequestContext& context) {
  json list = json::array();
  for (auto rows = context.db.query(
           "SELECT o.id, o.name, om.role, (SELECT COUNT(*) FROM projects p WHERE p.organization_id = o.id), "
           "(SELECT COUNT(*) FROM organization_members m WHERE m.organization_id = o.id) "
           "FROM organizations o JOIN organization_members om ON om.organization_id = o.id AND om.user_id = ? "
           "ORDER BY o.name, o.id",
           context.user_id);
       rows.step();)
    list.push_back({{"id", rows.text(0)},
                    {"name", rows.text(1)},
                    {"role", rows.text(2)},
                    {"projectCount", rows.integer(3)},
                    {"memberCount", rows.integer(4)}});
  return list;
}

json organization_detail(RequestContext& context) {
  Database& db = context.db;
  const std::string organization_id = context.capture("organization");
  // require_member returns the caller's role and throws when the caller is not a member, so the
  // join below finds the caller's row.
  std::string role = require_member(db, organization_id, context.user_id);
  auto row = db.query(
      "SELECT o.name, o.created_at, om.encrypted_organization_key FROM organizations o JOIN "
      "organization_members om ON om.organization_id = o.id WHERE o.id = ? AND om.user_id = ?",
      organization_id, context.user_id);
  row.step();
  json answer{
      {"organization", {{"id", organization_id}, {"name", row.text(0)}, {"createdAt", iso_time(row.integer(1))}}},
      {"role", role}};
  // The organization key is left out of the answer when the caller's membership holds none.
  put_optional(answer, "encryptedOrganizationKey", row.optional_text(2));
  return answer;
}

json create_organization(RequestContext& context) {
  Database& db = context.db;
  const json& body = context.body();
  std::string name = required_nonblank(body, "name");
  std::string organization_key = required_nonblank(body, "encryptedOrganizationKey");
  std::string team_key = required_nonblank(body, "generalTeamEncryptedKey");
  std::string user_team_key = required_nonblank(body, "generalTeamUserEncryptedKey");
  std::string id = new_id();
  std::string team_id = new_id();
  // One transaction creates the organization, the caller's owner membership with its sealed key,
  // the General team, and the caller's admin seat in it, so a failure leaves none of them.
  Transaction transaction(db);
  db.run("INSERT INTO organizations (id, name, created_at) VALUES (?, ?, ?)", id, name, context.now);
  db.run(
      "INSERT INTO organization_members (organization_id, user_id, role, encrypted_organization_key) "
      "VALUES (?, ?, 'owner', ?)",
      id, context.user_id, organization_key);
  db.run("INSERT INTO teams (id, organization_id, name, encrypted_key, created_at) VALUES (?, ?, ?, ?, ?)", team_id, id,
         kGeneralTeamName, team_key, context.now);
  db.run("INSERT INTO team_members (team_id, user_id, role, encrypted_team_key, added_at) VALUES (?, ?, 'admin', ?, ?)",
         team_id, context.user_id, user_team_key, context.now);
  transaction.commit();
  // The counts are fixed: a new organization has no projects and the caller as its only member.
  return {{"id", id}, {"name", name}, {"role", "owner"}, {"projectCount", 0}, {"memberCount", 1}};
}

json rename_organization(RequestContext& context) {
  const std::string organization_id = context.capture("organization");
  // The name is validated before the admin check, so a blank name fails with BadRequest even for a
  // non-admin.
  std::string name = required_nonblank(context.body(), "name");
  require_admin(context.db, organization_id, context.user_id);
  context.db.run("UPDATE organizations SET name = ? WHERE id = ?", name, organization_id);
  return json::object();
}

json organization_users(RequestContext& context) {
  const std::string organization_id = context.capture("organization");
  require_member(context.db, organization_id, context.user_id);
  json list = json::array();
  for (auto rows = context.db.query(
           "SELECT u.id, u.name, u.email, om.role, u.public_key FROM organization_members om JOIN users u ON "
           "u.id = om.user_id WHERE om.organization_id = ? ORDER BY u.name, u.id",
           organization_id);
       rows.step();) {
    json user{{"id", rows.text(0)}, {"name", rows.text(1)}, {"email", rows.text(2)}, {"role", rows.text(3)}};
    // Members without a published key get no publicKey field.
    put_optional(user, "publicKey", rows.optional_text(4));
    list.push_back(std::move(user));
  }
  return list;
}

// The organization key goes with the owner and admin roles: it must come with a
// promotion, and a demotion takes it away.
std::optional<std::string> key_for_role(const json& body, const std::string& role, bool already_holds_key) {
  // Examples: a member promoted to admin without a key is refused. An admin moved to owner without
  // a key gets nullopt, which the update's COALESCE turns into keeping the key already held. For a
  // non-admin role, any key sent is ignored.
  auto key = optional_text(body, "encryptedOrganizationKey");
  if (!is_admin_role(role)) return std::nullopt;
  if (!already_holds_key && (!key || key->empty()))
    throw ApiError(Failure::BadRequest, "Owners and admins need 'encryptedOrganizationKey'");
  return key;
}

// Only owners grant the owner role or change an owner; nobody changes themselves.
void check_role_change(const std::string& caller_role, const std::string& caller_id, const std::string& target_id,
                       const std::optional<std::string>& target_role, const std::string& new_role) {
  // The self check comes first, so even an owner cannot change their own role. A target_role of
  // nullopt never equals owner.
  if (caller_id == target_id) throw ApiError(Failure::Forbidden, "You cannot change your own membership");
  if (caller_role != "owner" && (new_role == "owner" || target_role == "owner"))
    throw ApiError(Failure::Forbidden, "Only owners may grant or change the owner role");
}

json add_member(RequestContext& context) {
  Database& db = context.db;
  const std::string organization_id = context.capture("organization");
  const json& body = context.body();
  std::string user_id = required_text(body, "userId");
  std::string role = required_role(body, "role");
  std::string caller_role = require_admin(db, organization_id, context.user_id);
  // Checks run in order: the caller is an admin, the user exists (404), the user is not yet a
  // member (409), then the role rules, so each failure has its own status.
  if (!db.query("SELECT 1 FROM users WHERE id = ?", user_id).step())
    throw ApiError(Failure::NotFound, "User not found");
  if (organization_role(db, organization_id, user_id))
    throw ApiError(Failure::Conflict, "The user is already a member of this organization");
  check_role_change(caller_role, context.user_id, user_id, std::nullopt, role);
  // key_for_role is called with false, so adding an owner or admin always needs a non-empty key.
  db.run(
      "INSERT INTO organization_members (organization_id, user_id, role, encrypted_organization_key) "
      "VALUES (?, ?, ?, ?)",
      organization_id, user_id, role, key_for_role(body, role, false));
  return json::object();
}

json update_member(RequestContext& context) {
  Database& db = context.db;
  const std::string organization_id = context.capture("organization");
  const std::string user_id = context.capture("user");
  const json& body = context.body();
  std::string role = required_role(body, "role");
  std::string caller_role = require_admin(db, organization_id, context.user_id);
  auto current = organization_role(db, organization_id, user_id);
  // A missing membership gives 404 before the role rules run.
  if (!current) throw ApiError(Failure::NotFound, "The user is not a member of this organization");
  check_role_change(caller_role, context.user_id, user_id, current, role);
  // The target's current role decides whether the key may be left out: an existing owner or admin
  // keeps their key when none is sent.
  auto key = key_for_role(body, role, is_admin_role(*current));
  if (!is_admin_role(role)) {
    // A demotion to a non-admin role clears the stored organization key in the same statement that
    // changes the role.
    db.run(
        "UPDATE organization_members SET role = ?, encrypted_organization_key = NULL WHERE organization_id = ? "
        "AND user_id = ?",
        role, organization_id, user_id);
  } else {
    // COALESCE keeps the stored key when key is nullopt and replaces it when a new one is sent.
    db.run(
        "UPDATE organization_members SET role = ?, encrypted_organization_key = COALESCE(?, "
        "encrypted_organization_key) WHERE organization_id = ? AND user_id = ?",
        role, key, organization_id, user_id);
  }
  return json::object();
}

json remove_member(RequestContext& context) {
  Database& db = context.db;
  const std::string organization_id = context.capture("organization");
  const std::string user_id = context.capture("user");
  std::string caller_role = require_admin(db, organization_id, context.user_id);
  auto current = organization_role(db, organization_id, user_id);
  if (!current) throw ApiError(Failure::NotFound, "The user is not a member of this organization");
  if (context.user_id == user_id) throw ApiError(Failure::Forbidden, "You cannot remove yourself");
  // An admin may remove admins and members, but only an owner may remove an owner.
  if (*current == "owner" && caller_role != "owner")
    throw ApiError(Failure::Forbidden, "Only owners may remove an owner");
  Transaction transaction(db);
  // Seats in the organization's teams are deleted first, in the same transaction as the
  // membership, so no team seat outlives it.
  db.run("DELETE FROM team_members WHERE user_id = ? AND team_id IN (SELECT id FROM teams WHERE organization_id = ?)",
         user_id, organization_id);
  db.run("DELETE FROM organization_members WHERE organization_id = ? AND user_id = ?", organization_id, user_id);
  transaction.commit();
  return json::object();
}

json search_user(RequestContext& context) {
  const std::string email = context.request.get_param_value("email");
  if (email.empty()) throw ApiError(Failure::BadRequest, "Missing query parameter 'email'");
  // Matches the exact email with no organization check, and returns the user's id, name, email and
  // any published public key.
  auto row = context.db.query("SELECT id, name, email, public_key FROM users WHERE email = ?", email);
  if (!row.step()) throw ApiError(Failure::NotFound, "User not found");
  json user{{"id", row.text(0)}, {"name", row.text(1)}, {"email", row.text(2)}};
  put_optional(user, "publicKey", row.optional_text(3));
  return user;
}

}  // namespace

void add_organization_routes(Api& api) {
  api.get("/organizations", organization_list);
  api.get("/organizations/{organization}", organization_detail);
  api.post("/organizations", create_organization);
  api.put("/organizations/{organization}", rename_organization);
  api.get("/organizations/{organization}/users", organization_users);
  api.post("/organizations/{organization}/members", add_member);
  api.put("/organizations/{organization}/members/{user}", update_member);
  api.del("/organizations/{organization}/members/{user}", remove_member);
  api.get("/users/search", search_user);
}

}  // namespace kovra::service
