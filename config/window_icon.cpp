// The window's default icon: icons/32x32.rgba as the build embeds it.
#include <string_view>

#include "config/app_config.hpp"

namespace kovra::config {

extern const std::string_view window_icon_pixels;  // icons/32x32.rgba, embedded by the build

std::span<const std::uint8_t> window_icon_rgba() {
  return {reinterpret_cast<const std::uint8_t*>(window_icon_pixels.data()), window_icon_pixels.size()};
}

}  // namespace kovra::config
