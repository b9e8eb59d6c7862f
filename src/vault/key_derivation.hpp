#pragma once
// The snapshot key: Argon2id of the master password over the 32-byte salt file shared by every vault.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>

#include "vault/secret_memory.hpp"

namespace kovra::vault {

// Its text is what the failed vault open reports.
class KeyDerivationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Salt = std::array<std::uint8_t, 32>;

// Password bytes -> 32-byte key; throws KeyDerivationError.
using KeyDerivation = std::function<GuardedBuffer(std::span<const std::uint8_t> password)>;

// Argon2id v0x13, 19456 KiB, 2 passes, 1 lane, 32-byte tag, no secret, no associated data.
GuardedBuffer argon2id_snapshot_key(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt);

inline constexpr const char* kSaltMissingText =
    "The salt file salt.txt is missing from the app data directory: a vault there cannot be opened without it";

// Reads the salt file, or creates it when no regular file is there; a file of another length is left alone.
// Never creates one beside an existing vault file, whose key the new salt could not give: that fails with
// kSaltMissingText.
Salt read_or_create_salt(const std::filesystem::path& salt_path);

KeyDerivation salt_file_key_derivation(std::filesystem::path salt_path);

}  // namespace kovra::vault
