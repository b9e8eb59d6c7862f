// The signed-in user: their record, their public key and the master key rotation.
#include <map>
#include <optional>
#include <set>

#include "http/api_error.hpp"
#include "routes/routes.hpp"
#include "store/records.hpp"

namespace kovra::service {
namespace {

json rotate_master_key(RequestContext& context) {
  Database& db = context.db;
  const json& body = context.body();
  std::string new_public_key = required_key_text(body, "newPublicKey");
  const json& identity_keys = required_object(body, "identityKeys");
  const json& team_keys = required_object(body, "teamKeys");
  const json& organization_keys = optional_array(body, "organizationKeys");

  std::set<std::string> devices;
  for (auto rows = db.query("SELECT id FROM devices WHERE user_id = ?", context.user_id); rows.step();)
    devices.insert(rows.text(0));
  std::set<std::string> teams;
  for (auto rows = db.query("SELECT team_id FROM team_members WHERE user_id = ?", context.user_id); rows.step();)
    teams.insert(rows.text(0));

  for (const auto& [device_id, sealed] : identity_keys.items()) {
    if (!devices.count(device_id)) throw ApiError(Failure::BadRequest, "Unknown device " + device_id);
    if (!sealed.is_string() || sealed.get<std::string>().empty())
      throw ApiError(Failure::BadRequest, "identityKeys values must be sealed keys");
  }
  for (const auto& [team_id, sealed] : team_keys.items()) {
    if (!teams.count(team_id)) throw ApiError(Failure::BadRequest, "You are not a member of team " + team_id);
    if (!sealed.is_string() || sealed.get<std::string>().empty())
      throw ApiError(Failure::BadRequest, "teamKeys values must be sealed keys");
  }
  // A team left out would keep a key sealed to the old identity, which nothing can open.
  for (const std::string& team_id : teams)
    if (!team_keys.contains(team_id))
      throw ApiError(Failure::Conflict, "teamKeys must cover every team you belong to; missing " + team_id);

  // Organization keys are sealed to the master public key too: a rotation that left one out would lock its
  // owners and admins out of that organization for good.
  std::set<std::string> key_holdings;
  for (auto rows = db.query("SELECT organization_id FROM organization_members WHERE user_id = ? AND "
                            "encrypted_organization_key IS NOT NULL AND encrypted_organization_key != ''",
                            context.user_id);
       rows.step();)
    key_holdings.insert(rows.text(0));
  std::map<std::string, std::string> resealed;
  for (const json& entry : organization_keys) {
    if (!entry.is_object()) throw ApiError(Failure::BadRequest, "organizationKeys entries must be objects");
    std::string organization_id = required_text(entry, "organizationId");
    std::string sealed = required_nonblank(entry, "encryptedOrganizationKey");
    if (!resealed.emplace(organization_id, sealed).second)
      throw ApiError(Failure::BadRequest, "organizationKeys names organization " + organization_id + " twice");
    if (!key_holdings.count(organization_id))
      throw ApiError(Failure::Conflict, "You hold no organization key for organization " + organization_id);
  }
  for (const std::string& organization_id : key_holdings)
    if (!resealed.count(organization_id))
      throw ApiError(Failure::Conflict,
                     "organizationKeys must cover every organization key you hold; missing " + organization_id);

  Transaction transaction(db);
  db.run("UPDATE users SET public_key = ?, master_key_version = master_key_version + 1 WHERE id = ?", new_public_key,
         context.user_id);
  // Devices left out hold the old identity; they go back to waiting for approval.
  db.run("UPDATE devices SET encrypted_master_key = NULL WHERE user_id = ?", context.user_id);
  for (const auto& [device_id, sealed] : identity_keys.items())
    db.run("UPDATE devices SET encrypted_master_key = ? WHERE id = ?", sealed.get<std::string>(), device_id);
  for (const auto& [team_id, sealed] : team_keys.items())
    db.run("UPDATE team_members SET encrypted_team_key = ? WHERE team_id = ? AND user_id = ?",
           sealed.get<std::string>(), team_id, context.user_id);
  for (const auto& [organization_id, sealed] : resealed)
    db.run("UPDATE organization_members SET encrypted_organization_key = ? WHERE organization_id = ? AND user_id = ?",
           sealed, organization_id, context.user_id);
  transaction.commit();
  return {{"publicKey", new_public_key}, {"masterKeyVersion", master_key_version(db, context.user_id)}};
}

// Every device of the old identity holds keys only it opens, so a new identity replaces the published one
// only after those devices are gone; master key rotation, which re-seals them, has its own route.
json put_public_key(RequestContext& context) {
  Database& db = context.db;
  std::string public_key = required_key_text(context.body(), "publicKey");
  Transaction transaction(db);
  auto published = db.query("SELECT public_key FROM users WHERE id = ?", context.user_id);
  published.step();
  std::optional<std::string> current = published.optional_text(0);
  if (current && *current != public_key) {
    bool has_devices = db.query("SELECT 1 FROM devices WHERE user_id = ?", context.user_id).step();
    bool was_reset = db.query("SELECT 1 FROM identity_resets WHERE user_id = ?", context.user_id).step();
    if (has_devices && !was_reset)
      throw ApiError(Failure::Conflict, "The account has devices of its current identity; reset the identity first");
  }
  db.run("UPDATE users SET public_key = ? WHERE id = ?", public_key, context.user_id);
  db.run("DELETE FROM identity_resets WHERE user_id = ?", context.user_id);
  transaction.commit();
  return json{{"publicKey", public_key}};
}

json current_user(RequestContext& context) {
  json user = user_record(context.db, context.user_id);
  context.response.set_header("X-Master-Key-Version", std::to_string(user["masterKeyVersion"].get<std::int64_t>()));
  return user;
}

}  // namespace

void add_me_routes(Api& api) {
  api.get("/me", current_user);
  api.put("/me/public-key", put_public_key);
  api.post("/me/rotate-master-key", rotate_master_key);
}

}  // namespace kovra::service
