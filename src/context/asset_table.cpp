#include "context/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "context/csp_hash.hpp"

namespace kovra::context {

namespace {

// Grows the buffer from the stored length until the stream ends.
std::optional<std::vector<std::uint8_t>> decompress_growing(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> out(std::max<std::size_t>(stream.size(), 64));
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  std::size_t produced = 0;
  for (;;) {
    std::uint8_t* next_out = out.data() + produced;
    std::size_t available_out = out.size() - produced;
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = out.size() - available_out;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    out.resize(produced);
    return out;
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream, std::size_t capacity) {
  // One call straight into a buffer of the recorded size is the fast path; the one-shot decoder
  // cannot tell a short buffer from a damaged stream, so a failure retries with a growing one.
  if (capacity > 0) {
    std::vector<std::uint8_t> out(capacity);
    std::size_t size = out.size();
    if (BrotliDecoderDecompress(stream.size(), stream.data(), &size, out.data()) == BROTLI_DECODER_RESULT_SUCCESS) {
      out.resize(size);
      return out;
    }
  }
  return decompress_growing(stream);
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  if (data_->slots.empty()) return std::nullopt;
  const StoredAsset& asset =
      data_->slots[slot_of(hash_key(data_->seed, key), data_->displacements, data_->slots.size())];
  if (asset.key != key) return std::nullopt;
  return brotli_decompress(asset.stored, asset.decoded_size);
}

std::vector<std::string> AssetTable::script_hashes(std::string_view page) const {
  std::vector<std::string> hashes;
  if (!bootstrap_hash_.empty()) hashes.push_back(bootstrap_hash_);
  hashes.insert(hashes.end(), data_->global_script_hashes.begin(), data_->global_script_hashes.end());
  for (const auto& own : data_->page_script_hashes)
    if (own.page == page) hashes.insert(hashes.end(), own.hashes.begin(), own.hashes.end());
  return hashes;
}

void AssetTable::set_bootstrap_script(std::string_view script) { bootstrap_hash_ = csp_sha256_source(script); }

}  // namespace kovra::context
