#include "shell/json_wipe.hpp"

#include <sodium.h>

#include <vector>

namespace kovra::shell {

// Iterative: arguments may arrive nested deeper than the stack allows recursion.
void wipe_json(nlohmann::json& value) {
  std::vector<nlohmann::json*> pending{&value};
  while (!pending.empty()) {
    nlohmann::json* node = pending.back();
    pending.pop_back();
    if (node->is_string()) {
      auto& text = node->get_ref<std::string&>();
      sodium_memzero(text.data(), text.size());
    } else if (node->is_structured()) {
      for (auto& member : *node) pending.push_back(&member);
    }
  }
}

}  // namespace kovra::shell
