#pragma once
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kovra::app {

// Start-up failures end the process at once with their text and no status of our own.
[[noreturn]] inline void fatal(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace kovra::app
