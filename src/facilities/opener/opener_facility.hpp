#pragma once
// Facility "opener": opens a URL with the system's default handler.
//
// Operation   arguments   reply
// open_url    {url}       null; "Not allowed to open url " + url unless a scope pattern matches
//
// The URL is checked against the request's scope: it must match an allowed pattern ("*" matches
// any run of characters) and no denied one. The permission set hands over kDefaultUrlScope.
#include <functional>
#include <string>
#include <string_view>

#include "shell/facility.hpp"

namespace kovra::facilities::opener {

// The opener's global scope in the app's permission set.
inline const shell::Scope kDefaultUrlScope{{"mailto:*", "tel:*", "http://*", "https://*"}, {}};

// The link-click handler injected into every page (from link-click.js).
extern const std::string_view link_click_script;

// Hands the URL to the desktop; throws shell::CommandError with the system's text.
using UrlLauncher = std::function<void(const std::string& url)>;
void launch_with_default_handler(const std::string& url);

class OpenerFacility final : public shell::Facility {
 public:
  explicit OpenerFacility(UrlLauncher launch = launch_with_default_handler) : launch_(std::move(launch)) {}

  std::string_view name() const override { return "opener"; }
  std::string_view page_script() const override { return link_click_script; }
  std::vector<shell::Command> commands() override;

 private:
  UrlLauncher launch_;
};

}  // namespace kovra::facilities::opener
