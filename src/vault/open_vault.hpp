#pragma once
// One opened vault file: its snapshot key, the stored state and the clients loaded from it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

#include "vault/key_derivation.hpp"
#include "vault/secret_memory.hpp"
#include "vault/snapshot_file.hpp"
#include "vault/vault_state.hpp"

namespace kovra::vault {

class VaultError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OpenVault {
 public:
  // Derives the key first, then reads the file if there is one; nothing is written.
  static std::shared_ptr<OpenVault> open(const std::filesystem::path& path, std::span<const std::uint8_t> password,
                                         const KeyDerivation& derive_key);

  OpenVault(GuardedBuffer snapshot_key, VaultState stored);
  OpenVault(const OpenVault&) = delete;
  OpenVault& operator=(const OpenVault&) = delete;

  void create_client(std::string_view name);
  void load_client(std::string_view name);
  // Answers the replaced value unless it had expired.
  std::optional<SecretBytes> save_record(std::string_view client, std::string_view key, SecretBytes value,
                                         std::optional<StoredDuration> lifetime);
  std::optional<SecretBytes> get_record(std::string_view client, std::string_view key) const;
  void save(const std::filesystem::path& path, const SnapshotWriteOptions& options);
  // Saves only when a record or client changed since the last save that succeeded; waits for a save under way.
  void save_unsaved(const std::filesystem::path& path, const SnapshotWriteOptions& options);

 private:
  void write_image(const std::filesystem::path& path, const SnapshotWriteOptions& options);

  template <class Self>
  static auto& loaded_client(Self& self, std::string_view name);

  // Saves are serialised as a whole so files land in the order their images were taken;
  // the state lock is held only while the image is taken.
  std::mutex save_mutex_;
  mutable std::mutex state_mutex_;
  GuardedBuffer snapshot_key_;
  VaultState stored_;
  std::map<ClientId, RecordStore> loaded_;
  std::uint64_t changes_ = 0;        // under state_mutex_
  std::uint64_t saved_changes_ = 0;  // under save_mutex_
};

}  // namespace kovra::vault
