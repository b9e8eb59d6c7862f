#pragma once
// Resolution of the application's directories for the interface.
#include "app/app_data_dir.hpp"
#include "shell/facility.hpp"

namespace kovra::facilities {

class PathFacility final : public shell::Facility {
 public:
  explicit PathFacility(app::AppDataDirResolver resolve_data_dir);

  std::string_view name() const override { return "path"; }
  // resolve_directory {directory: "AppData" | "AppLocalData"} -> absolute path (text)
  std::vector<shell::Command> commands() override;

 private:
  app::AppDataDirResolver resolve_data_dir_;
};

}  // namespace kovra::facilities
