#pragma once
// The page's bridge messages and their replies, read and built as JavaScript values: no JSON text of a
// request (which may carry a password) or of a reply (which may carry record bytes) is ever made.
#include <jsc/jsc.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "shell/bridge.hpp"
#include "shell/gobject_ptr.hpp"

namespace kovra::shell {

// Arguments nested deeper than the bridge takes; what() is the bridge's invalid-argument text.
class NestedTooDeep : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The value as JSON.stringify would give it: undefined and functions dropped from objects and null in
// arrays, toJSON applied, non-finite numbers null, whole numbers exact. Throws NestedTooDeep beyond
// max_depth levels of objects and arrays, std::invalid_argument for a string that is not text.
nlohmann::json json_from_value(JSCValue* value, std::size_t max_depth);

// Reads the page's message { cmd, args, key }; nullopt when it is not one. The arguments are read only
// for the app's own pages: the bridge refuses every other page before it looks at them.
// Throws NestedTooDeep and std::invalid_argument as json_from_value does.
std::optional<BridgeRequest> request_from_message(JSCValue* message, bool local_origin);

// The reply the page's invoke awaits: { ok: true, value } or { ok: false, error }.
GObjectPtr<JSCValue> resolved_reply(JSCContext* context, const nlohmann::json& value);
GObjectPtr<JSCValue> rejected_reply(JSCContext* context, const std::string& text);

}  // namespace kovra::shell
