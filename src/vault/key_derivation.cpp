#include "vault/key_derivation.hpp"

#include <argon2.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "file_io/replace_file.hpp"
#include "file_io/unique_fd.hpp"
#include "vault/vault_parameters.hpp"

namespace kovra::vault {
namespace {

std::string system_text() { return std::strerror(errno); }

bool names_regular_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Salt read_salt(const std::filesystem::path& path) {
  file_io::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) throw KeyDerivationError("Failed to read salt file: " + system_text());
  Salt salt;
  std::uint8_t probe[kSaltSize + 1];  // one byte more than needed shows an over-long file
  std::size_t filled = 0;
  for (;;) {
    const ssize_t n = ::read(file.get(), probe + filled, sizeof probe - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw KeyDerivationError("Failed to read salt file: " + system_text());
    if (n == 0 || (filled += static_cast<std::size_t>(n)) == sizeof probe) break;
  }
  if (filled != kSaltSize) throw KeyDerivationError("Invalid salt file: expected 32 bytes");
  std::copy_n(probe, kSaltSize, salt.begin());
  return salt;
}

// A CSPRNG seeded with 32 bytes of the system random source, so a failing source fails here.
void draw_salt(std::uint8_t* out) {
  SecretArray<randombytes_SEEDBYTES> seed;
  std::size_t filled = 0;
  while (filled < seed.size()) {
    const ssize_t n = ::getrandom(seed.data() + filled, seed.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw KeyDerivationError("Failed to generate salt: " + system_text());
    filled += static_cast<std::size_t>(n);
  }
  randombytes_buf_deterministic(out, kSaltSize, seed.data());
}

// Written whole under a temporary name and linked into place, so a concurrent first open either
// wins the link or finds the complete salt of the one that did; a salt is never replaced.
void create_salt(const std::filesystem::path& path) {
  std::uint8_t salt[kSaltSize];
  draw_salt(salt);
  const auto temporary = file_io::temporary_sibling(path);
  {
    file_io::UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.valid()) throw KeyDerivationError("Failed to write salt file: " + system_text());
    const bool written =
        ::write(file.get(), salt, sizeof salt) == static_cast<ssize_t>(sizeof salt) && ::fsync(file.get()) == 0;
    const int saved_errno = errno;
    if (!written) {
      ::unlink(temporary.c_str());
      errno = saved_errno;
      throw KeyDerivationError("Failed to write salt file: " + system_text());
    }
  }
  const int linked = ::link(temporary.c_str(), path.c_str());
  const int saved_errno = errno;
  ::unlink(temporary.c_str());
  if (linked != 0 && saved_errno != EEXIST) {
    errno = saved_errno;
    throw KeyDerivationError("Failed to write salt file: " + system_text());
  }
}

// The vault file names of every user, and the two older ones.
bool directory_holds_a_vault(const std::filesystem::path& directory) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name == "vault.hold" || name == "snapshot.hold") return true;
    if (name.starts_with("vault_") && name.ends_with(".hold") && name.size() >= 11) return true;
  }
  return false;
}

}  // namespace

GuardedBuffer argon2id_snapshot_key(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt) {
  // libargon2 takes 32-bit lengths.
  if (password.size() >= (std::uint64_t{1} << 32)) throw KeyDerivationError("Failed to generate hash for password");
  GuardedBuffer key(kSnapshotKeySize);
  int rc;
  {
    const auto out = key.write();
    rc = argon2id_hash_raw(kArgon2Passes, kArgon2MemoryKiB, kArgon2Lanes, password.data(), password.size(), salt.data(),
                           salt.size(), out.bytes().data(), out.bytes().size());
  }
  if (rc != ARGON2_OK) throw KeyDerivationError("Failed to generate hash for password");
  return key;
}

Salt read_or_create_salt(const std::filesystem::path& salt_path) {
  if (!names_regular_file(salt_path)) {
    if (directory_holds_a_vault(salt_path.parent_path())) throw KeyDerivationError(kSaltMissingText);
    create_salt(salt_path);
    // The name now exists; if it still is no regular file (a directory, say), nothing could be written.
    if (!names_regular_file(salt_path)) throw KeyDerivationError("Failed to write salt file: not a regular file");
  }
  return read_salt(salt_path);
}

KeyDerivation salt_file_key_derivation(std::filesystem::path salt_path) {
  return [salt_path = std::move(salt_path)](std::span<const std::uint8_t> password) {
    const auto salt = read_or_create_salt(salt_path);
    return argon2id_snapshot_key(password, salt);
  };
}

}  // namespace kovra::vault
