#pragma once
// Checks the reads and the replacement share before they touch a file.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "file_io/system_error.hpp"

namespace kovra::file_io {

// A path with a NUL inside would be cut short by the system call and name another file.
inline void require_no_nul(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) throw FileError("path contains a NUL byte");
}

// Only regular files are read or replaced: a directory fails with the system's EISDIR text.
[[noreturn]] inline void refuse_kind(mode_t kind) {
  if (S_ISDIR(kind)) throw FileError::from_errno(EISDIR);
  throw FileError("not a regular file");
}

}  // namespace kovra::file_io
