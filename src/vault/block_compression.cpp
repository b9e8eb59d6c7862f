#include "vault/block_compression.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace kovra::vault {
namespace {

constexpr std::size_t kTableSize = 4096;
constexpr std::size_t kMinMatch = 4;
constexpr std::size_t kMaxDistance = 0xFFFF;

const char* kind_text(DecompressError::Kind kind) {
  return kind == DecompressError::Kind::UnexpectedEnd ? "Unexpected End" : "Invalid Duplicate";
}

std::uint32_t read_u32(std::span<const std::uint8_t> input, std::size_t at) {
  return std::uint32_t(input[at]) | std::uint32_t(input[at + 1]) << 8 | std::uint32_t(input[at + 2]) << 16 |
         std::uint32_t(input[at + 3]) << 24;
}

std::size_t hash_at(std::span<const std::uint8_t> input, std::size_t at) {
  std::uint32_t x = read_u32(input, at) * 0xA4D94A4Fu;
  x ^= (x >> 16) >> (x >> 30);
  return (x * 0xA4D94A4Fu) % kTableSize;
}

void write_length_run(SecretBytes& out, std::size_t remainder) {
  for (; remainder >= 255; remainder -= 255) out.push_back(255);
  out.push_back(static_cast<std::uint8_t>(remainder));
}

class Compressor {
 public:
  explicit Compressor(std::span<const std::uint8_t> input) : in_(input) { out_.reserve(input.size()); }

  SecretBytes run() {
    for (;;) {
      const std::size_t literal_start = cursor_;
      std::size_t literal_count = 0;
      std::optional<std::pair<std::size_t, std::size_t>> match;  // distance, extension
      for (;;) {
        match = find_match();
        if (match) break;
        advance(1);
        if (cursor_ > in_.size()) break;
        ++literal_count;
      }
      write_block(literal_start, literal_count, match);
      if (!match) return std::move(out_);
    }
  }

 private:
  std::optional<std::pair<std::size_t, std::size_t>> find_match() {
    const std::size_t p = cursor_;
    if (p + kMinMatch >= in_.size()) return std::nullopt;
    const auto entry = table_[hash_at(in_, p)];
    if (!entry || read_u32(in_, *entry) != read_u32(in_, p) || p - *entry > kMaxDistance) return std::nullopt;
    std::size_t extension = 0;
    while (p + kMinMatch + extension < in_.size() &&
           in_[p + kMinMatch + extension] == in_[*entry + kMinMatch + extension])
      ++extension;
    const std::size_t distance = p - *entry;
    advance(extension + kMinMatch);
    return std::pair{distance, extension};
  }

  void advance(std::size_t steps) {
    for (std::size_t i = 0; i < steps; ++i, ++cursor_)
      if (cursor_ + kMinMatch < in_.size()) table_[hash_at(in_, cursor_)] = cursor_;
  }

  void write_block(std::size_t literal_start, std::size_t literal_count,
                   const std::optional<std::pair<std::size_t, std::size_t>>& match) {
    const std::size_t extension = match ? match->second : 0;
    out_.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(literal_count, 15) << 4 |
                                             (match ? std::min<std::size_t>(extension, 15) : 0)));
    if (literal_count >= 15) write_length_run(out_, literal_count - 15);
    out_.insert(out_.end(), in_.begin() + literal_start, in_.begin() + literal_start + literal_count);
    if (!match) return;
    out_.push_back(static_cast<std::uint8_t>(match->first & 0xFF));
    out_.push_back(static_cast<std::uint8_t>(match->first >> 8));
    if (extension >= 15) write_length_run(out_, extension - 15);
  }

  std::span<const std::uint8_t> in_;
  SecretBytes out_;
  std::array<std::optional<std::size_t>, kTableSize> table_{};
  std::size_t cursor_ = 0;
};

class Decompressor {
 public:
  explicit Decompressor(std::span<const std::uint8_t> input) : in_(input) { out_.reserve(4096); }

  SecretBytes run() {
    while (pos_ < in_.size()) {
      const std::uint8_t token = next();
      std::size_t literal_count = token >> 4;
      if (literal_count == 15) literal_count += length_run();
      if (in_.size() - pos_ < literal_count) fail(DecompressError::Kind::UnexpectedEnd);
      out_.insert(out_.end(), in_.begin() + pos_, in_.begin() + pos_ + literal_count);
      pos_ += literal_count;
      if (pos_ == in_.size()) break;
      const std::size_t distance = next() | std::size_t(next()) << 8;
      std::size_t length = (token & 0x0F) + kMinMatch;
      if ((token & 0x0F) == 15) length += length_run();
      if (distance == 0 || distance > out_.size()) fail(DecompressError::Kind::InvalidDuplicate);
      // Byte by byte: a match may overlap the bytes it produces.
      for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t byte = out_[out_.size() - distance];
        out_.push_back(byte);
      }
    }
    return std::move(out_);
  }

 private:
  [[noreturn]] static void fail(DecompressError::Kind kind) { throw DecompressError(kind); }

  std::uint8_t next() {
    if (pos_ >= in_.size()) fail(DecompressError::Kind::UnexpectedEnd);
    return in_[pos_++];
  }

  std::size_t length_run() {
    std::size_t total = 0;
    for (;;) {
      const std::uint8_t byte = next();
      total += byte;
      if (byte != 255) return total;
    }
  }

  std::span<const std::uint8_t> in_;
  SecretBytes out_;
  std::size_t pos_ = 0;
};

}  // namespace

DecompressError::DecompressError(Kind kind) : std::runtime_error(kind_text(kind)), kind_(kind) {}

SecretBytes compress(std::span<const std::uint8_t> input) { return Compressor(input).run(); }

SecretBytes decompress(std::span<const std::uint8_t> input) { return Decompressor(input).run(); }

}  // namespace kovra::vault
