/*
 * Converts between JavaScriptCore values and nlohmann::json in both directions, so a bridge
 * message is read and a reply built value by value rather than by parsing or printing a whole
 * document. Incoming values pass through convert, which follows JSON.stringify's rules and caps
 * how deeply objects and arrays may nest. request_from_message reads the cmd and key strings and
 * converts args only for a local origin. Outgoing json is rebuilt by value_of into fresh
 * JavaScript values, and envelope wraps the result in an object with an ok flag. Each string read
 * from JavaScript passes through text_of, which wipes JavaScriptCore's buffer after copying it.
 */
#include "shell/script_message.hpp"

#include <sodium.h>

#include <cmath>
#include <string_view>

#include "shell/json_wipe.hpp"

namespace kovra::shell {
namespace {

using nlohmann::json;

GObjectPtr<JSCValue> property(JSCValue* object, const char* name) {
  return GObjectPtr<JSCValue>(jsc_value_object_get_property(object, name));
}

// The only copy the app takes of a string: JavaScriptCore's UTF-8 buffer is wiped once read.
std::string text_of(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  // A null buffer is reported as std::invalid_argument, which on_message treats as a message that
  // is not a request.
  if (!bytes) throw std::invalid_argument("a string that is not text");
  gsize size = 0;
  // g_bytes_unref_to_data hands over the buffer, copying it only if other references remain, so
  // the bytes can be wiped and freed here.
  auto* data = static_cast<char*>(g_bytes_unref_to_data(bytes, &size));
  std::string text(data, size);
  sodium_memzero(data, size);
  g_free(data);
  return text;
}

// These are the values JSON.stringify skips: object members holding them are left out, array slots
// holding them become null, and a top-level one becomes null.
bool omitted(JSCValue* value) { return jsc_value_is_undefined(value) || jsc_value_is_function(value); }

json number_of(JSCValue* value) {
  const double number = jsc_value_to_double(value);
  // NaN and the infinities have no JSON form; JSON.stringify writes them as null.
  if (!std::isfinite(number)) return nullptr;
  constexpr double kExact = 9007199254740992.0;  // 2^53: every whole double up to here is exact
  // For example, 3.0 becomes unsigned 3 and -7.0 becomes signed -7, while 2.5, or 1e300 (whole but
  // beyond 2^53), stays a double.
  if (std::trunc(number) == number && std::fabs(number) <= kExact) {
    if (number >= 0) return static_cast<json::number_unsigned_t>(number);
    return static_cast<json::number_integer_t>(number);
  }
  return number;
}

// Depth counts objects and arrays, the outermost one being 1.
json convert(JSCValue* value, std::size_t depth, std::size_t max_depth) {
  if (jsc_value_is_null(value) || omitted(value)) return nullptr;
  if (jsc_value_is_boolean(value)) return static_cast<bool>(jsc_value_to_boolean(value));
  if (jsc_value_is_number(value)) return number_of(value);
  if (jsc_value_is_string(value)) return text_of(value);
  if (!jsc_value_is_object(value)) return nullptr;  // a symbol or a big integer: no JSON form
  // A callable toJSON replaces the value before anything else, as a Date becomes its ISO text. The
  // replacement is converted at the same depth because it takes the original's place.
  if (jsc_value_object_has_property(value, "toJSON")) {
    auto to_json = property(value, "toJSON");
    if (jsc_value_is_function(to_json.get())) {
      GObjectPtr<JSCValue> replaced(jsc_value_object_invoke_method(value, "toJSON", G_TYPE_NONE));
      return convert(replaced.get(), depth, max_depth);
    }
  }
  // The check comes after toJSON and applies only to objects and arrays, so scalars never count.
  // With max_depth 2, {a:{b:1}} passes, but in {a:{b:{}}} the inner {} is at depth 3 and throws.
  if (depth > max_depth) throw NestedTooDeep("nested too deep");
  if (jsc_value_is_array(value)) {
    // The length is read as a double and compared against the guint index; a length of 0 gives an
    // empty array.
    const double length = jsc_value_to_double(property(value, "length").get());
    json array = json::array();
    auto& items = array.get_ref<json::array_t&>();
    try {
      for (guint index = 0; index < length; ++index) {
        GObjectPtr<JSCValue> item(jsc_value_object_get_property_at_index(value, index));
        // Holes, undefined and functions become null so later items keep their positions.
        items.push_back(omitted(item.get()) ? json(nullptr) : convert(item.get(), depth + 1, max_depth));
      }
    } catch (...) {
      // The partly built array is wiped before rethrowing, so strings already copied out of the
      // page do not linger in freed memory.
      wipe_json(array);
      throw;
    }
    return array;
  }
  json object = json::object();
  gchar** names = jsc_value_object_enumerate_properties(value);
  try {
    // The null test on name also covers a null result from the enumeration.
    for (gchar** name = names; name && *name; ++name) {
      auto member = property(value, *name);
      if (!omitted(member.get())) object[*name] = convert(member.get(), depth + 1, max_depth);
    }
  } catch (...) {
    // The GLib name array is freed on the error path too, then the partial object is wiped.
    g_strfreev(names);
    wipe_json(object);
    throw;
  }
  g_strfreev(names);
  return object;
}

std::optional<std::string> text_property(JSCValue* object, const char* name) {
  auto value = property(object, name);
  // A missing or non-string property gives nullopt instead of a coerced text.
  if (!jsc_value_is_string(value.get())) return std::nullopt;
  return text_of(value.get());
}

// Whether JavaScriptCore can take the bytes as they are; NUL bytes are text too.
bool is_utf8(std::string_view text) {
  // g_utf8_validate_len fails on any NUL byte, so the text is checked in pieces split at each NUL:
  // "a\0b" checks "a", then "b", and passes.
  for (;;) {
    const auto nul = text.find('\0');
    const auto part = text.substr(0, nul);
    if (!g_utf8_validate_len(part.data(), part.size(), nullptr)) return false;
    if (nul == std::string_view::npos) return true;
    text.remove_prefix(nul + 1);
  }
}

JSCValue* string_value(JSCContext* context, const std::string& text) {
  if (!is_utf8(text)) {
    // A name from the file system, say: each bad byte becomes U+FFFD, as in the other replies.
    auto quoted = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    // The quoted JSON text is parsed back into a JavaScript string. The temporary is then wiped,
    // because it holds the caller's bytes.
    JSCValue* value = jsc_value_new_from_json(context, quoted.c_str());
    sodium_memzero(quoted.data(), quoted.size());
    return value;
  }
  // A view of the caller's bytes, released before the caller wipes them: JavaScriptCore copies them.
  GBytes* view = g_bytes_new_with_free_func(text.data(), text.size(), nullptr, nullptr);
  JSCValue* value = jsc_value_new_string_from_bytes(context, view);
  g_bytes_unref(view);
  return value;
}

JSCValue* value_of(JSCContext* context, const json& value) {
  switch (value.type()) {
    case json::value_t::boolean:
      return jsc_value_new_boolean(context, value.get<bool>());
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      // All three number kinds become a JavaScript number through double, as JavaScript has one
      // number type.
      return jsc_value_new_number(context, value.get<double>());
    case json::value_t::string:
      return string_value(context, value.get_ref<const std::string&>());
    case json::value_t::array: {
      JSCValue* array = jsc_value_new_array(context, G_TYPE_NONE);
      guint index = 0;
      // Indices are assigned from 0 in order, so the JavaScript array has no holes.
      for (const auto& item : value) {
        GObjectPtr<JSCValue> converted(value_of(context, item));
        jsc_value_object_set_property_at_index(array, index++, converted.get());
      }
      return array;
    }
    case json::value_t::object: {
      JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
      constexpr auto kPlain = static_cast<JSCValuePropertyFlags>(
          JSC_VALUE_PROPERTY_CONFIGURABLE | JSC_VALUE_PROPERTY_ENUMERABLE | JSC_VALUE_PROPERTY_WRITABLE);
      for (const auto& [name, member] : value.items()) {
        GObjectPtr<JSCValue> converted(value_of(context, member));
        // Defined, not assigned: a member named "__proto__" stays a member, as JSON.parse makes it.
        jsc_value_object_define_property_data(object, name.c_str(), kPlain, converted.get());
      }
      return object;
    }
    default:
      // json null, and any other kind such as binary, becomes JavaScript null.
      return jsc_value_new_null(context);
  }
}

// Builds { ok, <name>: payload }. The payload is attached as a property, so the caller still owns
// and releases its own reference.
GObjectPtr<JSCValue> envelope(JSCContext* context, bool ok, const char* name, JSCValue* payload) {
  GObjectPtr<JSCValue> reply(jsc_value_new_object(context, nullptr, nullptr));
  GObjectPtr<JSCValue> flag(jsc_value_new_boolean(context, ok));
  jsc_value_object_set_property(reply.get(), "ok", flag.get());
  jsc_value_object_set_property(reply.get(), name, payload);
  return reply;
}

}  // namespace

// The outermost value is at depth 1, matching the counting that convert uses.
json json_from_value(JSCValue* value, std::size_t max_depth) { return convert(value, 1, max_depth); }

std::optional<BridgeRequest> request_from_message(JSCValue* message, bool local_origin) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  auto command = text_property(message, "cmd");
  if (!command) return std::nullopt;
  BridgeRequest request;
  request.command = std::move(*command);
  // A missing or non-string key becomes empty text instead of failing the parse.
  request.invoke_key = text_property(message, "key").value_or("");
  request.local_origin = local_origin;
  request.args = json::object();
  // For any other origin, args stays the empty object set above and the page's value is never
  // walked, however deep or large.
  if (local_origin) {
    auto args = property(message, "args");
    if (!omitted(args.get())) {
      try {
        request.args = json_from_value(args.get(), kMaxArgsDepth);
      } catch (const NestedTooDeep&) {
        // Rethrown with a text built from the command name; on_message sends that text to the page
        // as the rejection.
        throw NestedTooDeep(nested_too_deep_text(request.command));
      }
    }
  }
  return request;
}

GObjectPtr<JSCValue> resolved_reply(JSCContext* context, const nlohmann::json& value) {
  GObjectPtr<JSCValue> payload(value_of(context, value));
  return envelope(context, true, "value", payload.get());
}

GObjectPtr<JSCValue> rejected_reply(JSCContext* context, const std::string& text) {
  GObjectPtr<JSCValue> payload(string_value(context, text));
  return envelope(context, false, "error", payload.get());
}

}  // namespace kovra::shell
