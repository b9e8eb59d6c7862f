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

void require_config(Database& db, const std::string& project_id, const std::string& config_id) {
  if (!db.query("SELECT 1 FROM secret_manager_configs WHERE id = ? AND project_id = ?", config_id, project_id).step())
    throw ApiError(Failure::NotFound, "Secret Manager configuration not found");
}

}  // namespace

void add_secret_manager_routes(Api& api) {
  const std::string list = std::string("/projects/") + kId + "/secret-managers";
  const std::string one = list + "/" + kId;

  api.get(list, [](RequestContext& context) {
    require_project(context.db, context.param(1), context.user_id);
    json configs = json::array();
    for (auto rows = context.db.query(
             "SELECT id, name, encrypted_key, created_at, created_by FROM secret_manager_configs WHERE project_id = ? "
             "ORDER BY created_at, rowid",
             context.param(1));
         rows.step();) {
      json config{{"id", rows.text(0)},
                  {"name", rows.text(1)},
                  {"encryptedKey", rows.text(2)},
                  {"createdAt", iso_time(rows.integer(3))}};
      if (auto creator = person(context.db, rows.optional_text(4))) config["createdBy"] = *creator;
      configs.push_back(std::move(config));
    }
    return configs;
  });

  api.post(list, [](RequestContext& context) {
    std::string name = required_nonblank(context.body(), "name");
    std::string encrypted_key = required_nonblank(context.body(), "encryptedKey");
    const auto key_version = named_key_version(context.body());
    require_project(context.db, context.param(1), context.user_id);
    std::string id = new_id();
    Transaction transaction(context.db);
    require_current_key_version(context.db, context.param(1), key_version);
    context.db.run(
        "INSERT INTO secret_manager_configs (id, project_id, name, encrypted_key, created_by, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        id, context.param(1), name, encrypted_key, context.user_id, context.now);
    mark_rotation_stale(context.db, context.param(1), context.now);
    transaction.commit();
    return json{{"id", id}, {"name", name}};
  });

  api.put(one, [](RequestContext& context) {
    std::string name = required_nonblank(context.body(), "name");
    std::string encrypted_key = required_nonblank(context.body(), "encryptedKey");
    require_project(context.db, context.param(1), context.user_id);
    const auto key_version = named_key_version(context.body());
    require_config(context.db, context.param(1), context.param(2));
    Transaction transaction(context.db);
    require_current_key_version(context.db, context.param(1), key_version);
    context.db.run("UPDATE secret_manager_configs SET name = ?, encrypted_key = ? WHERE id = ?", name, encrypted_key,
                   context.param(2));
    mark_rotation_stale(context.db, context.param(1), context.now);
    transaction.commit();
    return json::object();
  });

  api.del(one, [](RequestContext& context) {
    require_project(context.db, context.param(1), context.user_id);
    require_config(context.db, context.param(1), context.param(2));
    Transaction transaction(context.db);
    context.db.run("DELETE FROM secret_manager_configs WHERE id = ?", context.param(2));
    mark_rotation_stale(context.db, context.param(1), context.now);
    transaction.commit();
    return json::object();
  });
}

}  // namespace kovra::service
