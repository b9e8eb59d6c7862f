/*
 * Tests the PermissionSet resolved from the main capability and the permission catalogue in
 * config. check admits listed commands from the local "main" window, returns their Scope, and
 * throws CommandError with the ACL text for anything else. The file also covers origin_of,
 * scope_allows on the returned scopes, duplicate entries for a command granted twice, the
 * logic_error for an unknown permission, and glob_match.
 */
#include "shell/permissions.hpp"

#include <gtest/gtest.h>

namespace kovra::shell {
namespace {

// A function-local static is resolved once, on first use, and shared by every test below.
const PermissionSet& main_set() {
  static const PermissionSet set = PermissionSet::resolve(config::main_capability(), config::permission_catalogue());
  return set;
}

// The refusal text, or empty when the command is admitted.
std::string refusal(std::string_view command, RequestOrigin origin = RequestOrigin::local,
                    std::string_view window = "main") {
  // On success the returned Scope is discarded; only whether a refusal was thrown matters here.
  try {
    main_set().check(command, origin, window);
    return {};
  } catch (const CommandError& error) {
    return error.what();
  }
}

TEST(Permissions, AdmitsWhatTheInterfaceCallsFromTheMainWindow) {
  for (std::string_view command : {"plugin:opener|open_url",
                                   "plugin:path|resolve_directory",
                                   "plugin:vault|initialize",
                                   "plugin:vault|create_client",
                                   "plugin:vault|load_client",
                                   "plugin:vault|get_store_record",
                                   "plugin:vault|save_store_record",
                                   "plugin:vault|save",
                                   "plugin:store|load",
                                   "plugin:store|get",
                                   "plugin:store|set",
                                   "plugin:store|delete",
                                   "plugin:store|keys",
                                   "plugin:store|save",
                                   "plugin:dialog|open",
                                   "plugin:dialog|save",
                                   "plugin:dialog|message",
                                   "plugin:dialog|confirm",
                                   "plugin:window|start_dragging",
                                   "plugin:window|internal_toggle_maximize",
                                   "plugin:fs|write_file"})
    EXPECT_EQ(refusal(command), "") << command;
}

// Covers an unknown plugin, an empty command after "plugin:dialog|" and a bare name with no plugin
// prefix, all refused with the same text shape.
TEST(Permissions, RefusesUngrantedCommandsWithTheAclText) {
  for (std::string_view command :
       {"plugin:vault|remove_store_record", "plugin:vault|remove_secret", "plugin:vault|destroy", "plugin:fs|remove",
        "plugin:fs|rename", "plugin:opener|open_path", "plugin:window|close", "plugin:window|set_title",
        "plugin:app|set_theme", "plugin:unknown|open", "plugin:dialog|", "check_vault_exists"})
    EXPECT_EQ(refusal(command), "Command " + std::string(command) + " not allowed by ACL");
}

// Window labels match exactly: "main2" and the empty label are refused, and a remote origin is
// refused even from "main".
TEST(Permissions, RefusesOtherWindowsAndRemoteOrigins) {
  const std::string text = "Command plugin:store|get not allowed by ACL";
  EXPECT_EQ(refusal("plugin:store|get", RequestOrigin::local, "settings"), text);
  EXPECT_EQ(refusal("plugin:store|get", RequestOrigin::local, "main2"), text);
  EXPECT_EQ(refusal("plugin:store|get", RequestOrigin::local, ""), text);
  EXPECT_EQ(refusal("plugin:store|get", RequestOrigin::remote, "main"), text);
}

TEST(Permissions, OnlyTheAppsOwnOriginIsLocal) {
  struct Case {
    std::string_view uri;
    RequestOrigin origin;
  } cases[] = {
      {"kovra://localhost", RequestOrigin::local},
      {"kovra://localhost/", RequestOrigin::local},
      {"kovra://localhost/projects/7?tab=files#top", RequestOrigin::local},
      {"kovra://localhost.example.com/", RequestOrigin::remote},
      {"kovra://localhost:8080/", RequestOrigin::remote},
      {"https://localhost/", RequestOrigin::remote},
      {"http://localhost:8080/auth/login", RequestOrigin::remote},
      {"about:blank", RequestOrigin::remote},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_of(c.uri), c.origin) << c.uri;
}

// Four schemes pass, while "https:/x" with one slash, uppercase "HTTPS" and the empty string are
// refused, so this scope's matching is case-sensitive.
TEST(Permissions, OpenerScopeAdmitsOnlyItsFourSchemes) {
  Scope opener = main_set().check("plugin:opener|open_url", RequestOrigin::local, "main");
  for (std::string_view url :
       {"https://example.com/auth/login?app=kovra", "http://localhost:8080/", "mailto:a@b.c", "tel:+4712345678"})
    EXPECT_TRUE(scope_allows(opener, url)) << url;
  for (std::string_view url :
       {"file:///etc/passwd", "ftp://example.com/", "javascript:alert(1)", "https:/x", "HTTPS://example.com", ""})
    EXPECT_FALSE(scope_allows(opener, url)) << url;
}

// Passing check for write_file does not admit any path: this scope refuses every path tried,
// including the empty one.
TEST(Permissions, FileSystemGlobalScopeAllowsNothing) {
  Scope fs = main_set().check("plugin:fs|write_file", RequestOrigin::local, "main");
  EXPECT_FALSE(scope_allows(fs, "/home/user/.env"));
  EXPECT_FALSE(scope_allows(fs, ""));
}

// dialog|open is granted through two permissions and gets two equal entries rather than one merged
// entry; dialog|ask, granted once, has one.
TEST(Permissions, TwiceGrantedCommandHasTwoEqualEntries) {
  auto entries = main_set().entries("plugin:dialog|open");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], entries[1]);
  EXPECT_EQ(main_set().entries("plugin:dialog|ask").size(), 1u);
}

TEST(Permissions, UnknownPermissionInACapabilityIsAFaultOfTheData) {
  constexpr std::string_view kWindows[] = {"main"};
  constexpr std::string_view kMissing[] = {"dialog:allow-everything"};
  // A capability for the main window that names a permission missing from the catalogue.
  config::Capability broken{"broken", kWindows, true, kMissing, {}};
  // Resolving such data throws std::logic_error instead of silently dropping the grant.
  EXPECT_THROW(PermissionSet::resolve(broken, config::permission_catalogue()), std::logic_error);
}

// The pattern must match the whole text; a star matches any run, including an empty one ("m*n"
// matches "mn", "*" matches ""). "a*b*c" fails on "axxbyy" because no 'c' follows the last star.
TEST(Glob, StarMatchesAnyRun) {
  struct Case {
    std::string_view pattern, text;
    bool matches;
  } cases[] = {
      {"main", "main", true}, {"main", "mainx", false},        {"main", "mai", false},
      {"*", "", true},        {"ma*", "main", true},           {"*in", "main", true},
      {"m*n", "mn", true},    {"a*b*c", "axxbyyc", true},      {"a*b*c", "axxbyy", false},
      {"*a*", "bbb", false},  {"https://*", "https://", true},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
}

}  // namespace
}  // namespace kovra::shell
