#pragma once
// The store file's text: one JSON object, pretty-printed with a two-space indent and no final
// newline; top-level entries in the map's order, nested object members sorted by key bytes, minimal
// string escaping, shortest round-trip floats, non-finite numbers as null.
#include <optional>
#include <string>
#include <string_view>

#include "facilities/store/store_entries.hpp"

namespace kovra::facilities::store {

std::string serialize_store(const StoreEntries& entries);

// The members of the one JSON object the text holds (whitespace around it allowed), or nullopt.
std::optional<StoreEntries> parse_store(std::string_view text);

}  // namespace kovra::facilities::store
