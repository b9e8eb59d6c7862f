#include "file_io/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_io/file_checks.hpp"
#include "file_io/unique_fd.hpp"

namespace kovra::file_io {
namespace {

// Non-blocking, so that a FIFO (or a device) at the path cannot hold open() until a peer appears; then only a
// regular file, a symbolic link to one included, is taken.
UniqueFd open_regular_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) throw FileError::from_errno(errno);
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) throw FileError::from_errno(errno);
  if (!S_ISREG(status.st_mode)) refuse_kind(status.st_mode);
  const int current = ::fcntl(fd.get(), F_GETFL);
  if (current < 0 || ::fcntl(fd.get(), F_SETFL, current & ~O_NONBLOCK) != 0) throw FileError::from_errno(errno);
  return fd;
}

}  // namespace

bool path_exists(const std::string& path) {
  struct stat status;
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &status) == 0;
}

std::string read_whole_file(const std::string& path) {
  require_no_nul(path);
  UniqueFd fd = open_regular_file(path);
  std::string bytes;
  struct stat status;
  if (::fstat(fd.get(), &status) == 0 && status.st_size > 0) bytes.reserve(static_cast<size_t>(status.st_size));
  char chunk[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError::from_errno(errno);
    }
    if (n == 0) return bytes;
    bytes.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace kovra::file_io
