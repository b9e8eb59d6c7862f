#pragma once
// The resolved permission set: which facility commands a page may call, from which window,
// and the global scopes each facility is handed with an admitted request.
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/app_config.hpp"
#include "shell/facility.hpp"

namespace kovra::shell {

enum class RequestOrigin { local, remote };

// Local only for pages served from the app's own origin; anything else (a remote page that
// ended up in the window, "kovra://localhost.example") is remote.
RequestOrigin origin_of(std::string_view page_uri);

// "*" matches any run of characters, including none; every other character matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

// True when the value matches an allowed pattern and no denied one.
bool scope_allows(const Scope& scope, std::string_view value);

struct PermissionEntry {
  bool local_only = true;
  std::vector<std::string> windows;  // glob patterns of window labels
  bool operator==(const PermissionEntry&) const = default;
};

class PermissionSet {
 public:
  // Unknown permission names in the capability are a fault of the compiled data: std::logic_error.
  static PermissionSet resolve(const config::Capability& capability,
                               std::span<const config::PermissionDefinition> catalogue);

  // `command` is the full name "plugin:<facility>|<operation>". Refuses with CommandError
  // "Command <name> not allowed by ACL"; otherwise returns the scope to hand to the facility.
  Scope check(std::string_view command, RequestOrigin origin, std::string_view window_label) const;

  // One entry per grant; a command granted twice has two equal entries.
  std::span<const PermissionEntry> entries(std::string_view command) const;
  const Scope& global_scope(std::string_view facility) const;

 private:
  std::unordered_map<std::string, std::vector<PermissionEntry>> allowed_;
  std::unordered_map<std::string, Scope> global_scopes_;
};

}  // namespace kovra::shell
