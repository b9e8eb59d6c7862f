// A project's Secret Manager configurations.
#include "access/rules.hpp"
#include "auth/tokens.hpp"
#include "clock.hpp"
#include "http/api_error.hpp"
#include "routes/routes.hpp"
#include "store/key_version.hpp"
#include "store/records.hpp"
#include "store/rotations.hpp"

namespace kovra::service {
namespace {

// Confirms that the configuration belongs to this project. The update and delete below then filter
// only by id and rely on this check.
void require_config(Database& db, const std::string& project_id, const std::string& config_id) {
  if (!db.query("SELECT 1 FROM secret_manager_configs WHERE id = ? AND project_id = ?", config_id, project_id).step())
    throw ApiError(Failure::NotFound, "Secret Manager configuration not found");
}

}  // namespace

void add_secret_manager_routes(Api& api) {
  // Needs only require_project. Rows are ordered by created_at, then rowid, so configurations
  // created at the same instant keep their insertion order.
  api.get("/projects/{project}/secret-managers", [](RequestContext& context) {
    const std::string project_id = context.capture("project");
    require_project(context.db, project_id, context.user_id);
    json configs = json::array();
    for (auto rows = context.db.query(
             "SELECT id, name, encrypted_key, created_at, created_by FROM secret_manager_configs WHERE project_id = ? "
             "ORDER BY created_at, rowid",
             project_id);
         rows.step();) {
      json config{{"id", rows.text(0)},
                  {"name", rows.text(1)},
                  {"encryptedKey", rows.text(2)},
                  {"createdAt", iso_time(rows.integer(3))}};
      // person resolves the creator id; createdBy is omitted when the id is null or person returns
      // nothing.
      if (auto creator = person(context.db, rows.optional_text(4))) config["createdBy"] = *creator;
      configs.push_back(std::move(config));
    }
    return configs;
  });

  // Adding a configuration needs only require_project, not manager rights. The key version is
  // checked inside the transaction, and the insert and the stale mark commit together.
  api.post("/projects/{project}/secret-managers", [](RequestContext& context) {
    const std::string project_id = context.capture("project");
    std::string name = required_nonblank(context.body(), "name");
    std::string encrypted_key = required_nonblank(context.body(), "encryptedKey");
    const auto key_version = named_key_version(context.body());
    require_project(context.db, project_id, context.user_id);
    std::string id = new_id();
    Transaction transaction(context.db);
    require_current_key_version(context.db, project_id, key_version);
    context.db.run(
        "INSERT INTO secret_manager_configs (id, project_id, name, encrypted_key, created_by, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        id, project_id, name, encrypted_key, context.user_id, context.now);
    mark_rotation_stale(context.db, project_id, context.now);
    transaction.commit();
    return json{{"id", id}, {"name", name}};
  });

  // The name and the encrypted key are replaced together. As with creation, the named key version
  // must pass require_current_key_version inside the transaction.
  api.put("/projects/{project}/secret-managers/{secret_manager}", [](RequestContext& context) {
    const std::string project_id = context.capture("project");
    const std::string config_id = context.capture("secret_manager");
    std::string name = required_nonblank(context.body(), "name");
    std::string encrypted_key = required_nonblank(context.body(), "encryptedKey");
    require_project(context.db, project_id, context.user_id);
    const auto key_version = named_key_version(context.body());
    require_config(context.db, project_id, config_id);
    Transaction transaction(context.db);
    require_current_key_version(context.db, project_id, key_version);
    context.db.run("UPDATE secret_manager_configs SET name = ?, encrypted_key = ? WHERE id = ?", name, encrypted_key,
                   config_id);
    mark_rotation_stale(context.db, project_id, context.now);
    transaction.commit();
    return json::object();
  });

  // Deletion encrypts nothing, so no key version is checked. The row removal and the stale mark
  // still commit together.
  api.del("/projects/{project}/secret-managers/{secret_manager}", [](RequestContext& context) {
    const std::string project_id = context.capture("project");
    const std::string config_id = context.capture("secret_manager");
    require_project(context.db, project_id, context.user_id);
    require_config(context.db, project_id, config_id);
    Transaction transaction(context.db);
    context.db.run("DELETE FROM secret_manager_configs WHERE id = ?", config_id);
    mark_rotation_stale(context.db, project_id, context.now);
    transaction.commit();
    return json::object();
  });
}

}  // namespace kovra::service
