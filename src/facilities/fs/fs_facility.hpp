#pragma once
// Facility "fs": the whole-file write of a file the user picked in a dialog.
//
// Operation   arguments                               reply
// write_file  {path, data: base64 (standard, padded)}  null; creates or truncates the file
//
// A path outside the scopes is refused with "forbidden path: " + path. The allowed paths are the
// request's scope patterns ("*" matches any run) and the runtime scope the dialog facility fills.
#include "facilities/fs/path_scope.hpp"
#include "shell/facility.hpp"

namespace kovra::facilities::fs {

class FsFacility final : public shell::Facility {
 public:
  std::string_view name() const override { return "fs"; }
  std::vector<shell::Command> commands() override;

  // The dialog facility records every picked path here before its dialog call returns.
  RuntimeScope& runtime_scope() { return runtime_scope_; }

 private:
  RuntimeScope runtime_scope_;
};

}  // namespace kovra::facilities::fs
