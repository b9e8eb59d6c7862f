#include "vault/atomic_file.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "vault/hex_text.hpp"
#include "vault/secret_memory.hpp"

namespace kovra::vault {
namespace {

std::string system_text() { return std::strerror(errno); }

class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) throw FileWriteError("could not create temporary snapshot file: " + system_text());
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
  std::uint8_t random[6];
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

}  // namespace kovra::vault
