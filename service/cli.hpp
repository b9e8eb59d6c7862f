#pragma once
// The service's command line.
#include "settings.hpp"

namespace kovra::service {

// Reads the command line; throws std::invalid_argument with a message for the user.
ServiceConfig parse_command_line(int argc, char** argv);

// "service.sqlite3" in the app's own data directory: "$XDG_DATA_HOME/<app identifier>", XDG_DATA_HOME
// defaulting to ~/.local/share.
std::filesystem::path default_database_path();

extern const char* const kUsage;

}  // namespace kovra::service
