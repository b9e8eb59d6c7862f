#include "shell/bridge.hpp"

#include <sodium.h>

#include <stdexcept>
#include <vector>

#include "shell/json_wipe.hpp"

namespace kovra::shell {
namespace {

bool same_key(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

constexpr std::string_view kFacilityPrefix = "plugin:";

// Iterative, so that the depth it measures cannot exhaust the stack.
bool nested_deeper_than(const nlohmann::json& value, std::size_t limit) {
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    if (depth > limit) return true;
    for (const auto& member : *node)
      if (member.is_structured()) pending.emplace_back(&member, depth + 1);
  }
  return false;
}

}  // namespace

std::string nested_too_deep_text(std::string_view command) {
  return "invalid args `args` for command `" + std::string(command) + "`: nested deeper than " +
         std::to_string(kMaxArgsDepth) + " levels";
}

Bridge::Bridge(std::string invoke_key, PermissionGate gate, WorkerPool& workers, MainThreadPost post_to_main)
    : invoke_key_(std::move(invoke_key)),
      gate_(std::move(gate)),
      workers_(workers),
      post_to_main_(std::move(post_to_main)) {}

void Bridge::add_facility(std::shared_ptr<Facility> facility) {
  for (auto& command : facility->commands()) {
    auto name = full_command_name(facility->name(), command.operation);
    if (!commands_.emplace(name, std::move(command)).second) throw std::logic_error("duplicate command name: " + name);
  }
  facilities_.push_back(std::move(facility));
}

void Bridge::set_native_handler(NativeHandler handler) { native_ = std::move(handler); }

void Bridge::handle(BridgeRequest request, std::shared_ptr<Responder> responder) {
  WipeOnExit wipe_args(request.args);  // left empty when moved to a worker, which wipes its own copy
  if (!same_key(request.invoke_key, invoke_key_)) {
    responder->reject("invalid invoke key");
    return;
  }
  // A page from anywhere else gets nothing, native commands included.
  if (!request.local_origin) {
    responder->reject("Command " + request.command + " not allowed by ACL");
    return;
  }
  if (nested_deeper_than(request.args, kMaxArgsDepth)) {
    responder->reject(nested_too_deep_text(request.command));
    return;
  }
  if (request.command.starts_with(kFacilityPrefix)) {
    Scope scope;
    try {
      scope = gate_(request.command, request.window_label, request.local_origin);
    } catch (const CommandError& refusal) {
      responder->reject(refusal.what());
      return;
    }
    auto it = commands_.find(request.command);
    if (it == commands_.end()) {
      responder->reject(request.command + " not found");
      return;
    }
    const Command& command = it->second;
    if (command.start_on_main) {
      start_facility_command(command, request.args, scope, responder);
      return;
    }
    run_facility_command(command, std::move(request.args), std::move(scope), std::move(responder));
    return;
  }
  run_native_command(std::move(request.command), std::move(request.args), std::move(responder));
}

// Every native command touches the disk, where a hostile path (a FIFO, a hung mount) can block: never on the main
// thread.
void Bridge::run_native_command(std::string command, nlohmann::json args, std::shared_ptr<Responder> responder) {
  workers_.post(
      [this, command = std::move(command), args = std::move(args), responder = std::move(responder)]() mutable {
        std::function<void()> answer;
        WipeOnExit wipe_args(args);
        try {
          std::optional<nlohmann::json> value = native_ ? native_(command, args) : std::nullopt;
          if (value) {
            answer = [responder, value = WipedJson(std::move(*value))] { responder->resolve(value.get()); };
          } else {
            answer = [responder, text = command + " not found"] { responder->reject(text); };
          }
        } catch (const std::exception& error) {
          answer = [responder, text = std::string(error.what())] { responder->reject(text); };
        }
        post_to_main_(std::move(answer));
      });
}

void Bridge::start_facility_command(const Command& command, const nlohmann::json& args, const Scope& scope,
                                    const std::shared_ptr<Responder>& responder) {
  try {
    command.start_on_main(args, scope, responder);
  } catch (const std::exception& error) {
    responder->reject(error.what());
  }
}

void Bridge::run_facility_command(const Command& command, nlohmann::json args, Scope scope,
                                  std::shared_ptr<Responder> responder) {
  workers_.post(
      [this, &command, args = std::move(args), scope = std::move(scope), responder = std::move(responder)]() mutable {
        std::function<void()> answer;
        WipeOnExit wipe_args(args);
        try {
          answer = [responder, value = WipedJson(command.run(args, scope))] { responder->resolve(value.get()); };
        } catch (const CommandError& error) {
          answer = [responder, text = std::string(error.what())] { responder->reject(text); };
        } catch (const std::exception& error) {
          answer = [responder, text = std::string(error.what())] { responder->reject(text); };
        }
        post_to_main_(std::move(answer));
      });
}

}  // namespace kovra::shell
