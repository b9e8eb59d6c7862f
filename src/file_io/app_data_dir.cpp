#include "file_io/app_data_dir.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "config/build_settings.hpp"

namespace kovra::file_io {
namespace {

// XDG says a relative value is invalid and must be ignored.
const char* absolute_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : nullptr;
}

std::filesystem::path home_dir() {
  if (const char* home = absolute_env("HOME")) return home;
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return found->pw_dir;
  throw AppDataDirError("could not resolve the home directory: HOME is unset and the user has no home entry");
}

}  // namespace

std::filesystem::path resolve_app_data_dir() {
  std::filesystem::path data_home;
  if (const char* xdg = absolute_env("XDG_DATA_HOME"))
    data_home = xdg;
  else
    data_home = home_dir() / ".local" / "share";
  return data_home / config::kIdentity.identifier;
}

bool create_private_directory(const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory.parent_path(), error);
  ::mkdir(directory.c_str(), 0700);
  struct stat info {};
  if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::filesystem::is_directory(directory);
  if ((info.st_mode & 07777) != 0700 && info.st_uid == ::getuid()) ::chmod(directory.c_str(), 0700);
  return true;
}

}  // namespace kovra::file_io
