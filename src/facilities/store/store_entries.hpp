#pragma once
// The in-memory map of a key-value store. Its iteration order is a hash order seeded at random once
// per process, so nothing can come to depend on the order of top-level entries.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

namespace kovra::facilities::store {

struct SeededHash {
  std::size_t operator()(const std::string& key) const;
};

using StoreEntries = std::unordered_map<std::string, nlohmann::json, SeededHash>;

}  // namespace kovra::facilities::store
