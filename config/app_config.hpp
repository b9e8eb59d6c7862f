#pragma once
// The application context as compiled-in data: identity, security policy and permission set.
// Plain tables only; the shell and the context library give them their behaviour.
#include <cstdint>
#include <span>
#include <string_view>

#include "config/build_settings.hpp"

namespace kovra::config {

// Identity (kIdentity), the service base URL and its origin come from the build: build_settings.hpp.

// The origin the shell serves the interface from (custom scheme "kovra").
inline constexpr std::string_view kAppOrigin = "kovra://localhost";

struct Directive {
  std::string_view name;
  std::span<const std::string_view> sources;  // in serving order
};
std::span<const Directive> security_policy();

// A named permission: operations of one facility, and other permissions it includes.
struct PermissionDefinition {
  std::string_view identifier;  // "dialog:default", "core:window:allow-start-dragging"
  std::string_view facility;    // empty for a set that only includes others
  std::span<const std::string_view> operations;
  std::span<const std::string_view> includes;
};
std::span<const PermissionDefinition> permission_catalogue();

struct GlobalScope {
  std::string_view facility;
  std::span<const std::string_view> allowed;
  std::span<const std::string_view> denied;
};

struct Capability {
  std::string_view identifier;
  std::span<const std::string_view> windows;  // glob patterns of window labels
  bool local_only;                            // only pages the shell itself serves
  std::span<const std::string_view> permissions;
  std::span<const GlobalScope> global_scopes;
};
const Capability& main_capability();

// 32x32 pixels, 8-bit RGBA, rows top to bottom.
inline constexpr int kWindowIconSize = 32;
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace kovra::config
