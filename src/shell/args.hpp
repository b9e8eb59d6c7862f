#pragma once
// Reading command arguments by their camelCase keys; a bad one rejects the call.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/facility.hpp"

namespace kovra::shell {

[[noreturn]] inline void reject_argument(std::string_view command, std::string_view key, std::string_view why) {
  throw CommandError("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                     "`: " + std::string(why));
}

inline const nlohmann::json& required_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  if (!args.is_object()) reject_argument(command, key, "command arguments must be an object");
  auto it = args.find(key);
  if (it == args.end() || it->is_null())
    reject_argument(command, key, "command " + std::string(command) + " missing required key " + std::string(key));
  return *it;
}

// Read in place, for a text that may be a secret: a password or a file's contents is never copied out of the request.
inline const std::string& text_arg_ref(const nlohmann::json& args, std::string_view command, std::string_view key) {
  const auto& value = required_arg(args, command, key);
  if (!value.is_string()) reject_argument(command, key, "invalid type: expected a string");
  return value.get_ref<const std::string&>();
}

inline std::string text_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  return text_arg_ref(args, command, key);
}

}  // namespace kovra::shell
