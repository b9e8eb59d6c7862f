#pragma once
// The vault's block compression: LZ4 block sequences with a fixed 4096-entry hash table.
#include <cstdint>
#include <span>
#include <stdexcept>

#include "vault/secret_memory.hpp"

namespace kovra::vault {

class DecompressError : public std::runtime_error {
 public:
  enum class Kind { UnexpectedEnd, InvalidDuplicate };
  explicit DecompressError(Kind kind);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Never empty: an empty input becomes the single token 0x00.
SecretBytes compress(std::span<const std::uint8_t> input);
SecretBytes decompress(std::span<const std::uint8_t> input);

}  // namespace kovra::vault
