#pragma once
// age v1 (C2SP) with exactly one scrypt recipient stanza, as the vault file carries it.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "vault/secret_memory.hpp"

namespace kovra::vault {

enum class AgeError {
  BufferBadLength,
  UnknownFormat,
  UnsupportedAgeVersion,
  UnsupportedAgeRecipient,
  BadAgeFormat,
  WorkFactorTooBig,
  BadFileKey,
  BadHeaderMac,
  BadChunk,
};

class AgeFailure : public std::runtime_error {
 public:
  explicit AgeFailure(AgeError error);
  // WorkFactorTooBig carries the factor the file asks for.
  AgeFailure(AgeError error, unsigned required_work_factor);
  AgeError error() const { return error_; }

 private:
  AgeError error_;
};

inline constexpr std::size_t kFileKeySize = 16;
using FileKey = SecretArray<kFileKeySize>;

// Fresh salt, file key and payload nonce on every call.
std::vector<std::uint8_t> age_encrypt(std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> passphrase,
                                      std::uint8_t work_factor);

// Checks the layout in a fixed order and throws AgeFailure with the first one that fails.
SecretBytes age_decrypt(std::span<const std::uint8_t> file, std::span<const std::uint8_t> passphrase);

// The two stages that follow the recipient stanza, usable with a known file key.
// Returns the offset of the payload after the MAC line that starts at `mac_line_at`.
std::size_t verify_mac_line(std::span<const std::uint8_t> file, std::size_t mac_line_at, const FileKey& file_key);
SecretBytes decrypt_payload(std::span<const std::uint8_t> payload, const FileKey& file_key);

}  // namespace kovra::vault
