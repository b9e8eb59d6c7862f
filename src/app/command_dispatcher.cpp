#include "app/command_dispatcher.hpp"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "file_io/file_io.hpp"
#include "file_io/replace_file.hpp"
#include "shell/args.hpp"
#include "shell/facility.hpp"

namespace kovra::app {
namespace {

using nlohmann::json;
using shell::CommandError;

// The user id reaches us from web storage and the service and becomes part of a file name, so
// anything that could step out of the app data directory or cut the name short is refused.
void require_plain_user_id(const std::string& user_id) {
  if (user_id == "." || user_id == ".." || user_id.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
    throw CommandError("invalid user id: it must not contain \"/\", \"\\\" or a NUL character, nor be \".\" or \"..\"");
}

// The empty id and "legacy" also own the vault files of older versions.
bool owns_legacy_files(const std::string& user_id) { return user_id.empty() || user_id == "legacy"; }

constexpr const char* kLegacyVaultFiles[] = {"vault.hold", "snapshot.hold"};

std::filesystem::path data_dir(const file_io::AppDataDirResolver& resolve) {
  try {
    return resolve();
  } catch (const file_io::AppDataDirError& error) {
    throw CommandError(error.what());
  }
}

std::string vault_file(const std::filesystem::path& dir, const std::string& user_id) {
  return (dir / ("vault_" + user_id + ".hold")).string();
}

json check_vault_exists(const json& args, const file_io::AppDataDirResolver& resolve) {
  const std::string user_id = shell::text_arg(args, "check_vault_exists", "userId");
  require_plain_user_id(user_id);
  const auto dir = data_dir(resolve);
  if (file_io::path_exists(vault_file(dir, user_id))) return true;
  if (!owns_legacy_files(user_id)) return false;
  for (const char* name : kLegacyVaultFiles)
    if (file_io::path_exists((dir / name).string())) return true;
  return false;
}

void remove_if_exists(const std::string& path) {
  if (file_io::path_exists(path) && ::unlink(path.c_str()) != 0) throw CommandError(file_io::system_error_text(errno));
}

json nuke_vault(const json& args, const file_io::AppDataDirResolver& resolve) {
  const std::string user_id = shell::text_arg(args, "nuke_vault", "userId");
  require_plain_user_id(user_id);
  const auto dir = data_dir(resolve);
  remove_if_exists(vault_file(dir, user_id));
  if (owns_legacy_files(user_id))
    for (const char* name : kLegacyVaultFiles) remove_if_exists((dir / name).string());
  return nullptr;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char lead = *p++;
    if (lead < 0x80) continue;
    int continuation;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (end - p < continuation || *p < low || *p > high) return false;
    ++p;
    for (int i = 1; i < continuation; ++i, ++p)
      if ((*p & 0xC0) != 0x80) return false;
  }
  return true;
}

json read_text_file_absolute(const json& args) {
  const std::string path = shell::text_arg(args, "read_text_file_absolute", "path");
  std::string text;
  try {
    text = file_io::read_whole_file(path);
  } catch (const file_io::FileError& error) {
    throw CommandError(std::string("Failed to read file: ") + error.what());
  }
  if (!is_valid_utf8(text)) throw CommandError("Failed to read file: stream did not contain valid UTF-8");
  return json(std::move(text));  // the bridge wipes the reply once sent
}

json write_text_file_absolute(const json& args) {
  const std::string path = shell::text_arg(args, "write_text_file_absolute", "path");
  const std::string& contents = shell::text_arg_ref(args, "write_text_file_absolute", "contents");
  // A linked .env file holds the user's only copy of local values: never leave it cut short, never
  // replace one the user made read-only, and create a missing one readable by its owner alone.
  try {
    const auto mode = file_io::path_exists(path) ? std::nullopt : std::optional<mode_t>(0600);
    file_io::replace_file_atomically(path, contents, {.mode = mode, .refuse_read_only = true});
  } catch (const file_io::FileError& error) {
    throw CommandError(std::string("Failed to write file: ") + error.what());
  }
  return nullptr;
}

json file_exists_absolute(const json& args) {
  return file_io::path_exists(shell::text_arg(args, "file_exists_absolute", "path"));
}

}  // namespace

std::optional<json> command_dispatcher(std::string_view name, const json& args,
                                       const file_io::AppDataDirResolver& resolve_data_dir) {
  if (name == "check_vault_exists") return check_vault_exists(args, resolve_data_dir);
  if (name == "nuke_vault") return nuke_vault(args, resolve_data_dir);
  if (name == "read_text_file_absolute") return read_text_file_absolute(args);
  if (name == "write_text_file_absolute") return write_text_file_absolute(args);
  if (name == "file_exists_absolute") return file_exists_absolute(args);
  return std::nullopt;
}

}  // namespace kovra::app
