#pragma once
// Hash-and-displace perfect hashing (CHD): one keyed hash per key yields a bucket and two
// slot coordinates; the bucket's displacement pair turns them into a slot. The build searches
// the pairs so that every key of the set lands in a slot of its own.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::context {

using HashSeed = std::array<std::uint8_t, 16>;  // SipHash key

struct Displacement {
  std::uint32_t d0 = 0;
  std::uint32_t d1 = 0;
};

struct KeyHash {
  std::uint32_t bucket;
  std::uint32_t f1;
  std::uint32_t f2;
};

KeyHash hash_key(const HashSeed& seed, std::string_view key);

// Slot of a key in a table of `slots` entries (slots > 0, displacements not empty).
inline std::size_t slot_of(const KeyHash& hash, std::span<const Displacement> displacements, std::size_t slots) {
  const Displacement& d = displacements[hash.bucket % displacements.size()];
  return (hash.f1 % slots + std::uint64_t{d.d0} * (hash.f2 % slots) + d.d1) % slots;
}

struct PerfectHash {
  HashSeed seed{};
  std::vector<Displacement> displacements;
  std::vector<std::size_t> key_of_slot;  // index into the input keys, one per slot
};

// Minimal: as many slots as keys. Deterministic for the same keys, so builds are reproducible.
// Throws std::invalid_argument for an empty or duplicate key set.
PerfectHash build_perfect_hash(std::span<const std::string> keys);

}  // namespace kovra::context
