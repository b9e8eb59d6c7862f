#include "context/asset_table.hpp"

#include <gtest/gtest.h>

#include <set>

#include "context/context.hpp"
#include "context/csp_hash.hpp"
#include "in_memory_table.hpp"

namespace kovra::context {
namespace {

using testing::fixture_bytes;

TEST(AssetTable, EveryFileOfTheFolderComesBackByteForByte) {
  Context context = build_context();
  auto files = tools::read_folder(std::filesystem::path(KOVRA_FIXTURES) / "dist");
  std::set<std::string> folder_keys, table_keys;
  for (const auto& file : files) {
    folder_keys.insert(file.key);
    auto body = context.assets.get(file.key);
    ASSERT_TRUE(body) << file.key;
    EXPECT_EQ(*body, file.bytes) << file.key;
  }
  for (const auto& asset : context.assets.iterate()) {
    table_keys.insert(std::string(asset.key));
    EXPECT_EQ(brotli_decompress(asset.stored, 0), fixture_bytes(asset.key)) << "stored bytes must be the brotli stream";
  }
  EXPECT_EQ(table_keys, folder_keys);
}

TEST(AssetTable, KeysOutsideTheTableFindNothing) {
  Context context = build_context();
  using namespace std::literals;
  for (std::string_view key : {""sv, "/"sv, "index.html"sv, "/index.htm"sv, "/INDEX.HTML"sv, "/index.html/"sv,
                               "/assets/"sv, "/index.html\0"sv}) {
    EXPECT_FALSE(context.assets.get(key)) << key;
  }
}

TEST(AssetTable, DamagedStreamFindsNothing) {
  auto packed = tools::pack_assets(
      {testing::text_file("/a.js", std::string(4000, 'a') + "tail"), testing::text_file("/b.js", "b")}, {});
  for (auto& slot : packed.slots)
    if (slot.key == "/a.js") slot.stored.resize(slot.stored.size() / 2);
  testing::InMemoryTable memory(std::move(packed));
  EXPECT_FALSE(memory.table().get("/a.js"));
  EXPECT_TRUE(memory.table().get("/b.js"));
}

TEST(AssetTable, DecompressionDoesNotDependOnTheCapacityHint) {
  std::vector<std::uint8_t> text(100000, 'x');
  text[500] = 'y';
  auto stream = tools::brotli_compress(text);
  for (std::size_t capacity : {std::size_t{0}, std::size_t{1}, text.size() - 1, text.size(), text.size() * 2})
    EXPECT_EQ(brotli_decompress(stream, capacity), text) << capacity;
  stream.resize(stream.size() - 1);
  EXPECT_FALSE(brotli_decompress(stream, text.size()));
}

TEST(AssetTable, ScriptHashesListTheBootstrapThenThePageScriptsThenThePagesOwn) {
  Context context = build_context();
  auto script = [](const char* name) {
    return tools::read_text_file(std::filesystem::path(KOVRA_FIXTURES) / "page-scripts" / name);
  };
  std::vector<std::string> static_hashes = {csp_sha256_source(script("link-click.js")),
                                            csp_sha256_source(script("dialogs.js"))};
  EXPECT_EQ(context.assets.script_hashes("/index.html"), static_hashes);

  context.assets.set_bootstrap_script("window.__KOVRA_KEY__ = 'run key';");
  auto with_bootstrap = static_hashes;
  with_bootstrap.insert(with_bootstrap.begin(), csp_sha256_source("window.__KOVRA_KEY__ = 'run key';"));
  EXPECT_EQ(context.assets.script_hashes("/index.html"), with_bootstrap);
  EXPECT_EQ(context.assets.script_hashes("/not-a-page"), with_bootstrap);
}

TEST(CspHash, MatchesKnownDigests) {
  EXPECT_EQ(csp_sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(csp_sha256_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(csp_sha256_source("abc").size(), 53u);
}

TEST(Context, CarriesTheWholeWindowIcon) {
  Context context = build_context();
  EXPECT_EQ(context.default_window_icon.width, 32);
  EXPECT_EQ(context.default_window_icon.height, 32);
  EXPECT_EQ(context.default_window_icon.rgba.size(), 4096u);
}

}  // namespace
}  // namespace kovra::context
