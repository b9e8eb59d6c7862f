#include "facilities/fs/fs_facility.hpp"

#include <sodium.h>

#include "file_io/replace_file.hpp"
#include "shell/args.hpp"

namespace kovra::facilities::fs {
namespace {

using nlohmann::json;

// Holds a downloaded file's decrypted bytes, so they are wiped once written.
class WipedBytes {
 public:
  explicit WipedBytes(std::size_t capacity) : bytes_(capacity, '\0') {}
  ~WipedBytes() { sodium_memzero(bytes_.data(), bytes_.size()); }
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;
  std::string& get() { return bytes_; }

 private:
  std::string bytes_;
};

}  // namespace

std::vector<shell::Command> FsFacility::commands() {
  return {{"write_file", [this](const json& args, const shell::Scope& scope) -> json {
             const std::string command = shell::full_command_name("fs", "write_file");
             const std::string path = shell::text_arg(args, command, "path");
             const std::string& data = shell::text_arg_ref(args, command, "data");

             const auto target = checked_path(path, scope, runtime_scope_);
             if (!target) throw shell::CommandError("forbidden path: " + path);

             WipedBytes bytes(data.size() / 4 * 3 + 3);
             std::size_t length = 0;
             if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.get().data()), bytes.get().size(),
                                   data.data(), data.size(), nullptr, &length, nullptr,
                                   sodium_base64_VARIANT_ORIGINAL) != 0)
               shell::reject_argument(command, "data", "expected standard padded base64");
             try {
               // Like a linked .env file, a file the user made read-only is left as it is.
               file_io::replace_file_atomically(*target, std::string_view(bytes.get()).substr(0, length),
                                                {.refuse_read_only = true});
             } catch (const file_io::FileError& error) {
               throw shell::CommandError(error.what());
             }
             return nullptr;
           }}};
}

}  // namespace kovra::facilities::fs
