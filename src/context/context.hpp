#pragma once
// The application context the shell runs with: built once at start, read-only afterwards.
#include <cstdint>
#include <span>
#include <string_view>

#include "config/app_config.hpp"
#include "context/asset_table.hpp"
#include "context/security_policy.hpp"
#include "shell/permissions.hpp"

namespace kovra::context {

struct WindowIcon {
  int width;
  int height;
  std::span<const std::uint8_t> rgba;  // 8-bit RGBA, rows top to bottom
};

struct Context {
  config::Identity identity;
  SecurityPolicy security_policy;
  AssetTable assets;
  shell::PermissionSet permissions;
  WindowIcon default_window_icon;
};

// The context over the given table; build_context() passes the compiled one.
Context assemble_context(const AssetTableData& assets);

// Defined with each kovra_asset_table() target, over its embedded table.
Context build_context();

}  // namespace kovra::context
