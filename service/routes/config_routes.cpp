#include "access/rules.hpp"
#include "routes/routes.hpp"
#include "store/config_items.hpp"
#include "store/rotations.hpp"

namespace kovra::service {

void add_config_routes(Api& api) {
  const std::string config = std::string("/projects/") + kId + "/config";

  api.get(config, [](RequestContext& context) {
    require_project(context.db, context.param(1), context.user_id);
    return config_items(context.db, context.param(1));
  });

  api.put(config, [](RequestContext& context) {
    const std::string project_id = context.param(1);
    const json& items = required_array(context.body(), "items");
    require_project(context.db, project_id, context.user_id);
    Transaction transaction(context.db);
    if (replace_config_items(context.db, project_id, items, context.user_id, context.now))
      mark_rotation_stale(context.db, project_id);
    transaction.commit();
    return json::object();
  });
}

}  // namespace kovra::service
