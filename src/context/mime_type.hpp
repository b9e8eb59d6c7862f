#pragma once
// The Content-Type an asset is served with.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kovra::context {

// html, js, css and svg by extension (scripts as text/javascript, which module scripts need;
// an SVG is never sniffed). Anything else by its content first, then by its name.
std::string mime_type_for(std::string_view key, std::span<const std::uint8_t> body);

}  // namespace kovra::context
