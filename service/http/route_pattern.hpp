#pragma once
// A route's path with named captures, "/projects/{project}/files/{file}", as the regular expression the
// server matches and the names of its groups.
#include <httplib.h>

#include <string>
#include <string_view>
#include <vector>

namespace kovra::service {

class RoutePattern {
 public:
  // A capture is one or more characters up to the next '/'; when literal text follows it inside its
  // segment ("{version}:access"), it also stops before that text's first character. A malformed path
  // (unclosed or stray brace, empty or repeated name, two captures side by side) throws
  // std::invalid_argument, so a route with a typo stops the service at start.
  explicit RoutePattern(std::string_view path);

  const std::string& regex() const { return regex_; }
  // The text `name` matched in `matches`; a name the path lacks is a programming error (std::logic_error).
  std::string capture(const httplib::Match& matches, std::string_view name) const;

 private:
  std::string path_;
  std::string regex_;
  std::vector<std::string> names_;
};

// One request's captures, looked up by name.
class PathCaptures {
 public:
  PathCaptures(const RoutePattern& route, const httplib::Match& matches) : route_(route), matches_(matches) {}
  std::string capture(std::string_view name) const { return route_.capture(matches_, name); }

 private:
  const RoutePattern& route_;
  const httplib::Match& matches_;
};

}  // namespace kovra::service
