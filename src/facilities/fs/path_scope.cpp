#include "facilities/fs/path_scope.hpp"

#include <fnmatch.h>

#include <algorithm>

namespace kovra::facilities::fs {
namespace {

// Lexical only: a ".." must not climb out of an allowed folder by string prefix.
std::filesystem::path normal(const std::filesystem::path& path) {
  auto result = path.lexically_normal();
  return result.has_filename() ? result : result.parent_path();
}

bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

bool matches_any(const std::vector<std::string>& patterns, const std::string& path) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return ::fnmatch(pattern.c_str(), path.c_str(), 0) == 0; });
}

}  // namespace

void RuntimeScope::allow_file(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  files_.push_back(normal(file));
}

void RuntimeScope::allow_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  folders_.push_back(normal(folder));
}

bool RuntimeScope::allows(const std::filesystem::path& path) const {
  if (!path.is_absolute()) return false;
  const auto wanted = normal(path);
  std::lock_guard lock(mutex_);
  return std::find(files_.begin(), files_.end(), wanted) != files_.end() ||
         std::any_of(folders_.begin(), folders_.end(), [&](const auto& folder) { return is_within(wanted, folder); });
}

std::optional<std::filesystem::path> checked_path(const std::string& path, const shell::Scope& scope,
                                                  const RuntimeScope& runtime_scope) {
  const std::filesystem::path requested(path);
  if (!requested.is_absolute()) return std::nullopt;
  auto resolved = normal(requested);
  const bool allowed = (matches_any(scope.allowed, resolved.string()) || runtime_scope.allows(resolved)) &&
                       !matches_any(scope.denied, resolved.string());
  if (!allowed) return std::nullopt;
  return resolved;
}

}  // namespace kovra::facilities::fs
