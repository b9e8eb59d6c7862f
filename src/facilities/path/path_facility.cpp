#include "facilities/path/path_facility.hpp"

#include "shell/args.hpp"

namespace kovra::facilities {

PathFacility::PathFacility(file_io::AppDataDirResolver resolve_data_dir)
    : resolve_data_dir_(std::move(resolve_data_dir)) {}

std::vector<shell::Command> PathFacility::commands() {
  return {{"resolve_directory", [this](const nlohmann::json& args, const shell::Scope&) -> nlohmann::json {
             auto directory = shell::text_arg(args, "plugin:path|resolve_directory", "directory");
             // Data and local data are one folder on this platform.
             if (directory != "AppData" && directory != "AppLocalData")
               throw shell::CommandError("unknown base directory: " + directory);
             try {
               return resolve_data_dir_().string();
             } catch (const std::exception& error) {
               throw shell::CommandError(error.what());
             }
           }}};
}

}  // namespace kovra::facilities
