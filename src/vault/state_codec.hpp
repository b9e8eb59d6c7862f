#pragma once
// The byte encoding of the vault state: little-endian fixed-width integers, no padding.
#include <cstdint>
#include <span>
#include <stdexcept>

#include "vault/secret_memory.hpp"
#include "vault/vault_state.hpp"

namespace kovra::vault {

class StateEncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class StateDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

SecretBytes encode_state(const VaultState& state);
VaultState decode_state(std::span<const std::uint8_t> bytes);

}  // namespace kovra::vault
