#include "vault/block_compression.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/vault_test_support.hpp"

namespace kovra::vault {
namespace {

using testing::hex;
using testing::unhex;

std::vector<std::uint8_t> plain(const SecretBytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(BlockCompression, KnownBlocks) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> input;
    std::string compressed_hex;
  };
  const std::vector<Case> cases = {
      {"empty input is one empty token", {}, "00"},
      {"three bytes are literals only", {1, 2, 3}, "30010203"},
      {"twenty equal bytes: one literal, match of 19 at distance 1, final token", std::vector<std::uint8_t>(20, 7),
       "1f0701000000"},
      {"fifteen literals carry a zero extension byte", unhex("000102030405060708090a0b0c0d0e"),
       "f000000102030405060708090a0b0c0d0e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(compress(c.input)), c.compressed_hex);
    EXPECT_EQ(plain(decompress(unhex(c.compressed_hex))), c.input);
  }
}

TEST(BlockCompression, LiteralRunOf270UsesTwoExtensionBytes) {
  // 15 + 255 + 0; random bytes this short hold no repeated 4-byte window.
  std::mt19937 random(7);
  std::vector<std::uint8_t> input(270);
  for (auto& b : input) b = static_cast<std::uint8_t>(random());
  const auto out = compress(input);
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[0], 0xF0);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(plain(decompress(out)), input);
}

TEST(BlockCompression, RoundTripsVariedInputs) {
  std::mt19937 random(42);
  std::vector<std::vector<std::uint8_t>> inputs;
  for (std::size_t size : {1u, 4u, 5u, 8u, 100u, 4096u, 70000u, 200000u}) {
    std::vector<std::uint8_t> noise(size), text(size);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    for (std::size_t i = 0; i < size; ++i) text[i] = "keypair master_key refresh_token "[i % 33];
    inputs.push_back(noise);
    inputs.push_back(text);
  }
  // A match that runs to the very end of the input, followed by the lone final token.
  inputs.push_back(std::vector<std::uint8_t>(1000, 0xAB));
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.size());
    const auto compressed = compress(input);
    EXPECT_EQ(plain(decompress(compressed)), input);
  }
  EXPECT_EQ(compress(std::vector<std::uint8_t>(1000, 0xAB)).back(), 0x00);
}

TEST(BlockCompression, RejectsDamagedStreams) {
  struct Case {
    const char* name;
    std::string compressed_hex;
    DecompressError::Kind kind;
  };
  const std::vector<Case> cases = {
      {"distance 0",
       "0000"
       "00",
       DecompressError::Kind::InvalidDuplicate},
      {"distance 0 after a literal",
       "1041"
       "0000",
       DecompressError::Kind::InvalidDuplicate},
      {"distance past the output",
       "1041"
       "0200",
       DecompressError::Kind::InvalidDuplicate},
      {"literal count longer than the input", "50010203", DecompressError::Kind::UnexpectedEnd},
      {"literal extension missing", "f0", DecompressError::Kind::UnexpectedEnd},
      {"distance cut short", "104101", DecompressError::Kind::UnexpectedEnd},
      {"match extension missing", "1f410100", DecompressError::Kind::UnexpectedEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      decompress(unhex(c.compressed_hex));
      ADD_FAILURE() << "accepted";
    } catch (const DecompressError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_STREQ(e.what(), c.kind == DecompressError::Kind::UnexpectedEnd ? "Unexpected End" : "Invalid Duplicate");
    }
  }
}

TEST(BlockCompression, AcceptsEmptyInputAndStreamEndingAfterMatch) {
  EXPECT_TRUE(decompress({}).empty());
  EXPECT_EQ(plain(decompress(unhex("1f41010000"))), std::vector<std::uint8_t>(20, 0x41));
}

}  // namespace
}  // namespace kovra::vault
