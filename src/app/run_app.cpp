#include "app/run_app.hpp"

#include <cstdlib>
#include <string>

#include "app/command_dispatcher.hpp"
#include "app/context_thread.hpp"
#include "app/fatal.hpp"
#include "app/setup_app.hpp"
#include "context/context.hpp"
#include "context/serve_asset.hpp"
#include "facilities/dialog/dialog_facility.hpp"
#include "facilities/fs/fs_facility.hpp"
#include "facilities/opener/opener_facility.hpp"
#include "facilities/path/path_facility.hpp"
#include "facilities/store/store_facility.hpp"
#include "file_io/app_data_dir.hpp"
#include "shell/invoke_key.hpp"
#include "shell/page_scripts.hpp"
#include "shell/shell.hpp"

namespace kovra::app {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

shell::AssetServer asset_server(const context::Context& context) {
  return [&context](std::string_view path) -> shell::ServedAsset {
    auto served = context::serve_asset(context.assets, context.security_policy, path);
    if (auto* missing = std::get_if<context::AssetNotFound>(&served)) throw std::runtime_error(missing->message);
    auto& asset = std::get<context::AssetResponse>(served);
    return {200, std::move(asset.mime_type), std::string(asset.body.begin(), asset.body.end()),
            std::move(asset.content_security_policy)};
  };
}

shell::PermissionGate permission_gate(const shell::PermissionSet& permissions) {
  return [&permissions](std::string_view command, std::string_view label, bool local) {
    return permissions.check(command, local ? shell::RequestOrigin::local : shell::RequestOrigin::remote, label);
  };
}

}  // namespace

void run_app(const RunOptions& options) {
  const std::string invoke_key = shell::make_invoke_key();
  const std::string bootstrap = shell::bootstrap_script(invoke_key);

  // Lives as long as the process: the shell's threads read it until exit.
  static shell::Shell app;
  app.set_setup(setup_app);

  file_io::AppDataDirResolver data_dir = file_io::resolve_app_data_dir;
  auto fs = std::make_shared<facilities::fs::FsFacility>();
  auto store = std::make_shared<facilities::store::StoreFacility>(
      data_dir, app.workers(), facilities::store::steady_clock(), [](const facilities::store::StoreChange& change) {
        app.emit("store://change", {{"path", change.path},
                                    {"resourceId", change.rid},
                                    {"key", change.key},
                                    {"value", change.value},
                                    {"exists", change.exists}});
      });
  app.add_facility(std::make_shared<facilities::opener::OpenerFacility>());
  app.add_facility(fs);
  auto dialogs =
      std::make_shared<facilities::DialogFacility>([] { return GTK_WINDOW(app.native_window("main")); },
                                                   [fs](const std::filesystem::path& picked, bool is_directory) {
                                                     if (is_directory)
                                                       fs->runtime_scope().allow_folder(picked);
                                                     else
                                                       fs->runtime_scope().allow_file(picked);
                                                   },
                                                   shell::dialog_script());
  app.add_facility(dialogs);
  app.add_facility(store);
  app.add_facility(std::make_shared<facilities::PathFacility>(data_dir));
  app.set_command_handler([data_dir](std::string_view name, const nlohmann::json& args) {
    return command_dispatcher(name, args, data_dir);
  });
  app.on_exit([dialogs] { dialogs->cancel_all(); });
  app.on_exit([store] { store->save_all(); });

  static context::Context context =
      build_on_thread<context::Context>([] { return context::build_context(); }, kContextThreadStack, "generated-ctx");
  context.assets.set_bootstrap_script(bootstrap);

  try {
    shell::ShellOptions shell_options;
    shell_options.bootstrap_script = bootstrap;
    shell_options.invoke_key = invoke_key;
    shell_options.permission_gate = permission_gate(context.permissions);
    shell_options.assets = asset_server(context);
    shell_options.automation = options.automation;
    shell_options.application_name = context.identity.product_name;
    shell_options.default_icon_rgba = context.default_window_icon.rgba.data();
    shell_options.open_externally = facilities::opener::launch_with_default_handler;
    app.build(std::move(shell_options));
    app.run();
  } catch (const std::exception& error) {
    fatal(std::string("error while running the application: ") + error.what());
  }
  std::exit(0);
}

}  // namespace kovra::app
