#pragma once
// The run's IPC invoke key: Z85 of 16 bytes from the system random source, new at every start.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace kovra::shell {

// Fills the buffer completely or returns the errno of the failure.
using RandomSource = std::function<int(std::span<std::uint8_t>)>;

// getrandom(2), at most 256 bytes per call as the kernel guarantees unsplit reads only up to that size.
int system_random(std::span<std::uint8_t> buffer);

// A failing source is fatal: the reason goes to stderr and the process aborts.
std::string make_invoke_key(const RandomSource& source = system_random);

}  // namespace kovra::shell
