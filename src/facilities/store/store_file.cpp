#include "facilities/store/store_file.hpp"

#include <charconv>
#include <cmath>

#include "json_text/json_string.hpp"

namespace kovra::facilities::store {
namespace {

using json_text::append_json_string;
using nlohmann::json;

template <typename Number>
void write_number(std::string& out, Number value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void write_indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

void write_value(std::string& out, const json& value, int depth);

// `elements` one to a line at depth + 1 between `open` and `close` (both on one line when there are none);
// `write_element` writes one.
template <typename Elements, typename WriteElement>
void write_container(std::string& out, const Elements& elements, char open, char close, int depth,
                     WriteElement write_element) {
  out += open;
  if (elements.empty()) {
    out += close;
    return;
  }
  bool first = true;
  for (const auto& element : elements) {
    if (!first) out += ',';
    first = false;
    out += '\n';
    write_indent(out, depth + 1);
    write_element(element);
  }
  out += '\n';
  write_indent(out, depth);
  out += close;
}

// `members` yields (key, value) pairs in the order they are written.
template <typename Members>
void write_object(std::string& out, const Members& members, int depth) {
  write_container(out, members, '{', '}', depth, [&](const auto& member) {
    append_json_string(out, member.first);
    out += ": ";
    write_value(out, member.second, depth + 1);
  });
}

void write_array(std::string& out, const json& array, int depth) {
  write_container(out, array, '[', ']', depth, [&](const json& element) { write_value(out, element, depth + 1); });
}

void write_value(std::string& out, const json& value, int depth) {
  switch (value.type()) {
    // nlohmann's object is a std::map over std::string, whose order is the keys' unsigned byte order.
    case json::value_t::object:
      write_object(out, value.get_ref<const json::object_t&>(), depth);
      break;
    case json::value_t::array:
      write_array(out, value, depth);
      break;
    case json::value_t::string:
      append_json_string(out, value.get_ref<const std::string&>());
      break;
    case json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case json::value_t::number_integer:
      write_number(out, value.get<std::int64_t>());
      break;
    case json::value_t::number_unsigned:
      write_number(out, value.get<std::uint64_t>());
      break;
    case json::value_t::number_float: {
      double number = value.get<double>();
      if (std::isfinite(number))
        write_number(out, number);  // without a format, to_chars gives the shortest round-trip form
      else
        out += "null";
      break;
    }
    // Binary and discarded values never come out of JSON text, so they have no form of their own.
    case json::value_t::null:
    case json::value_t::binary:
    case json::value_t::discarded:
      out += "null";
      break;
  }
}

}  // namespace

std::string serialize_store(const StoreEntries& entries) {
  std::string out;
  out.reserve(128);
  write_object(out, entries, 0);
  return out;
}

std::optional<StoreEntries> parse_store(std::string_view text) {
  json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  StoreEntries entries;
  for (auto& [key, value] : parsed.items()) entries.emplace(key, std::move(value));
  return entries;
}

}  // namespace kovra::facilities::store
