#include "context/perfect_hash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace kovra::context {
namespace {

std::vector<std::string> asset_like_keys(std::size_t count) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < count; ++i) keys.push_back("/assets/chunk-" + std::to_string(i) + ".js");
  return keys;
}

TEST(PerfectHash, EveryKeyOwnsTheSlotItHashesTo) {
  for (std::size_t count : {1u, 2u, 7u, 64u, 1000u}) {
    SCOPED_TRACE(count);
    auto keys = asset_like_keys(count);
    auto index = build_perfect_hash(keys);
    ASSERT_EQ(index.key_of_slot.size(), count);
    auto sorted = index.key_of_slot;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::size_t> all(count);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(sorted, all) << "slots must be a permutation of the keys";
    for (std::size_t i = 0; i < count; ++i)
      EXPECT_EQ(index.key_of_slot[slot_of(hash_key(index.seed, keys[i]), index.displacements, count)], i) << keys[i];
  }
}

TEST(PerfectHash, SameKeysGiveTheSameTable) {
  auto keys = asset_like_keys(50);
  auto first = build_perfect_hash(keys), second = build_perfect_hash(keys);
  EXPECT_EQ(first.seed, second.seed);
  EXPECT_EQ(first.key_of_slot, second.key_of_slot);
}

TEST(PerfectHash, RefusesEmptyAndDuplicateKeySets) {
  EXPECT_THROW(build_perfect_hash({}), std::invalid_argument);
  std::vector<std::string> twice = {"/a", "/b", "/a"};
  EXPECT_THROW(build_perfect_hash(twice), std::invalid_argument);
}

}  // namespace
}  // namespace kovra::context
