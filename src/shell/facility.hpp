#pragma once
// The seam between the shell and its facilities: a facility declares its name,
// an optional page script and a table of commands; the shell knows nothing else.
#include <functional>
#include <memory>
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

// One reply per request; either call ends it. Called on the thread that owns the web view.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(const nlohmann::json& value) = 0;
  virtual void reject(const std::string& text) = 0;
};

// A command has exactly one of the two forms.
struct Command {
  std::string operation;  // the full name is "plugin:" + facility + "|" + operation
  // Runs on the worker pool; answers with JSON or throws CommandError.
  std::function<nlohmann::json(const nlohmann::json& args, const Scope& scope)> run;
  // Work the toolkit allows only on the main thread (a dialog, a window move): starts there and answers
  // through the responder whenever it is done, so a dialog left open holds no worker. May throw CommandError.
  std::function<void(const nlohmann::json& args, const Scope& scope, std::shared_ptr<Responder> responder)>
      start_on_main;
};

class Facility {
 public:
  virtual ~Facility() = default;
  virtual std::string_view name() const = 0;
  // Injected into every page at document start; empty when the facility has none.
  virtual std::string_view page_script() const { return {}; }
  virtual std::vector<Command> commands() = 0;
};

inline std::string full_command_name(std::string_view facility, std::string_view operation) {
  return "plugin:" + std::string(facility) + "|" + std::string(operation);
}

}  // namespace kovra::shell
