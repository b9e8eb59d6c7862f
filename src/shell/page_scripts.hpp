#pragma once
// The shell's own page scripts, embedded at build time from shell/scripts/ and facilities/dialog/.
#include <string>
#include <string_view>

namespace kovra::shell {

extern const std::string_view bootstrap_template;
extern const std::string_view dialog_page_script;

// The bootstrap with the run's invoke key in place of its placeholder.
std::string bootstrap_script(std::string_view invoke_key);
inline std::string_view dialog_script() { return dialog_page_script; }

}  // namespace kovra::shell
