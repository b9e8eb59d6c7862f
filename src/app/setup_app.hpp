#pragma once
// The setup step once the app runs: the main window, the data directory, the vault facility.
#include <optional>
#include <string>

#include "shell/shell.hpp"

namespace kovra::app {

// Creates the main window, makes sure the app data directory exists and registers the vault
// facility over the salt file. Returns the vault registration's error, if any.
std::optional<std::string> setup_app(shell::Shell& shell);

}  // namespace kovra::app
