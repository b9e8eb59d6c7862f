#pragma once
// Where the app (and the stand-in service) keep their files: $XDG_DATA_HOME/<app identifier>, XDG's default
// when unset.
#include <filesystem>
#include <functional>
#include <stdexcept>

namespace kovra::file_io {

class AppDataDirError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Resolved afresh on every call; throws AppDataDirError when there is no home folder to fall back on.
using AppDataDirResolver = std::function<std::filesystem::path()>;

std::filesystem::path resolve_app_data_dir();

// Creates the directory (missing parents as usual) and leaves it 0700 even when it already existed:
// it holds the vault and its salt. False when no directory is left there.
bool create_private_directory(const std::filesystem::path& directory);

}  // namespace kovra::file_io
