#include "file_io/replace_file.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "file_io/file_checks.hpp"
#include "file_io/unique_fd.hpp"

namespace kovra::file_io {
namespace {

constexpr std::size_t kRandomBytes = 6;

[[noreturn]] void fail(ReplaceStep step, int errnum) { throw ReplaceError(step, system_error_text(errnum)); }

// Reports a check's FileError as the step it stands for, with its text unchanged.
template <class Check>
void as_step(ReplaceStep step, Check check) {
  try {
    check();
  } catch (const ReplaceError&) {
    throw;
  } catch (const FileError& error) {
    throw ReplaceError(step, error.what());
  }
}

// A link is written through, as an in-place write would, rather than replaced by a plain file.
std::filesystem::path link_target(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return path;
  auto resolved = std::filesystem::weakly_canonical(path, error);
  return error ? path : resolved;
}

std::filesystem::path folder_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

void require_write_access(const std::filesystem::path& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return;
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) throw FileError::from_errno(errno);
  // Root passes the access test whatever the bits say; a file without any write bit was made read-only on purpose.
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) throw FileError::from_errno(EACCES);
}

// The file a replacement renames over must be a regular one, or not exist yet.
void require_regular_or_missing(const std::filesystem::path& target) {
  struct stat status;
  if (::stat(target.c_str(), &status) != 0) return;
  if (!S_ISREG(status.st_mode)) refuse_kind(status.st_mode);
}

bool flush_to_medium(int fd) {
#ifdef __APPLE__
  // fsync on macOS stops at the drive's cache; only F_FULLFSYNC reaches the medium.
  return ::fcntl(fd, F_FULLFSYNC) == 0;
#else
  return ::fsync(fd) == 0;
#endif
}

// The temporary sibling from its creation to its rename; removed if it never gets there.
class TemporaryFile {
 public:
  TemporaryFile(std::filesystem::path path, mode_t mode, bool lock)
      : path_(std::move(path)), fd_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode)) {
    if (!fd_.valid()) fail(ReplaceStep::create_temporary, errno);
    // Without a lock (a file system that has none) the file is merely open to a cleanup.
    if (lock)
      while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~TemporaryFile() {
    if (!renamed_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

  void set_mode(mode_t mode) {
    if (::fchmod(fd_.get(), mode) != 0) fail(ReplaceStep::create_temporary, errno);
  }

  void write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail(ReplaceStep::write, errno);
      if (n == 0) throw ReplaceError(ReplaceStep::write, "write made no progress");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void flush() {
    if (!flush_to_medium(fd_.get())) fail(ReplaceStep::flush, errno);
  }

  void close() {
    if (!fd_.close()) fail(ReplaceStep::close, errno);
  }

  void rename_over(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) fail(ReplaceStep::replace, errno);
    renamed_ = true;
  }

 private:
  std::filesystem::path path_;
  UniqueFd fd_;
  bool renamed_ = false;
};

// The rename itself is durable only once the directory entry reaches the disk.
void flush_directory(const std::filesystem::path& folder) {
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid() || !flush_to_medium(directory.get())) fail(ReplaceStep::flush_directory, errno);
}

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
  const UniqueFd fd(::open(candidate.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return;
  struct stat opened {
  }, named{};
  if (::fstat(fd.get(), &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(candidate.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
    ::unlink(candidate.c_str());
}

}  // namespace

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  if (sodium_init() < 0) throw ReplaceError(ReplaceStep::create_temporary, "libsodium could not be initialised");
  unsigned char random[kRandomBytes];
  char digits[kRandomBytes * 2 + 1];
  randombytes_buf(random, sizeof random);
  sodium_bin2hex(digits, sizeof digits, random, sizeof random);
  return path.string() + "." + digits;
}

void replace_file_atomically(const std::filesystem::path& path, std::string_view bytes, const ReplaceOptions& options) {
  as_step(ReplaceStep::replace, [&] {
    require_no_nul(path);
    if (options.refuse_read_only) require_write_access(path);
  });
  const std::filesystem::path target = link_target(path);
  as_step(ReplaceStep::replace, [&] { require_regular_or_missing(target); });

  TemporaryFile temporary(temporary_sibling(target), options.mode.value_or(0666), options.lock);
  struct stat existing;
  if (options.mode)
    temporary.set_mode(*options.mode);
  else if (::stat(target.c_str(), &existing) == 0)
    temporary.set_mode(existing.st_mode & 07777);
  temporary.write_all(bytes);
  temporary.flush();
  // A late write error shows at the close, so it is seen before the rename; a locked file stays open (and
  // locked) until the rename is done.
  if (!options.lock) temporary.close();
  if (options.before_rename) options.before_rename(temporary.path());
  temporary.rename_over(target);
  if (options.lock) temporary.close();
  flush_directory(folder_of(target));
}

void remove_abandoned_temporaries(const std::filesystem::path& path) {
  const std::filesystem::path target = link_target(path);
  const auto name = target.filename().string();
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder_of(target), ec), end;
  for (; !ec && entries != end; entries.increment(ec))
    if (is_temporary_name_of(name, entries->path().filename().string())) remove_if_abandoned(entries->path());
}

}  // namespace kovra::file_io
