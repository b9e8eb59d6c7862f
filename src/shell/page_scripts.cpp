#include "shell/page_scripts.hpp"

#include <stdexcept>

namespace kovra::shell {

std::string bootstrap_script(std::string_view invoke_key) {
  static constexpr std::string_view kPlaceholder = "__KOVRA_INVOKE_KEY__";
  std::string script(bootstrap_template);
  auto at = script.find(kPlaceholder);
  if (at == std::string::npos) throw std::logic_error("the bootstrap script has no invoke key placeholder");
  script.replace(at, kPlaceholder.size(), invoke_key);
  return script;
}

}  // namespace kovra::shell
