#pragma once
// Where the main window may go: only the app's own pages; links to the web leave for the system's handler.
#include <string_view>

namespace kovra::shell {

// True for "<scheme>://localhost" with any path, query or fragment, and nothing else.
bool is_app_origin(std::string_view uri, std::string_view scheme);

enum class NavigationVerdict { follow, open_externally, ignore };

// `user_link_click`: the user clicked a link (not a script, a form, a drop or a redirect).
NavigationVerdict decide_navigation(std::string_view uri, std::string_view scheme, bool user_link_click);

}  // namespace kovra::shell
