#pragma once
// Packing a built interface into an asset table: compress, index, hash the page scripts,
// and write the table as C++ source.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "context/perfect_hash.hpp"

namespace kovra::tools {

struct SourceFile {
  std::string key;  // "/" + path relative to the folder, "/" separators
  std::vector<std::uint8_t> bytes;
};

struct PackedAsset {
  std::string key;
  std::vector<std::uint8_t> stored;  // brotli stream
  std::size_t decoded_size;
};

struct PackedTable {
  context::HashSeed seed{};
  std::vector<context::Displacement> displacements;
  std::vector<PackedAsset> slots;  // in slot order
  std::vector<std::string> global_script_hashes;
  std::vector<std::string> pages;  // keys of the HTML assets; their own hash lists are empty
};

// Every regular file below the folder, sorted by key. Throws std::runtime_error when unreadable or empty.
std::vector<SourceFile> read_folder(const std::filesystem::path& folder);
std::string read_text_file(const std::filesystem::path& file);

std::vector<std::uint8_t> brotli_compress(const std::vector<std::uint8_t>& bytes);

PackedTable pack_assets(const std::vector<SourceFile>& files, const std::vector<std::string>& page_scripts);

std::string table_source(const PackedTable& table);

}  // namespace kovra::tools
