#include "shell/navigation.hpp"

#include <gtest/gtest.h>

namespace kovra::shell {
namespace {

TEST(Navigation, FollowsOnlyTheAppsOwnOrigin) {
  struct Case {
    const char* uri;
    bool user_link_click;
    NavigationVerdict verdict;
  };
  const Case cases[] = {
      {"kovra://localhost", false, NavigationVerdict::follow},
      {"kovra://localhost/", false, NavigationVerdict::follow},
      {"kovra://localhost/projects/7?tab=files#x", false, NavigationVerdict::follow},
      {"KOVRA://LOCALHOST/", false, NavigationVerdict::follow},
      {"kovra://localhost.example/", false, NavigationVerdict::ignore},
      {"kovra://localhost:8080/", false, NavigationVerdict::ignore},
      {"kovra://localhost@evil.example/", false, NavigationVerdict::ignore},
      {"kovra://other/", false, NavigationVerdict::ignore},
      {"kovrax://localhost/", false, NavigationVerdict::ignore},
      // A script's location change, a form submit, a dropped link or file: nowhere.
      {"http://127.0.0.1:9/page", false, NavigationVerdict::ignore},
      {"https://example.com/", false, NavigationVerdict::ignore},
      {"file:///etc/hostname", false, NavigationVerdict::ignore},
      {"about:blank", false, NavigationVerdict::ignore},
      // A link the user clicked leaves for the system's handler when the opener admits its scheme.
      {"https://example.com/", true, NavigationVerdict::open_externally},
      {"HTTP://example.com/", true, NavigationVerdict::open_externally},
      {"mailto:team@example.com", true, NavigationVerdict::open_externally},
      {"tel:+4912345", true, NavigationVerdict::open_externally},
      {"file:///etc/hostname", true, NavigationVerdict::ignore},
      {"ftp://example.com/", true, NavigationVerdict::ignore},
      {"javascript:alert(1)", true, NavigationVerdict::ignore},
  };
  // The second argument is the app's scheme; a failure prints the uri and the click flag.
  for (const auto& c : cases)
    EXPECT_EQ(decide_navigation(c.uri, "kovra", c.user_link_click), c.verdict) << c.uri << " " << c.user_link_click;
}

}  // namespace
}  // namespace kovra::shell
