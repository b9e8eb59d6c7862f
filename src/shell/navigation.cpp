#include "shell/navigation.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace kovra::shell {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// The schemes the opener's scope admits.
constexpr std::array<std::string_view, 4> kExternalSchemes{"http:", "https:", "mailto:", "tel:"};

}  // namespace

bool is_app_origin(std::string_view uri, std::string_view scheme) {
  if (!starts_with_ignoring_case(uri, scheme)) return false;
  uri.remove_prefix(scheme.size());
  constexpr std::string_view kAuthority = "://localhost";
  if (!starts_with_ignoring_case(uri, kAuthority)) return false;
  uri.remove_prefix(kAuthority.size());
  // "localhost.example", "localhost:8080" or "localhost@host" name another origin.
  return uri.empty() || uri.front() == '/' || uri.front() == '?' || uri.front() == '#';
}

NavigationVerdict decide_navigation(std::string_view uri, std::string_view scheme, bool user_link_click) {
  if (is_app_origin(uri, scheme)) return NavigationVerdict::follow;
  if (user_link_click && std::any_of(kExternalSchemes.begin(), kExternalSchemes.end(),
                                     [&](std::string_view s) { return starts_with_ignoring_case(uri, s); }))
    return NavigationVerdict::open_externally;
  return NavigationVerdict::ignore;
}

}  // namespace kovra::shell
