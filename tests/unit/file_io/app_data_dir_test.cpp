/*
 * Checks where the app data folder is placed and how it is created. The first test sets
 * XDG_DATA_HOME and HOME for each case through ScopedEnv and expects the app identifier to sit
 * under XDG_DATA_HOME when that is a non-empty absolute path, and under HOME/.local/share
 * otherwise. The second test works in a temporary root named after the process, with umask set to
 * 022. It checks that a new directory and an inherited one both end at mode 0700, and that a
 * regular file in the way is reported as a failure.
 */
#include "file_io/app_data_dir.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "config/build_settings.hpp"

namespace kovra::file_io {
namespace {

// Sets or unsets one environment variable for the length of a scope and puts back the earlier
// state when destroyed; a null value unsets the variable.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string because the pointer from getenv may no longer be valid
    // after the setenv or unsetenv below.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // With no earlier value the variable is unset, so it ends absent as it began; name_ is only a
  // pointer, so the name must outlive the object, as the string literals used here do.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppDataDir, FollowsXdgDataHomeElseTheHomeDefault) {
  struct Case {
    const char* xdg_data_home;
    const char* home;
    const char* data_home;  // the folder that holds the app's own
  } cases[] = {
      {"/data", "/home/u", "/data"},
      {nullptr, "/home/u", "/home/u/.local/share"},
      {"", "/home/u", "/home/u/.local/share"},
      {"relative/data", "/home/u", "/home/u/.local/share"},
  };
  // Both ScopedEnv objects are destroyed at the end of each iteration, so no case sees the
  // environment of the one before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data_home);
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg_data_home);
    ScopedEnv home("HOME", c.home);
    // For example, the "relative/data" case is not absolute, so the expected path is
    // /home/u/.local/share joined with the identifier.
    EXPECT_EQ(resolve_app_data_dir(), std::filesystem::path(c.data_home) / config::kIdentity.identifier);
  }
}

// Masks with 07777, so setuid, setgid and sticky bits count too; if stat fails, info stays zeroed
// and 0 is returned, so a missing path fails the 0700 check.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(AppDataDir, TheDirectoryIsPrivateWhetherNewOrInherited) {
  const auto root = std::filesystem::temp_directory_path() / ("kovra-private-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  // Under umask 022 a plain mkdir yields 0755, so a 0700 result shows that the function sets the
  // mode itself; the old mask is restored at the end.
  const mode_t old_mask = ::umask(022);
  // Two levels deep, so the missing parent folder has to be created as well.
  const auto fresh = root / "share" / "app";
  EXPECT_TRUE(create_private_directory(fresh));
  EXPECT_EQ(mode_of(fresh), 0700u);

  const auto inherited = root / "old";
  std::filesystem::create_directories(inherited);
  ::chmod(inherited.c_str(), 0755);
  EXPECT_TRUE(create_private_directory(inherited));
  EXPECT_EQ(mode_of(inherited), 0700u);

  const auto blocked = root / "file";
  {
    // An empty regular file sits where a directory is asked for.
    std::FILE* f = std::fopen(blocked.c_str(), "w");
    std::fclose(f);
  }
  EXPECT_FALSE(create_private_directory(blocked));
  ::umask(old_mask);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kovra::file_io
