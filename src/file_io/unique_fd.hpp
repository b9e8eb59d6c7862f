#pragma once
// The one owner of a POSIX file descriptor: closed when it goes, or checked when closed on purpose.
#include <unistd.h>

#include <cerrno>

namespace kovra::file_io {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closing can report a late write error (e.g. on network file systems); false then, with errno set.
  // EINTR is no failure: the descriptor is gone either way on Linux.
  [[nodiscard]] bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 || errno == EINTR;
  }

 private:
  int fd_;
};

}  // namespace kovra::file_io
