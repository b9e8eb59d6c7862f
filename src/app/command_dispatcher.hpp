#pragma once
// The app's own bridge commands, for every name no facility claims:
//   check_vault_exists {userId}            -> bool   (a vault file of that user exists)
//   nuke_vault {userId}                    -> null   (removes that user's vault files)
//   read_text_file_absolute {path}         -> string (the whole file, valid UTF-8)
//   write_text_file_absolute {path, contents} -> null
//   file_exists_absolute {path}            -> bool
// They answer synchronously on the calling thread and keep no state.
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "file_io/app_data_dir.hpp"

namespace kovra::app {

// nullopt when `name` is none of the five (exact, case-sensitive): the shell then answers it as
// an unknown command. Otherwise the reply, or shell::CommandError carrying the rejection text.
std::optional<nlohmann::json> command_dispatcher(std::string_view name, const nlohmann::json& args,
                                                 const file_io::AppDataDirResolver& resolve_data_dir);

}  // namespace kovra::app
