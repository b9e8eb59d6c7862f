#pragma once
// Request arguments and replies can carry a password, record bytes or a file's contents: the shell
// zeroes every value of such JSON before its memory is released.
#include <nlohmann/json.hpp>

namespace kovra::shell {

// Zeroes every string's bytes in place; the shape (keys, sizes) stays. Numbers need nothing: the
// json type nulls each node it moves out while it releases an array or object.
void wipe_json(nlohmann::json& value);

// Wipes a JSON value that lives elsewhere when the scope ends.
class WipeOnExit {
 public:
  explicit WipeOnExit(nlohmann::json& target) : target_(target) {}
  ~WipeOnExit() { wipe_json(target_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  nlohmann::json& target_;
};

// A JSON value that wipes itself when released; each copy wipes its own memory.
class WipedJson {
 public:
  explicit WipedJson(nlohmann::json value) : value_(std::move(value)) {}
  ~WipedJson() { wipe_json(value_); }
  WipedJson(const WipedJson&) = default;
  WipedJson(WipedJson&&) noexcept = default;
  WipedJson& operator=(const WipedJson&) = delete;
  WipedJson& operator=(WipedJson&&) = delete;
  const nlohmann::json& get() const { return value_; }

 private:
  nlohmann::json value_;
};

}  // namespace kovra::shell
