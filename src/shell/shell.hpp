#pragma once
// Our web-view shell: one public surface; the GTK backend lives in shell_gtk.cpp.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge.hpp"
#include "shell/facility.hpp"

namespace kovra::shell {

struct ServedAsset {
  int status = 200;
  std::string mime;
  std::string body;
  std::optional<std::string> content_security_policy;
};
// Serves a request path of the page's own scheme; throws std::runtime_error when nothing can answer.
using AssetServer = std::function<ServedAsset(std::string_view path)>;

struct WindowOptions {
  std::string label;
  std::string title;
  int width = 800;
  int height = 600;
  std::string page;  // path inside the app's own scheme; "" is its root
};

struct ShellOptions {
  std::string scheme = "kovra";
  std::string bootstrap_script;  // carries the run's invoke key
  std::string invoke_key;
  PermissionGate permission_gate;
  AssetServer assets;
  bool automation = false;  // let WebKitWebDriver drive the window
  std::string application_name = "kovra";
  std::string application_version = "0.1.0";
  const unsigned char* default_icon_rgba = nullptr;  // 32x32 RGBA
  // Where a link the user clicks out of the app's own pages goes (the system browser); throws on failure.
  std::function<void(const std::string& url)> open_externally;
};

class Shell;
// What the setup step may do with the running application; returns an error text on failure.
using SetupStep = std::function<std::optional<std::string>(Shell&)>;

class Shell {
 public:
  Shell();
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Before build(): facilities keep their registration order; page scripts are injected in that order.
  void add_facility(std::shared_ptr<Facility> facility);
  void set_command_handler(NativeHandler handler);
  void set_setup(SetupStep setup);
  // Called once the event loop has ended, before the process exits.
  void on_exit(std::function<void()> hook);

  // Creates the web context, the asset scheme and the bridge. Throws std::runtime_error.
  void build(ShellOptions options);
  // Runs the setup step, then the event loop. Returns only when the loop has quit.
  void run();

  // Available to the setup step.
  void create_window(const WindowOptions& options);
  // Native handle of a window made by create_window, or nullptr.
  void* native_window(std::string_view label) const;
  void set_window_background_black(std::string_view label);
  void register_facility(std::shared_ptr<Facility> facility);

  WorkerPool& workers();

  // Delivers a native event to the page's listeners; safe from any thread.
  void emit(std::string event, nlohmann::json payload);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kovra::shell
