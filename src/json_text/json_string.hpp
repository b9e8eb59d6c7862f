#pragma once
// A JSON string literal as the JSON library writes it without ASCII-only output: quote, backslash and control
// characters escaped (the short forms where JSON has one, \u00xx otherwise), every other byte copied as it is.
// Stored checksums and files depend on these exact bytes.
#include <string>
#include <string_view>

namespace kovra::json_text {

// Appends `text` to `out` as a quoted JSON string.
void append_json_string(std::string& out, std::string_view text);

}  // namespace kovra::json_text
