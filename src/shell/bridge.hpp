#pragma once
// The IPC bridge's routing, free of any toolkit: key check, permission gate, then a facility
// command (on the worker pool, or started on the main thread) or a native command (on the worker pool).
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/facility.hpp"
#include "shell/worker_pool.hpp"

namespace kovra::shell {

struct BridgeRequest {
  std::string command;
  nlohmann::json args;
  std::string invoke_key;
  std::string window_label;
  bool local_origin = false;
};

// Answers the scopes a granted command runs with, or throws CommandError with the refusal text.
using PermissionGate =
    std::function<Scope(std::string_view full_name, std::string_view window_label, bool local_origin)>;
// Answers nullopt when the name is none of its commands; throws CommandError to reject.
using NativeHandler = std::function<std::optional<nlohmann::json>(std::string_view name, const nlohmann::json& args)>;
// Runs a task on the thread that owns the web view.
using MainThreadPost = std::function<void(std::function<void()>)>;

// No command takes arguments nested more than a few levels; far deeper nesting is only ever hostile.
inline constexpr std::size_t kMaxArgsDepth = 64;
// The invalid-argument text that refuses such a request.
std::string nested_too_deep_text(std::string_view command);

class Bridge {
 public:
  Bridge(std::string invoke_key, PermissionGate gate, WorkerPool& workers, MainThreadPost post_to_main);

  // Throws std::logic_error when a command name is already taken.
  void add_facility(std::shared_ptr<Facility> facility);
  void set_native_handler(NativeHandler handler);

  // Called on the thread that owns the web view.
  void handle(BridgeRequest request, std::shared_ptr<Responder> responder);

 private:
  void start_facility_command(const Command& command, const nlohmann::json& args, const Scope& scope,
                              const std::shared_ptr<Responder>& responder);
  void run_facility_command(const Command& command, nlohmann::json args, Scope scope,
                            std::shared_ptr<Responder> responder);
  void run_native_command(std::string command, nlohmann::json args, std::shared_ptr<Responder> responder);

  std::string invoke_key_;
  PermissionGate gate_;
  WorkerPool& workers_;
  MainThreadPost post_to_main_;
  NativeHandler native_;
  std::vector<std::shared_ptr<Facility>> facilities_;
  std::unordered_map<std::string, Command> commands_;
};

}  // namespace kovra::shell
