/*
 * Compiles a path template into a regular expression and the ordered list of its capture names,
 * rejecting malformed templates as it goes. Literal characters are escaped one by one; each {name}
 * becomes a group whose character class stops at the character after the closing brace. capture()
 * maps a name back to its group by its position in names_.
 */
#include "http/route_pattern.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace kovra::service {
namespace {

bool is_name(std::string_view name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

void append_literal(std::string& regex, char c) {
  // Escapes regex metacharacters; '{' and '}' never reach here, because the constructor handles
  // both.
  if (std::string_view("^$\\.*+?()[]|").find(c) != std::string_view::npos) regex += '\\';
  regex += c;
}

// The character class of one capture: anything but '/' and the character that ends it.
std::string capture_group(char stop) {
  std::string group = "([^/";
  if (stop != '/') {
    // These characters are special inside a bracket class; for example, stop ']' gives ([^/\]]+).
    if (std::string_view("\\]^-[").find(stop) != std::string_view::npos) group += '\\';
    group += stop;
  }
  return group + "]+)";
}

}  // namespace

RoutePattern::RoutePattern(std::string_view path) : path_(path) {
  const auto malformed = [&](const std::string& why) { return std::invalid_argument("Route " + path_ + ": " + why); };
  for (std::size_t at = 0; at < path.size();) {
    const char c = path[at];
    if (c == '}') throw malformed("'}' without '{'");
    if (c != '{') {
      append_literal(regex_, c);
      ++at;
      continue;
    }
    const std::size_t close = path.find('}', at);
    if (close == std::string_view::npos) throw malformed("'{' without '}'");
    const std::string_view name = path.substr(at + 1, close - at - 1);
    if (!is_name(name)) throw malformed("capture name '" + std::string(name) + "' is not a word");
    if (std::find(names_.begin(), names_.end(), name) != names_.end())
      throw malformed("capture '" + std::string(name) + "' appears twice");
    at = close + 1;
    // For "/v/{version}:access" the stop is ':' and the group is ([^/:]+); a capture at the end of
    // the path stops at '/' alone.
    const char stop = at < path.size() ? path[at] : '/';
    if (stop == '{') throw malformed("capture '" + std::string(name) + "' runs into the next one");
    names_.emplace_back(name);
    regex_ += capture_group(stop);
  }
}

std::string RoutePattern::capture(const httplib::Match& matches, std::string_view name) const {
  const auto found = std::find(names_.begin(), names_.end(), name);
  if (found == names_.end()) throw std::logic_error("Route " + path_ + " has no capture '" + std::string(name) + "'");
  // Group 0 is the whole match, so the name at index 0 of names_ is group 1.
  return matches[static_cast<std::size_t>(found - names_.begin()) + 1].str();
}

}  // namespace kovra::service
