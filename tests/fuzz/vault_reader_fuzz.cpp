// libFuzzer target for everything that reads a vault file: the container and age layer, the
// decompressor and the state decoder (the last two are behind authentication, so each is also fed directly).
#include <cstddef>
#include <cstdint>
#include <span>

#include "vault/block_compression.hpp"
#include "vault/snapshot_file.hpp"
#include "vault/state_codec.hpp"

namespace {

using namespace kovra::vault;

// The seed corpus is sealed under this key.
const GuardedBuffer& fuzz_key() {
  static const GuardedBuffer key = [] {
    GuardedBuffer k(32);
    {
      const auto access = k.write();
      for (auto& b : access.bytes()) b = 0x4B;
    }
    return k;
  }();
  return key;
}

// scrypt's cost is what the file asks for (up to 8 GiB at 23); above 2^12 it would only slow the run.
bool asks_for_costly_scrypt(std::span<const std::uint8_t> snapshot) {
  constexpr std::size_t kFactorAt = 7 + 55;
  if (snapshot.size() <= kFactorAt + 1) return false;
  const auto digit = [&](std::size_t i) { return snapshot[i] >= '0' && snapshot[i] <= '9'; };
  if (!digit(kFactorAt)) return false;
  unsigned factor = snapshot[kFactorAt] - '0';
  if (digit(kFactorAt + 1)) factor = factor * 10 + (snapshot[kFactorAt + 1] - '0');
  return factor > 12;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  if (!asks_for_costly_scrypt(input)) {
    try {
      parse_snapshot(input, fuzz_key());
    } catch (const SnapshotError&) {
    }
  }
  try {
    decode_state(decompress(input));
  } catch (const DecompressError&) {
  } catch (const StateDecodeError&) {
  }
  try {
    decode_state(input);
  } catch (const StateDecodeError&) {
  }
  return 0;
}
