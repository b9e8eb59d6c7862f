#include "store/config_body.hpp"

#include <cstdint>
#include <limits>
#include <string_view>

namespace kovra::service {
namespace {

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

// Events of the JSON library's own parser, so the text it accepts is the text read here. A handler
// that returns false stops the parse: the body is then not regular.
class Reader {
 public:
  using string_t = json::string_t;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using binary_t = json::binary_t;

  explicit Reader(const std::string& project_id) : project_id_(project_id) {}

  bool null() {
    return scalar(json(nullptr), [](ItemFields&, Field field) { return field >= Field::Category; });
  }
  bool boolean(bool value) {
    return scalar(json(value), [value](ItemFields& item, Field field) {
      if (field != Field::Sensitive) return false;
      item.sensitive = value;
      return true;
    });
  }
  bool number_integer(number_integer_t value) { return integer(value); }
  bool number_unsigned(number_unsigned_t value) {
    // Above 2^63 - 1 the general path refuses a position.
    if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      return scalar(json(value), [](ItemFields&, Field) { return false; });
    return integer(static_cast<std::int64_t>(value));
  }
  bool number_float(number_float_t value, const string_t&) {
    return scalar(json(value), [](ItemFields&, Field) { return false; });
  }
  bool string(string_t& value) {
    if (depth_ == 1) {
      if (key_ == "items") return false;
      rest_[key_] = std::move(value);
      return true;
    }
    return scalar(json(), [&](ItemFields& item, Field field) { return take_text(item, field, value); });
  }
  bool binary(binary_t&) { return false; }

  bool start_object(std::size_t) {
    if (depth_ >= kMaxJsonDepth) return false;
    ++depth_;
    if (skipping_) return true;
    if (depth_ == 1) return true;
    if (depth_ == 3 && in_items_) {
      items_.emplace_back();
      seen_ = 0;
      return true;
    }
    return skip_value();
  }
  bool start_array(std::size_t) {
    if (depth_ >= kMaxJsonDepth) return false;
    ++depth_;
    if (skipping_) return true;
    if (depth_ == 2 && key_ == "items" && !had_items_) {
      in_items_ = had_items_ = true;
      return true;
    }
    return skip_value();
  }
  bool end_object() {
    --depth_;
    if (skipping_) return end_skipped();
    // An item ends: every field it needs is there.
    return depth_ != 2 || (seen_ & kRequired) == kRequired;
  }
  bool end_array() {
    --depth_;
    if (skipping_) return end_skipped();
    if (depth_ == 1) in_items_ = false;
    return true;
  }
  bool key(string_t& name) {
    if (skipping_) return true;
    if (depth_ == 1) {
      key_ = std::move(name);
      return true;
    }
    field_ = field_named(name);
    if (field_ == Field::Other) return true;
    const unsigned bit = 1u << unsigned(field_);
    if (seen_ & bit) return false;  // which one counts is the general path's to say
    seen_ |= bit;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::optional<ConfigSaveBody> result() {
    if (!had_items_) return std::nullopt;
    rest_["items"] = json::array();
    return ConfigSaveBody{std::move(rest_), std::move(items_)};
  }

 private:
  // A scalar at the top level goes to the rest of the body; in an item, `take` stores it in its field
  // (false when the field cannot hold it); anything else is not regular.
  template <class Take>
  bool scalar(json value, Take take) {
    if (skipping_) return true;
    if (depth_ == 1) {
      if (key_ == "items") return false;  // the general path says what is wrong with it
      rest_[key_] = std::move(value);
      return true;
    }
    if (depth_ != 3 || !in_items_) return false;
    return field_ == Field::Other || take(items_.back(), field_);
  }
  bool integer(std::int64_t value) {
    return scalar(json(value), [value](ItemFields& item, Field field) {
      if (field != Field::Position) return false;
      item.position = value;
      return true;
    });
  }
  bool take_text(ItemFields& item, Field field, string_t& value) {
    switch (field) {
      case Field::Id:
        if (value.find_first_not_of(" \t\r\n") == std::string::npos) return false;
        item.id = std::move(value);
        return true;
      case Field::Name:
        item.name = std::move(value);
        return true;
      case Field::Value:
        item.value = std::move(value);
        return true;
      case Field::Category:
        item.category = std::move(value);
        return true;
      case Field::SmName:
        item.secret_manager_name = std::move(value);
        return true;
      case Field::SmConfigId:
        item.secret_manager_config_id = std::move(value);
        return true;
      case Field::SmVersion:
        item.secret_manager_version = std::move(value);
        return true;
      case Field::SmLastSyncAt:
        item.secret_manager_last_sync_at = std::move(value);
        return true;
      case Field::ProjectId:
        return value == project_id_;
      default:
        return false;
    }
  }
  // A container under a field that is not the list's own is passed over; anywhere else it is not regular.
  bool skip_value() {
    if (depth_ != 4 || !in_items_ || field_ != Field::Other) return false;
    skipping_ = depth_;
    return true;
  }
  bool end_skipped() {
    if (depth_ < skipping_) skipping_ = 0;
    return true;
  }

  const std::string& project_id_;
  int depth_ = 0;
  int skipping_ = 0;  // the depth of the container passed over, 0 when none
  std::string key_;
  bool in_items_ = false;
  bool had_items_ = false;
  Field field_ = Field::Other;
  unsigned seen_ = 0;
  json rest_ = json::object();
  std::vector<ItemFields> items_;
};

}  // namespace

std::optional<ConfigSaveBody> read_regular_config_body(const std::string& text, const std::string& project_id) {
  Reader reader(project_id);
  if (!json::sax_parse(text, &reader, json::input_format_t::json, true, false)) return std::nullopt;
  return reader.result();
}

}  // namespace kovra::service
