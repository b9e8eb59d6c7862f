#include "store/config_body.hpp"

#include <simdjson.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace kovra::service {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Far below the general path's depth limit, so that nothing the general path refuses as too deep
// is read here; a regular body nests three deep.
constexpr std::size_t kMaxRegularDepth = 16;

enum class Field {
  Id,
  Name,
  Value,
  Sensitive,
  Position,
  Category,
  SmName,
  SmConfigId,
  SmVersion,
  SmLastSyncAt,
  ProjectId,
  Other
};

Field field_named(std::string_view key) {
  static constexpr std::pair<std::string_view, Field> kFields[] = {
      {"id", Field::Id},
      {"name", Field::Name},
      {"value", Field::Value},
      {"sensitive", Field::Sensitive},
      {"position", Field::Position},
      {"category", Field::Category},
      {"secretManagerName", Field::SmName},
      {"secretManagerConfigId", Field::SmConfigId},
      {"secretManagerVersion", Field::SmVersion},
      {"secretManagerLastSyncAt", Field::SmLastSyncAt},
      {"projectId", Field::ProjectId},
  };
  for (const auto& [name, field] : kFields)
    if (key == name) return field;
  return Field::Other;
}

constexpr unsigned kRequired = (1u << unsigned(Field::Id)) | (1u << unsigned(Field::Name)) |
                               (1u << unsigned(Field::Value)) | (1u << unsigned(Field::Sensitive)) |
                               (1u << unsigned(Field::Position));

bool take_text(std::string& into, element value) {
  std::string_view text;
  if (value.get_string().get(text)) return false;
  into.assign(text);
  return true;
}

// Null is "no value", as on the general path.
bool take_optional_text(std::optional<std::string>& into, element value) {
  if (value.is_null()) return true;
  return take_text(into.emplace(), value);
}

// False when the field holds what the general path would refuse or read otherwise.
bool take_field(ItemFields& item, Field field, element value, const std::string& project_id) {
  switch (field) {
    case Field::Id:
      return take_text(item.id, value) && item.id.find_first_not_of(" \t\r\n") != std::string::npos;
    case Field::Name:
      return take_text(item.name, value);
    case Field::Value:
      return take_text(item.value, value);
    case Field::Sensitive:
      return !value.get_bool().get(item.sensitive);
    case Field::Position:
      // Only a plain integer within int64; anything else is the general path's to refuse.
      return value.type() == element_type::INT64 && !value.get_int64().get(item.position);
    case Field::Category:
      return take_optional_text(item.category, value);
    case Field::SmName:
      return take_optional_text(item.secret_manager_name, value);
    case Field::SmConfigId:
      return take_optional_text(item.secret_manager_config_id, value);
    case Field::SmVersion:
      return take_optional_text(item.secret_manager_version, value);
    case Field::SmLastSyncAt:
      return take_optional_text(item.secret_manager_last_sync_at, value);
    case Field::ProjectId: {
      if (value.is_null()) return true;
      std::string_view owner;
      return !value.get_string().get(owner) && owner == project_id;
    }
    case Field::Other:
      return true;
  }
  return false;
}

bool read_item(element value, ItemFields& item, const std::string& project_id) {
  simdjson::dom::object object;
  if (value.get_object().get(object)) return false;
  unsigned seen = 0;
  for (const auto [key, field_value] : object) {
    const Field field = field_named(key);
    if (field != Field::Other) {
      const unsigned bit = 1u << unsigned(field);
      if (seen & bit) return false;  // which one counts is the general path's to say
      seen |= bit;
    }
    if (!take_field(item, field, field_value, project_id)) return false;
  }
  return (seen & kRequired) == kRequired;
}

// A scalar as the JSON library reads it: a number without sign is unsigned there, and -0 is signed,
// which the parser here does not tell from 0 (so a 0 is left to the general path).
std::optional<json> scalar(element value) {
  switch (value.type()) {
    case element_type::STRING:
      return json(std::string(value.get_string().value_unsafe()));
    case element_type::BOOL:
      return json(value.get_bool().value_unsafe());
    case element_type::NULL_VALUE:
      return json(nullptr);
    case element_type::INT64: {
      const std::int64_t number = value.get_int64().value_unsafe();
      if (number == 0) return std::nullopt;
      if (number > 0) return json(static_cast<std::uint64_t>(number));
      return json(number);
    }
    case element_type::UINT64:
      return json(value.get_uint64().value_unsafe());
    case element_type::DOUBLE:
      return json(value.get_double().value_unsafe());
    default:
      return std::nullopt;
  }
}

// A parser keeps its buffers (some ten bytes per byte of text) for the next body, so a save does not
// pay for fresh memory each time. Only a few are kept, each for bodies up to a size, so that what is
// kept stays bounded whatever the number of connections.
class ParserPool {
 public:
  class Lease {
   public:
    Lease(ParserPool& pool, std::unique_ptr<simdjson::dom::parser> parser) : pool_(pool), parser_(std::move(parser)) {}
    ~Lease() { pool_.give_back(std::move(parser_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    simdjson::dom::parser& operator*() { return *parser_; }

   private:
    ParserPool& pool_;
    std::unique_ptr<simdjson::dom::parser> parser_;
  };

  Lease take() {
    std::unique_ptr<simdjson::dom::parser> parser;
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        parser = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    if (!parser) parser = std::make_unique<simdjson::dom::parser>();
    return Lease(*this, std::move(parser));
  }

 private:
  static constexpr std::size_t kKept = 8;
  static constexpr std::size_t kKeptCapacity = 1 << 20;

  void give_back(std::unique_ptr<simdjson::dom::parser> parser) {
    if (parser->capacity() > kKeptCapacity) return;
    std::lock_guard lock(mutex_);
    if (idle_.size() < kKept) idle_.push_back(std::move(parser));
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<simdjson::dom::parser>> idle_;
};

}  // namespace

// The text is checked whole (structure, UTF-8, escapes, numbers) by a validating parser before any
// field is read, and that parser refuses every text the general path refuses; the texts it refuses
// that the general path takes (integers beyond 64 bits, a byte-order mark, text after a NUL) go there.
std::optional<ConfigSaveBody> read_regular_config_body(const std::string& text, const std::string& project_id) {
  static ParserPool pool;
  auto lease = pool.take();
  simdjson::dom::parser& parser = *lease;
  if ((parser.capacity() < text.size() || parser.max_depth() != kMaxRegularDepth) &&
      parser.allocate(text.size(), kMaxRegularDepth))
    return std::nullopt;
  element root;
  if (parser.parse(text).get(root)) return std::nullopt;
  simdjson::dom::object object;
  if (root.get_object().get(object)) return std::nullopt;

  ConfigSaveBody body{json::object(), {}};
  bool had_items = false;
  for (const auto [key, value] : object) {
    if (key != "items") {
      // Another container at the top is not regular.
      auto other = scalar(value);
      if (!other) return std::nullopt;
      body.rest[std::string(key)] = std::move(*other);
      continue;
    }
    simdjson::dom::array items;
    if (had_items || value.get_array().get(items)) return std::nullopt;
    had_items = true;
    body.items.reserve(items.size());
    for (const element item : items)
      if (!read_item(item, body.items.emplace_back(), project_id)) return std::nullopt;
  }
  if (!had_items) return std::nullopt;
  body.rest["items"] = json::array();
  return body;
}

}  // namespace kovra::service
