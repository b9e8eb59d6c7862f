#pragma once
// The embedded interface: brotli-compressed files under a perfect-hash index, generated at
// build time by asset_table_gen, plus the script hashes its pages are served with.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/perfect_hash.hpp"

namespace kovra::context {

struct StoredAsset {
  std::string_view key;                  // "/" + path in the built interface
  std::span<const std::uint8_t> stored;  // brotli stream
  std::size_t decoded_size;              // first capacity of the output buffer
};

struct PageScriptHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

struct AssetTableData {
  HashSeed seed;
  std::span<const Displacement> displacements;
  std::span<const StoredAsset> slots;
  std::span<const std::string_view> global_script_hashes;  // the static page scripts, in injection order
  std::span<const PageScriptHashes> page_script_hashes;
};

// Defined by the source a kovra_asset_table() target generates.
const AssetTableData& embedded_asset_table();

class AssetTable {
 public:
  explicit AssetTable(const AssetTableData& data) : data_(&data) {}

  // Decompressed anew on every call; nothing when the key is unknown or its stream is damaged.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  std::span<const StoredAsset> iterate() const { return data_->slots; }

  // The bootstrap's hash, the static page scripts' hashes, then the page's own list.
  std::vector<std::string> script_hashes(std::string_view page) const;

  // The IPC bootstrap carries the run's invoke key, so its hash is known only at start.
  void set_bootstrap_script(std::string_view script);

 private:
  const AssetTableData* data_;
  std::string bootstrap_hash_;
};

// A whole brotli stream, or nothing when it is damaged or truncated. `capacity` is the expected
// decoded length; a wrong one costs time, never the result.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream, std::size_t capacity);

}  // namespace kovra::context
