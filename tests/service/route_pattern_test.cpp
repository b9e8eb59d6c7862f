#include "http/route_pattern.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace kovra::service::testing {
namespace {

TEST(RoutePattern, TurnsNamedCapturesIntoTheGroupsRoutesHaveAlwaysMatched) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/teams/my", "/teams/my"},
      {"/me/public-key", "/me/public-key"},
      {"/projects/{project}", "/projects/([^/]+)"},
      {"/projects/{project}/files/{file}", "/projects/([^/]+)/files/([^/]+)"},
      {"/google/v1/projects/{project}/secrets/{secret}/versions/{version}:access",
       "/google/v1/projects/([^/]+)/secrets/([^/]+)/versions/([^/:]+):access"},
      // Literal text means itself, never a pattern.
      {"/a.b/(c)|d+", R"(/a\.b/\(c\)\|d\+)"},
      {"/{x}^y", R"(/([^/\^]+)\^y)"},
  };
  for (const auto& [path, regex] : cases) EXPECT_EQ(RoutePattern(path).regex(), regex) << path;
}

// What each path gives its captures, or nothing when the route does not match it.
TEST(RoutePattern, CapturesAreFoundByNameAndSpanWhatTheirSegmentAllows) {
  const RoutePattern files("/projects/{project}/files/{file}");
  const RoutePattern version("/versions/{version}:access");
  struct Case {
    const RoutePattern& route;
    std::string path;
    std::map<std::string, std::string> captures;
  };
  const std::vector<Case> cases = {
      {files, "/projects/p-1/files/f%20:2", {{"project", "p-1"}, {"file", "f%20:2"}}},
      {files, "/projects//files/f", {}},
      {files, "/projects/p/files/f/extra", {}},
      {version, "/versions/latest:access", {{"version", "latest"}}},
      {version, "/versions/1:2:access", {}},
      {version, "/versions/:access", {}},
  };
  for (const auto& [route, path, captures] : cases) {
    SCOPED_TRACE(path);
    std::smatch match;
    const bool matched = std::regex_match(path, match, std::regex(route.regex()));
    EXPECT_EQ(matched, !captures.empty());
    if (!matched) continue;
    const PathCaptures found(route, match);
    for (const auto& [name, text] : captures) EXPECT_EQ(found.capture(name), text) << name;
  }
}

TEST(RoutePattern, AMalformedPathFailsAtRegistration) {
  for (const char* path : {"/a/{", "/a/}", "/a/{}", "/a/{x-y}", "/a/{x}/b/{x}", "/a/{x}{y}"})
    EXPECT_THROW(RoutePattern{path}, std::invalid_argument) << path;
}

TEST(RoutePattern, ANameThePathLacksIsAProgrammingError) {
  const RoutePattern route("/teams/{team}/members/{user}");
  std::smatch match;
  const std::string path = "/teams/t1/members/u1";
  ASSERT_TRUE(std::regex_match(path, match, std::regex(route.regex())));
  EXPECT_THROW(PathCaptures(route, match).capture("member"), std::logic_error);
}

}  // namespace
}  // namespace kovra::service::testing
