#include "file_io/file_io.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace kovra::file_io {
namespace {

// A path with a NUL inside would be cut short by the system call and name another file.
void require_no_nul(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw FileError("path contains a NUL byte");
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  int get() const { return fd_; }
  // Closing can report a late write error (e.g. on network file systems), so it is checked.
  void close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw FileError::from_errno(errno);
  }

 private:
  int fd_;
};

Fd open_or_throw(const std::string& path, int flags, mode_t mode = 0) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) throw FileError::from_errno(errno);
  return Fd(fd);
}

[[noreturn]] void refuse_kind(mode_t kind) {
  if (S_ISDIR(kind)) throw FileError::from_errno(EISDIR);
  throw FileError("not a regular file");
}

// Non-blocking, so that a FIFO (or a device) at the path cannot hold open() until a peer appears; then only a
// regular file, a symbolic link to one included, is taken.
Fd open_regular_file(const std::string& path, int flags, mode_t mode = 0) {
  Fd fd = open_or_throw(path, flags | O_NONBLOCK, mode);
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) throw FileError::from_errno(errno);
  if (!S_ISREG(status.st_mode)) refuse_kind(status.st_mode);
  const int current = ::fcntl(fd.get(), F_GETFL);
  if (current < 0 || ::fcntl(fd.get(), F_SETFL, current & ~O_NONBLOCK) != 0) throw FileError::from_errno(errno);
  return fd;
}

// The file a replacement renames over must be a regular one, or not exist yet.
void require_regular_or_missing(const std::filesystem::path& target) {
  struct stat status;
  if (::stat(target.c_str(), &status) != 0) return;
  if (!S_ISREG(status.st_mode)) refuse_kind(status.st_mode);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError::from_errno(errno);
    }
    if (n == 0) throw FileError("write made no progress");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void fsync_or_throw(int fd) {
  if (::fsync(fd) != 0) throw FileError::from_errno(errno);
}

std::string temporary_sibling(const std::filesystem::path& target) {
  char suffix[17];
  unsigned char random[8];
  if (sodium_init() < 0) throw FileError("libsodium could not be initialised");
  randombytes_buf(random, sizeof random);
  sodium_bin2hex(suffix, sizeof suffix, random, sizeof random);
  return (target.parent_path() / ("." + target.filename().string() + "." + suffix + ".tmp")).string();
}

// A link is written through, as an in-place write would, rather than replaced by a plain file.
std::filesystem::path link_target(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return path;
  auto resolved = std::filesystem::weakly_canonical(path, error);
  return error ? std::filesystem::path(path) : resolved;
}

}  // namespace

bool path_exists(const std::string& path) {
  struct stat status;
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &status) == 0;
}

std::string read_whole_file(const std::string& path) {
  require_no_nul(path);
  Fd fd = open_regular_file(path, O_RDONLY);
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

void write_whole_file(const std::string& path, std::string_view bytes) {
  require_no_nul(path);
  // Truncated only once it is known to be a regular file.
  Fd fd = open_regular_file(path, O_WRONLY | O_CREAT, 0666);
  if (::ftruncate(fd.get(), 0) != 0) throw FileError::from_errno(errno);
  write_all(fd.get(), bytes);
  fd.close();
}

void replace_file_atomically(const std::string& path, std::string_view bytes, std::optional<mode_t> mode) {
  require_no_nul(path);
  const std::filesystem::path target = link_target(path);
  require_regular_or_missing(target);
  const std::string temporary = temporary_sibling(target);
  Fd fd = open_or_throw(temporary, O_WRONLY | O_CREAT | O_EXCL, mode.value_or(0666));
  try {
    struct stat existing;
    if (mode) {
      if (::fchmod(fd.get(), *mode) != 0) throw FileError::from_errno(errno);
    } else if (::stat(target.c_str(), &existing) == 0 && ::fchmod(fd.get(), existing.st_mode & 07777) != 0) {
      throw FileError::from_errno(errno);
    }
    write_all(fd.get(), bytes);
    fsync_or_throw(fd.get());
    fd.close();
    if (::rename(temporary.c_str(), target.c_str()) != 0) throw FileError::from_errno(errno);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // The rename itself is durable only once the directory entry reaches the disk.
  std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  Fd directory = open_or_throw(folder, O_RDONLY | O_DIRECTORY);
  fsync_or_throw(directory.get());
}

void require_write_access(const std::string& path) {
  require_no_nul(path);
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return;
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) throw FileError::from_errno(errno);
  // Root passes the access test whatever the bits say; a file without any write bit was made read-only on purpose.
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) throw FileError::from_errno(EACCES);
}

}  // namespace kovra::file_io
