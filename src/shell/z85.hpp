#pragma once
// Z85 (ZeroMQ RFC 32): binary to printable text, five characters per four bytes.
#include <cstdint>
#include <span>
#include <string>

namespace kovra::shell {

// The input length must be a multiple of 4 (std::invalid_argument otherwise).
std::string z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace kovra::shell
