#pragma once
// The vault file: "PARTI", format version 3 (little-endian u16), then age over the compressed state.
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>

#include "file_io/replace_file.hpp"
#include "vault/secret_memory.hpp"
#include "vault/vault_parameters.hpp"
#include "vault/vault_state.hpp"

namespace kovra::vault {

// Its text is the whole rejection the interface sees.
class SnapshotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SnapshotWriteOptions {
  std::uint8_t work_factor = kScryptWorkFactor;
  file_io::BeforeRename before_rename;
};

void write_snapshot(const std::filesystem::path& path, const VaultState& state, const GuardedBuffer& snapshot_key,
                    const SnapshotWriteOptions& options = {});

VaultState read_snapshot(const std::filesystem::path& path, const GuardedBuffer& snapshot_key);
// The checks of read_snapshot after the file is in memory, in the same order.
VaultState parse_snapshot(std::span<const std::uint8_t> file, const GuardedBuffer& snapshot_key);

}  // namespace kovra::vault
