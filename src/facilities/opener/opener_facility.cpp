#include "facilities/opener/opener_facility.hpp"

#include <fnmatch.h>
#include <gio/gio.h>

#include <algorithm>
#include <memory>

#include "shell/args.hpp"

namespace kovra::facilities::opener {
namespace {

using nlohmann::json;

// fnmatch without flags: "*" also runs across "/" and a leading ".".
bool matches_any(const std::vector<std::string>& patterns, const std::string& url) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return ::fnmatch(pattern.c_str(), url.c_str(), 0) == 0; });
}

}  // namespace

void launch_with_default_handler(const std::string& url) {
  GError* raw_error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error)) return;
  std::unique_ptr<GError, decltype(&g_error_free)> error(raw_error, g_error_free);
  throw shell::CommandError(error ? error->message : "the URL could not be opened");
}

std::vector<shell::Command> OpenerFacility::commands() {
  return {{"open_url", [this](const json& args, const shell::Scope& scope) -> json {
             const std::string url = shell::text_arg(args, shell::full_command_name("opener", "open_url"), "url");
             if (!matches_any(scope.allowed, url) || matches_any(scope.denied, url))
               throw shell::CommandError("Not allowed to open url " + url);
             launch_(url);
             return nullptr;
           }}};
}

}  // namespace kovra::facilities::opener
