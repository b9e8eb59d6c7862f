#include "app/setup_app.hpp"

#include <filesystem>
#include <system_error>

#include "app/fatal.hpp"
#include "facilities/vault/vault_facility.hpp"
#include "file_io/app_data_dir.hpp"
#include "vault/key_derivation.hpp"

namespace kovra::app {

std::optional<std::string> setup_app(shell::Shell& shell) {
  try {
    // "/" is answered with index.html, and the router reads the address as the start route.
    shell.create_window({"main", "Kovra", 1200, 800, ""});
  } catch (const std::exception& error) {
    fatal(error.what());
  }
  if (!shell.native_window("main")) fatal("Failed to retain the native window");
  shell.set_window_background_black("main");

  std::filesystem::path data_dir;
  try {
    data_dir = file_io::resolve_app_data_dir();
  } catch (const std::exception&) {
    fatal("could not resolve app local data path");
  }
  if (!file_io::create_private_directory(data_dir)) fatal("could not create app local data directory");

  try {
    auto vault = facilities::make_vault_facility(vault::salt_file_key_derivation(data_dir / "salt.txt"));
    shell.on_exit([vault] { vault->save_unsaved(); });
    shell.register_facility(vault);
  } catch (const std::exception& failure) {
    return failure.what();
  }
  return std::nullopt;
}

}  // namespace kovra::app
