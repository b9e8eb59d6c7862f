#include "shell/invoke_key.hpp"

#include <string.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/z85.hpp"

namespace kovra::shell {

int system_random(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    std::size_t want = std::min<std::size_t>(buffer.size() - filled, 256);
    ssize_t got = getrandom(buffer.data() + filled, want, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    filled += static_cast<std::size_t>(got);
  }
  return 0;
}

std::string make_invoke_key(const RandomSource& source) {
  std::array<std::uint8_t, 16> bytes{};
  if (int error = source(bytes); error != 0) {
    std::fprintf(stderr, "failed to draw the IPC invoke key from the system random source: %s (os error %d)\n",
                 std::strerror(error), error);
    std::abort();
  }
  std::string key = z85_encode(bytes);
  explicit_bzero(bytes.data(), bytes.size());
  return key;
}

}  // namespace kovra::shell
