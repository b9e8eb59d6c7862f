#include "context/context.hpp"

namespace kovra::context {

Context assemble_context(const AssetTableData& assets) {
  return Context{
      config::kIdentity,
      make_security_policy(config::security_policy()),
      AssetTable(assets),
      shell::PermissionSet::resolve(config::main_capability(), config::permission_catalogue()),
      WindowIcon{config::kWindowIconSize, config::kWindowIconSize, config::window_icon_rgba()},
  };
}

}  // namespace kovra::context
