#pragma once
// Resolution of the application's directories for the interface.
#include "file_io/app_data_dir.hpp"
#include "shell/facility.hpp"

namespace kovra::facilities {

class PathFacility final : public shell::Facility {
 public:
  explicit PathFacility(file_io::AppDataDirResolver resolve_data_dir);

  std::string_view name() const override { return "path"; }
  // resolve_directory {directory: "AppData" | "AppLocalData"} -> absolute path (text)
  std::vector<shell::Command> commands() override;

 private:
  file_io::AppDataDirResolver resolve_data_dir_;
};

}  // namespace kovra::facilities
