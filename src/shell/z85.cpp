#include "shell/z85.hpp"

#include <stdexcept>

namespace kovra::shell {

namespace {
constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

std::string z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) throw std::invalid_argument("z85 input length must be a multiple of 4");
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t at = 0; at < bytes.size(); at += 4) {
    std::uint32_t group = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                          (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    char digits[5];
    for (int i = 4; i >= 0; --i) {
      digits[i] = kAlphabet[group % 85];
      group /= 85;
    }
    text.append(digits, 5);
  }
  return text;
}

}  // namespace kovra::shell
