#include "vault/atomic_file.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "file_io/system_error.hpp"
#include "vault/hex_text.hpp"
#include "vault/secret_memory.hpp"

namespace kovra::vault {
namespace {

constexpr std::size_t kRandomBytes = 6;

std::string system_text() { return file_io::system_error_text(errno); }

bool is_temporary_name_of(const std::string& target, const std::string& candidate) {
  const std::size_t digits = kRandomBytes * 2;
  if (candidate.size() != target.size() + 1 + digits || !candidate.starts_with(target) ||
      candidate[target.size()] != '.')
    return false;
  return std::all_of(candidate.end() - static_cast<std::ptrdiff_t>(digits), candidate.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Takes the file only if no writer holds it and the name still leads to the very file locked.
void remove_if_abandoned(const std::filesystem::path& candidate) {
  const int fd = ::open(candidate.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {
  }, named{};
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(candidate.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
    ::unlink(candidate.c_str());
  ::close(fd);
}

class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) throw FileWriteError("could not create temporary snapshot file: " + system_text());
    // Without a lock (a file system that has none) the file is merely open to a cleanup.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!renamed_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  void write_all(std::span<const std::uint8_t> content) {
    while (!content.empty()) {
      const ssize_t n = ::write(fd_, content.data(), content.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw FileWriteError("could not write temporary snapshot file: " + system_text());
      content = content.subspan(static_cast<std::size_t>(n));
    }
  }

  void flush_to_medium() {
#ifdef __APPLE__
    // fsync on macOS stops at the drive's cache; only F_FULLFSYNC reaches the medium.
    const int rc = ::fcntl(fd_, F_FULLFSYNC);
#else
    const int rc = ::fsync(fd_);
#endif
    if (rc != 0) throw FileWriteError("could not flush temporary snapshot file: " + system_text());
  }

  void rename_over(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0)
      throw FileWriteError("could not replace snapshot file: " + system_text());
    renamed_ = true;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw FileWriteError("could not close snapshot file: " + system_text());
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool renamed_ = false;
};

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  ensure_sodium();
  std::uint8_t random[kRandomBytes];
  randombytes_buf(random, sizeof random);
  return path.string() + "." + lower_hex(random);
}

void replace_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> content,
                             const BeforeRename& before_rename) {
  const auto temporary_path = temporary_sibling(path);
  TemporaryFile temporary(temporary_path);
  temporary.write_all(content);
  temporary.flush_to_medium();
  if (before_rename) before_rename(temporary_path);
  temporary.rename_over(path);
}

void remove_abandoned_temporaries(const std::filesystem::path& path) {
  const auto target = path.filename().string();
  const auto parent = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::error_code ec;
  std::filesystem::directory_iterator entries(parent, ec), end;
  for (; !ec && entries != end; entries.increment(ec))
    if (is_temporary_name_of(target, entries->path().filename().string())) remove_if_abandoned(entries->path());
}

}  // namespace kovra::vault
