#pragma once
// Lowercase hexadecimal, high digit first: temporary file names and client ids in texts.
#include <cstdint>
#include <span>
#include <string>

namespace kovra::vault {

inline std::string lower_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (auto byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

}  // namespace kovra::vault
