#pragma once
// An asset table packed in memory, for cases the checked-in fixture cannot show
// (a damaged stream, a table without "index.html").
#include <filesystem>
#include <string>
#include <vector>

#include "asset_pack.hpp"
#include "context/asset_table.hpp"

namespace kovra::context::testing {

inline tools::SourceFile text_file(std::string key, std::string_view text) {
  return {std::move(key), std::vector<std::uint8_t>(text.begin(), text.end())};
}

inline std::vector<std::uint8_t> fixture_bytes(std::string_view key) {
  auto text = tools::read_text_file(std::filesystem::path(KOVRA_FIXTURES) / "dist" / key.substr(1));
  return {text.begin(), text.end()};
}

class InMemoryTable {
 public:
  explicit InMemoryTable(tools::PackedTable packed) : packed_(std::move(packed)) {
    for (const auto& slot : packed_.slots) slots_.push_back({slot.key, slot.stored, slot.decoded_size});
    for (const auto& hash : packed_.global_script_hashes) hashes_.push_back(hash);
    for (const auto& page : packed_.pages) pages_.push_back({page, {}});
    data_ = {packed_.seed, packed_.displacements, slots_, hashes_, pages_};
  }
  explicit InMemoryTable(const std::vector<tools::SourceFile>& files) : InMemoryTable(tools::pack_assets(files, {})) {}
  InMemoryTable(const InMemoryTable&) = delete;
  InMemoryTable& operator=(const InMemoryTable&) = delete;

  AssetTable table() const { return AssetTable(data_); }

 private:
  tools::PackedTable packed_;
  std::vector<StoredAsset> slots_;
  std::vector<std::string_view> hashes_;
  std::vector<PageScriptHashes> pages_;
  AssetTableData data_{};
};

}  // namespace kovra::context::testing
