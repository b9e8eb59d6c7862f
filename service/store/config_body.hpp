#pragma once
// A configuration save's body read straight into its list, without building JSON values for the
// 500 items first. Only a regular body is read this way; anything else (malformed, too deep, a field
// of the wrong kind, a missing or blank field, an item of another project, a repeated field) is left
// to the general path, whose checks and messages stay the only ones.
#include <optional>
#include <string>

#include "http/json_fields.hpp"
#include "store/config_items.hpp"

namespace kovra::service {

struct ConfigSaveBody {
  // The body's other fields; `items` is in it as an empty array, its items are in `items`.
  json rest;
  std::vector<ItemFields> items;
};

// Nothing when the body is not regular.
std::optional<ConfigSaveBody> read_regular_config_body(const std::string& text, const std::string& project_id);

}  // namespace kovra::service
