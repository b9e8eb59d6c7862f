#include "shell/permissions.hpp"

#include <algorithm>
#include <stdexcept>

namespace kovra::shell {

namespace {

std::vector<std::string> to_strings(std::span<const std::string_view> views) { return {views.begin(), views.end()}; }

const config::PermissionDefinition& find_definition(std::span<const config::PermissionDefinition> catalogue,
                                                    std::string_view identifier) {
  auto it = std::find_if(catalogue.begin(), catalogue.end(),
                         [&](const auto& definition) { return definition.identifier == identifier; });
  if (it == catalogue.end()) throw std::logic_error("unknown permission " + std::string(identifier));
  return *it;
}

// The facility part of "plugin:<facility>|<operation>", empty for any other form.
std::string_view facility_of(std::string_view command) {
  constexpr std::string_view prefix = "plugin:";
  if (!command.starts_with(prefix)) return {};
  command.remove_prefix(prefix.size());
  auto bar = command.find('|');
  return bar == std::string_view::npos ? std::string_view{} : command.substr(0, bar);
}

}  // namespace

RequestOrigin origin_of(std::string_view page_uri) {
  if (!page_uri.starts_with(config::kAppOrigin)) return RequestOrigin::remote;
  std::string_view rest = page_uri.substr(config::kAppOrigin.size());
  bool origin_ends = rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
  return origin_ends ? RequestOrigin::local : RequestOrigin::remote;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matching with one backtrack point: linear in practice, no recursion on hostile input.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool scope_allows(const Scope& scope, std::string_view value) {
  auto matches = [&](const std::string& pattern) { return glob_match(pattern, value); };
  return std::any_of(scope.allowed.begin(), scope.allowed.end(), matches) &&
         std::none_of(scope.denied.begin(), scope.denied.end(), matches);
}

PermissionSet PermissionSet::resolve(const config::Capability& capability,
                                     std::span<const config::PermissionDefinition> catalogue) {
  PermissionSet set;
  PermissionEntry entry{capability.local_only, to_strings(capability.windows)};
  auto grant = [&](auto& self, std::string_view identifier) -> void {
    const auto& definition = find_definition(catalogue, identifier);
    for (auto operation : definition.operations)
      set.allowed_[full_command_name(definition.facility, operation)].push_back(entry);
    for (auto included : definition.includes) self(self, included);
  };
  for (auto identifier : capability.permissions) grant(grant, identifier);
  for (const auto& scope : capability.global_scopes)
    set.global_scopes_[std::string(scope.facility)] = Scope{to_strings(scope.allowed), to_strings(scope.denied)};
  return set;
}

Scope PermissionSet::check(std::string_view command, RequestOrigin origin, std::string_view window_label) const {
  auto admits = [&](const PermissionEntry& entry) {
    if (entry.local_only && origin != RequestOrigin::local) return false;
    return std::any_of(entry.windows.begin(), entry.windows.end(),
                       [&](const std::string& pattern) { return glob_match(pattern, window_label); });
  };
  auto granted = entries(command);
  if (std::none_of(granted.begin(), granted.end(), admits))
    throw CommandError("Command " + std::string(command) + " not allowed by ACL");
  return global_scope(facility_of(command));
}

std::span<const PermissionEntry> PermissionSet::entries(std::string_view command) const {
  auto it = allowed_.find(std::string(command));
  if (it == allowed_.end()) return {};
  return it->second;
}

const Scope& PermissionSet::global_scope(std::string_view facility) const {
  static const Scope kNone;
  auto it = global_scopes_.find(std::string(facility));
  return it == global_scopes_.end() ? kNone : it->second;
}

}  // namespace kovra::shell
