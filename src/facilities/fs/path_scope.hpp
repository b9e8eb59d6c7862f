#pragma once
// Which paths the file-system facility may touch: the request's scope patterns and the files the
// user has picked in a dialog during this run.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/facility.hpp"

namespace kovra::facilities::fs {

class RuntimeScope {
 public:
  void allow_file(const std::filesystem::path& file);
  // The folder and everything beneath it.
  void allow_folder(const std::filesystem::path& folder);
  // Only absolute paths can match; "." and ".." steps are resolved before comparing.
  bool allows(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> files_;
  std::vector<std::filesystem::path> folders_;
};

// The path check of every file-system command: an absolute path that the request's allowed patterns
// or the runtime scope admit, and that no denied pattern names. Patterns are globs where "*" matches
// any run of characters. The answer is the path with its "." and ".." steps resolved, which is the
// one to use: the system would resolve ".." after following links, and so could reach a file the
// check never saw. nullopt when the path is refused.
std::optional<std::filesystem::path> checked_path(const std::string& path, const shell::Scope& scope,
                                                  const RuntimeScope& runtime_scope);

}  // namespace kovra::facilities::fs
