#pragma once
// The seam between the shell and its facilities: a facility declares its name,
// an optional page script and a table of commands; the shell knows nothing else.
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::shell {

// A rejection whose text reaches the interface unchanged.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Patterns the permission check hands to a facility with each request.
struct Scope {
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
};

struct Command {
  std::string operation;  // the full name is "plugin:" + facility + "|" + operation
  std::function<nlohmann::json(const nlohmann::json& args, const Scope& scope)> run;
};

class Facility {
 public:
  virtual ~Facility() = default;
  virtual std::string_view name() const = 0;
  // Injected into every page at document start; empty when the facility has none.
  virtual std::string_view page_script() const { return {}; }
  // Commands run on the shell's worker pool; they answer with JSON or throw CommandError.
  virtual std::vector<Command> commands() = 0;
};

inline std::string full_command_name(std::string_view facility, std::string_view operation) {
  return "plugin:" + std::string(facility) + "|" + std::string(operation);
}

}  // namespace kovra::shell
