// Serving the largest asset per request (lookup and decompression) against plain brotli
// decompression of the same stored bytes. The table is packed in memory from the built
// interface in the build folder (or KOVRA_BENCH_DIST), or from a generated script of the main script's size.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <cstdlib>
#include <random>

#include "asset_pack.hpp"
#include "context/asset_table.hpp"
#include "context/serve_asset.hpp"

namespace {

using namespace kovra;

// Minified-script-like text: keywords, punctuation and identifiers from a fixed PRNG.
std::vector<std::uint8_t> generated_script(std::size_t size) {
  static const char* kWords[] = {"function ", "return ", "const ",
                                 "let ",      "if(",     "else{",
                                 "await ",    "=>",      "{",
                                 "}",         "(",       ")",
                                 ";",         ",",       ".value",
                                 ".length",   "null",    "!0",
                                 "!1",        "this.",   "\"Failed to load\"",
                                 "import(",   "export ", "new Promise(",
                                 "===",       "&&",      "||"};
  std::mt19937 random(7);
  std::vector<std::string> identifiers;
  for (int i = 0; i < 3000; ++i) {
    std::string name;
    for (int length = 1 + random() % 10; length > 0; --length) name += static_cast<char>('a' + random() % 26);
    identifiers.push_back(name);
  }
  std::string text;
  while (text.size() < size) {
    text += random() % 3 ? kWords[random() % std::size(kWords)] : identifiers[random() % identifiers.size()];
  }
  text.resize(size);
  return {text.begin(), text.end()};
}

std::vector<tools::SourceFile> bench_files() {
  const char* override_dir = std::getenv("KOVRA_BENCH_DIST");
  std::filesystem::path dist = override_dir ? override_dir : KOVRA_DIST_DIR;
  if (std::filesystem::is_directory(dist)) return tools::read_folder(dist);
  std::string index = "<!doctype html><div id=\"app\"></div>";
  return {{"/index.html", {index.begin(), index.end()}}, {"/assets/index-main.js", generated_script(665806)}};
}

struct Bench {
  tools::PackedTable packed = tools::pack_assets(bench_files(), {});
  const tools::PackedAsset* largest = nullptr;
  std::vector<context::StoredAsset> slots;
  context::AssetTableData data{};
  context::SecurityPolicy policy = context::make_security_policy(config::security_policy());

  Bench() {
    for (const auto& slot : packed.slots) {
      slots.push_back({slot.key, slot.stored, slot.decoded_size});
      if (!largest || slot.decoded_size > largest->decoded_size) largest = &slot;
    }
    data = {packed.seed, packed.displacements, slots, {}, {}};
  }
  context::AssetTable table() const { return context::AssetTable(data); }
};

const Bench& bench() {
  static const Bench instance;
  return instance;
}

void label(benchmark::State& state) {
  state.SetLabel(bench().largest->key + " " + std::to_string(bench().largest->stored.size()) + " -> " +
                 std::to_string(bench().largest->decoded_size) + " bytes");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bench().largest->decoded_size));
}

void PlainBrotliDecompress(benchmark::State& state) {
  const auto& asset = *bench().largest;
  for (auto _ : state) {
    std::vector<std::uint8_t> out(asset.decoded_size);
    std::size_t size = out.size();
    if (BrotliDecoderDecompress(asset.stored.size(), asset.stored.data(), &size, out.data()) !=
        BROTLI_DECODER_RESULT_SUCCESS)
      state.SkipWithError("decompression failed");
    benchmark::DoNotOptimize(out.data());
  }
  label(state);
}

void AssetTableGet(benchmark::State& state) {
  auto table = bench().table();
  const std::string key = bench().largest->key;
  for (auto _ : state) {
    auto body = table.get(key);
    if (!body) state.SkipWithError("lookup failed");
    benchmark::DoNotOptimize(body->data());
  }
  label(state);
}

void ServeAsset(benchmark::State& state) {
  auto table = bench().table();
  const std::string path = bench().largest->key;
  for (auto _ : state) {
    auto outcome = context::serve_asset(table, bench().policy, path);
    benchmark::DoNotOptimize(&outcome);
  }
  label(state);
}

BENCHMARK(PlainBrotliDecompress)->Unit(benchmark::kMicrosecond);
BENCHMARK(AssetTableGet)->Unit(benchmark::kMicrosecond);
BENCHMARK(ServeAsset)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
