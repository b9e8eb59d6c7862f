#include "context/perfect_hash.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>

namespace kovra::context {

namespace {

// Keys per bucket on average; small buckets keep the displacement search short.
constexpr std::size_t kBucketLoad = 2;
constexpr std::uint64_t kSeedAttempts = 1000;

std::uint32_t read_u32(const unsigned char* p) {
  std::uint32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

HashSeed seed_for_attempt(std::uint64_t attempt) {
  HashSeed seed{};
  constexpr std::uint64_t kSalt = 0x6b6f7672612d6173;  // any fixed value; keeps seeds non-trivial
  std::uint64_t words[2] = {attempt, kSalt ^ (attempt * 0x9e3779b97f4a7c15ULL)};
  std::memcpy(seed.data(), words, sizeof words);
  return seed;
}

// Placement for one seed, or nothing when some bucket admits no displacement pair.
std::optional<PerfectHash> try_seed(std::span<const std::string> keys, const HashSeed& seed) {
  const std::size_t n = keys.size();
  const std::size_t buckets = (n + kBucketLoad - 1) / kBucketLoad;
  std::vector<KeyHash> hashes(n);
  std::vector<std::vector<std::size_t>> members(buckets);
  for (std::size_t i = 0; i < n; ++i) {
    hashes[i] = hash_key(seed, keys[i]);
    members[hashes[i].bucket % buckets].push_back(i);
  }
  std::vector<std::size_t> order(buckets);
  for (std::size_t b = 0; b < buckets; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return members[a].size() > members[b].size(); });

  PerfectHash result{seed, std::vector<Displacement>(buckets), std::vector<std::size_t>(n, n)};
  std::vector<std::size_t> slots_taken;
  for (std::size_t bucket : order) {
    if (members[bucket].empty()) break;
    bool placed = false;
    for (std::uint32_t d0 = 0; d0 < n && !placed; ++d0) {
      for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
        result.displacements[bucket] = {d0, d1};
        slots_taken.clear();
        for (std::size_t key : members[bucket]) {
          std::size_t slot = slot_of(hashes[key], result.displacements, n);
          if (result.key_of_slot[slot] != n ||
              std::find(slots_taken.begin(), slots_taken.end(), slot) != slots_taken.end())
            break;
          slots_taken.push_back(slot);
        }
        if (slots_taken.size() != members[bucket].size()) continue;
        for (std::size_t i = 0; i < slots_taken.size(); ++i) result.key_of_slot[slots_taken[i]] = members[bucket][i];
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return result;
}

}  // namespace

KeyHash hash_key(const HashSeed& seed, std::string_view key) {
  unsigned char out[crypto_shorthash_siphashx24_BYTES];
  crypto_shorthash_siphashx24(out, reinterpret_cast<const unsigned char*>(key.data()), key.size(), seed.data());
  return {read_u32(out), read_u32(out + 4), read_u32(out + 8)};
}

PerfectHash build_perfect_hash(std::span<const std::string> keys) {
  if (keys.empty()) throw std::invalid_argument("a perfect hash needs at least one key");
  if (std::set<std::string_view>(keys.begin(), keys.end()).size() != keys.size())
    throw std::invalid_argument("duplicate key in perfect hash input");
  for (std::uint64_t attempt = 0; attempt < kSeedAttempts; ++attempt)
    if (auto result = try_seed(keys, seed_for_attempt(attempt))) return *std::move(result);
  throw std::runtime_error("no perfect hash found for " + std::to_string(keys.size()) + " keys");
}

}  // namespace kovra::context
