#include "facilities/vault/vault_facility.hpp"

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "shell/args.hpp"
#include "vault/open_vault.hpp"

namespace kovra::facilities {
namespace {

using nlohmann::json;
using vault::OpenVault;
using vault::SecretBytes;

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Parsed JSON gives non-negative integers as unsigned, but a signed one in range is the same value.
std::optional<std::uint64_t> whole_number(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::int64_t>();
  return std::nullopt;
}

SecretBytes bytes_arg(const json& args, std::string_view command, std::string_view key) {
  const auto& value = shell::required_arg(args, command, key);
  if (!value.is_array()) shell::reject_argument(command, key, "invalid type: expected a sequence");
  SecretBytes bytes;
  bytes.reserve(value.size());
  for (const auto& item : value) {
    const auto number = whole_number(item);
    if (!number || *number > 255) shell::reject_argument(command, key, "invalid value: expected u8");
    bytes.push_back(static_cast<std::uint8_t>(*number));
  }
  return bytes;
}

// A duration as { "secs": u64, "nanos": u32 }; absent or null means no expiry.
std::optional<vault::StoredDuration> lifetime_arg(const json& args, std::string_view command) {
  const auto found = args.find("lifetime");
  if (found == args.end() || found->is_null()) return std::nullopt;
  const auto& value = *found;
  const auto field = [&](const char* name) {
    return value.is_object() && value.contains(name) ? whole_number(value[name]) : std::nullopt;
  };
  const auto secs = field("secs"), nanos = field("nanos");
  if (!secs || !nanos || *nanos > 0xFFFFFFFFu)
    shell::reject_argument(command, "lifetime", "invalid type: expected a duration");
  return vault::StoredDuration{*secs, static_cast<std::uint32_t>(*nanos)};
}

json byte_array(const SecretBytes& bytes) {
  json array = json::array();
  for (auto byte : bytes) array.push_back(byte);
  return array;
}

json optional_byte_array(const std::optional<SecretBytes>& bytes) { return bytes ? byte_array(*bytes) : json(nullptr); }

class VaultFacilityImpl final : public VaultFacility {
 public:
  VaultFacilityImpl(vault::KeyDerivation derive_key, vault::SnapshotWriteOptions write_options)
      : derive_key_(std::move(derive_key)), write_options_(std::move(write_options)) {}

  std::string_view name() const override { return "vault"; }

  std::vector<shell::Command> commands() override {
    return {
        command("initialize", [this](const json& args) { return initialize(args); }),
        command("create_client",
                [this](const json& args) {
                  opened(args, "create_client")->create_client(shell::text_arg(args, "create_client", "client"));
                  return json(nullptr);
                }),
        command("load_client",
                [this](const json& args) {
                  opened(args, "load_client")->load_client(shell::text_arg(args, "load_client", "client"));
                  return json(nullptr);
                }),
        command("save_store_record", [this](const json& args) { return save_record(args); }),
        command("get_store_record",
                [this](const json& args) {
                  constexpr std::string_view op = "get_store_record";
                  return optional_byte_array(opened(args, op)->get_record(shell::text_arg(args, op, "client"),
                                                                          shell::text_arg(args, op, "key")));
                }),
        command("save", [this](const json& args) { return save(args); }),
    };
  }

  void save_unsaved() override {
    std::vector<std::pair<std::string, std::shared_ptr<OpenVault>>> open;
    {
      std::lock_guard lock(mutex_);
      open.assign(vaults_.begin(), vaults_.end());
    }
    for (const auto& [path, target] : open) write_unsaved(path, *target);
  }

 private:
  template <class Handler>
  static shell::Command command(std::string operation, Handler handler) {
    return {std::move(operation), [handler = std::move(handler)](const json& args, const shell::Scope&) -> json {
              try {
                return handler(args);
              } catch (const shell::CommandError&) {
                throw;
              } catch (const std::exception& e) {
                // Every message of the vault layers is written to be shown; none carries a secret.
                throw shell::CommandError(e.what());
              }
            }};
  }

  json initialize(const json& args) {
    constexpr std::string_view op = "initialize";
    const auto path = shell::text_arg(args, op, "snapshotPath");
    const auto& password = shell::text_arg_ref(args, op, "password");
    // A page that reloads right after storing a record may not have seen its save start, or end: the file
    // read below must be the one that save writes.
    if (const auto earlier = open_at(path)) write_unsaved(path, *earlier);
    auto opened_vault = OpenVault::open(path, as_bytes(password), derive_key_);
    std::lock_guard lock(mutex_);
    vaults_.insert_or_assign(path, std::move(opened_vault));
    return nullptr;
  }

  json save_record(const json& args) {
    constexpr std::string_view op = "save_store_record";
    const auto target = opened(args, op);
    const auto client = shell::text_arg(args, op, "client");
    const auto key = shell::text_arg(args, op, "key");
    auto value = bytes_arg(args, op, "value");
    const auto lifetime = lifetime_arg(args, op);
    return optional_byte_array(target->save_record(client, key, std::move(value), lifetime));
  }

  json save(const json& args) {
    const auto path = shell::text_arg(args, "save", "snapshotPath");
    if (const auto target = open_at(path)) target->save(path, write_options_);
    return nullptr;  // nothing open, nothing to write
  }

  // Only a vault whose file exists: one whose set-up stopped before its first save starts over instead.
  void write_unsaved(const std::string& path, OpenVault& target) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    try {
      target.save_unsaved(path, write_options_);
    } catch (const std::exception& failure) {
      // No page waits for this write; the vault layers' messages carry no secret.
      std::fprintf(stderr, "kovra: could not write the vault's unsaved records: %s\n", failure.what());
    }
  }

  std::shared_ptr<OpenVault> open_at(const std::string& path) {
    std::lock_guard lock(mutex_);
    const auto found = vaults_.find(path);
    return found == vaults_.end() ? nullptr : found->second;
  }

  std::shared_ptr<OpenVault> opened(const json& args, std::string_view op) {
    auto found = open_at(shell::text_arg(args, op, "snapshotPath"));
    if (!found) throw shell::CommandError("vault is not initialized for this snapshot path");
    return found;
  }

  const vault::KeyDerivation derive_key_;
  const vault::SnapshotWriteOptions write_options_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<OpenVault>> vaults_;
};

}  // namespace

std::shared_ptr<VaultFacility> make_vault_facility(vault::KeyDerivation derive_key,
                                                   vault::SnapshotWriteOptions write_options) {
  return std::make_shared<VaultFacilityImpl>(std::move(derive_key), std::move(write_options));
}

}  // namespace kovra::facilities
