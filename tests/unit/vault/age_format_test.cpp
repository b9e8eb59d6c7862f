#include "vault/age_format.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <zlib.h>

#include <map>

#include "support/vault_test_support.hpp"
#include "vault/vault_parameters.hpp"

namespace kovra::vault {
namespace {

using testing::bytes_of;
using testing::hex;
using testing::unhex;

struct Vector {
  std::multimap<std::string, std::string> fields;
  std::vector<std::uint8_t> age;
};

std::vector<std::uint8_t> inflate_all(const std::vector<std::uint8_t>& compressed) {
  std::vector<std::uint8_t> out(1 << 20);
  while (true) {
    uLongf size = out.size();
    const int rc = uncompress(out.data(), &size, compressed.data(), compressed.size());
    if (rc == Z_OK) {
      out.resize(size);
      return out;
    }
    if (rc != Z_BUF_ERROR) throw std::runtime_error("bad zlib vector");
    out.resize(out.size() * 4);
  }
}

Vector load_vector(const std::string& name) {
  const auto raw = testing::read_file(std::filesystem::path(KOVRA_AGE_VECTORS) / name);
  Vector v;
  std::size_t pos = 0;
  while (true) {
    const auto eol = std::find(raw.begin() + static_cast<std::ptrdiff_t>(pos), raw.end(), '\n') - raw.begin();
    const std::string line(raw.begin() + static_cast<std::ptrdiff_t>(pos), raw.begin() + eol);
    pos = static_cast<std::size_t>(eol) + 1;
    if (line.empty()) break;
    const auto colon = line.find(": ");
    v.fields.emplace(line.substr(0, colon), line.substr(colon + 2));
  }
  v.age.assign(raw.begin() + static_cast<std::ptrdiff_t>(pos), raw.end());
  if (v.fields.count("compressed")) v.age = inflate_all(v.age);
  return v;
}

FileKey file_key_of(const Vector& v) {
  FileKey key;
  const auto bytes = unhex(v.fields.find("file key")->second);
  std::copy(bytes.begin(), bytes.end(), key.bytes.begin());
  return key;
}

std::string sha256_hex(const SecretBytes& bytes) {
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, bytes.data(), bytes.size());
  return hex(digest);
}

// "success" or the failure name.
template <class Run>
std::string outcome(const Vector& v, Run run) {
  try {
    const auto plaintext = run();
    EXPECT_EQ(sha256_hex(plaintext), v.fields.find("payload")->second);
    return "success";
  } catch (const AgeFailure& e) {
    return e.what();
  }
}

struct VectorCase {
  const char* file;
  const char* expected;
};

// Files with a passphrase, through the whole reader. Where general age says "no match" for a
// stanza this reader does not know, it names the stanza unsupported instead.
TEST(AgeVectors, ScryptFilesThroughTheReader) {
  const std::vector<VectorCase> cases = {
      {"scrypt", "success"},
      {"scrypt_no_match", "BadFileKey"},
      {"scrypt_bad_tag", "BadFileKey"},
      {"scrypt_work_factor_wrong", "BadFileKey"},
      {"scrypt_uppercase", "UnsupportedAgeRecipient"},
      {"scrypt_and_x25519", "UnsupportedAgeRecipient"},
      {"scrypt_double", "BadAgeFormat"},
      {"scrypt_extra_argument", "BadAgeFormat"},
      {"scrypt_long_file_key", "BadAgeFormat"},
      {"scrypt_not_canonical_body", "BadAgeFormat"},
      {"scrypt_not_canonical_salt", "BadAgeFormat"},
      {"scrypt_salt_long", "BadAgeFormat"},
      {"scrypt_salt_missing", "BadAgeFormat"},
      {"scrypt_salt_short", "BadAgeFormat"},
      {"scrypt_work_factor_hex", "BadAgeFormat"},
      {"scrypt_work_factor_leading_garbage", "BadAgeFormat"},
      {"scrypt_work_factor_leading_plus", "BadAgeFormat"},
      {"scrypt_work_factor_leading_zero_decimal", "BadAgeFormat"},
      {"scrypt_work_factor_leading_zero_octal", "BadAgeFormat"},
      {"scrypt_work_factor_missing", "BadAgeFormat"},
      {"scrypt_work_factor_negative", "BadAgeFormat"},
      {"scrypt_work_factor_overflow", "BadAgeFormat"},
      {"scrypt_work_factor_trailing_garbage", "BadAgeFormat"},
      {"scrypt_work_factor_zero", "BadAgeFormat"},
      {"armor_scrypt", "UnknownFormat"},  // the vault never armours
      {"empty", "BufferBadLength"},
      {"version_unsupported", "UnsupportedAgeVersion"},
      {"header_crlf", "UnsupportedAgeVersion"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto v = load_vector(c.file);
    const auto found = v.fields.find("passphrase");
    const auto passphrase = bytes_of(found == v.fields.end() ? "" : found->second);
    EXPECT_EQ(outcome(v, [&] { return age_decrypt(v.age, passphrase); }), c.expected);
  }
}

// X25519 files: the stages after the stanza, given the vector's file key.
TEST(AgeVectors, MacLineAndPayloadWithKnownFileKey) {
  const std::vector<VectorCase> cases = {
      {"hmac_bad", "BadHeaderMac"},
      {"hmac_missing", "BadAgeFormat"},
      {"hmac_not_canonical", "BadAgeFormat"},
      {"hmac_truncated", "BadAgeFormat"},
      {"stream_empty_payload", "success"},
      {"stream_two_chunks", "success"},
      {"stream_bad_tag", "BadChunk"},
      {"stream_no_final", "BadChunk"},
      {"stream_two_final_chunks", "BadChunk"},
      {"stream_last_chunk_empty", "BufferBadLength"},
      {"stream_no_chunks", "BufferBadLength"},
      {"stream_short_nonce", "BufferBadLength"},
      {"stream_trailing_garbage_short", "BufferBadLength"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto v = load_vector(c.file);
    const auto key = file_key_of(v);
    const std::string text(v.age.begin(), v.age.end());
    const auto mac_line = text.find("\n---") + 1;
    EXPECT_EQ(outcome(v,
                      [&] {
                        const auto payload_at = verify_mac_line(v.age, mac_line, key);
                        return decrypt_payload(std::span(v.age).subspan(payload_at), key);
                      }),
              c.expected);
  }
}

TEST(AgeFormat, RoundTripsAcrossChunkBoundaries) {
  const auto passphrase = bytes_of("correct horse");
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kPayloadChunkSize - 1, kPayloadChunkSize,
                           kPayloadChunkSize + 1, 2 * kPayloadChunkSize}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> plaintext(size);
    for (std::size_t i = 0; i < size; ++i) plaintext[i] = static_cast<std::uint8_t>(i * 31);
    const auto file = age_encrypt(plaintext, passphrase, 10);
    const std::size_t chunks = std::max<std::size_t>(1, (size + kPayloadChunkSize - 1) / kPayloadChunkSize);
    EXPECT_EQ(file.size(), 150 + 16 + size + 16 * chunks);
    const auto back = age_decrypt(file, passphrase);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), plaintext.begin(), plaintext.end()));
  }
}

TEST(AgeFormat, LengthChecksComeFirst) {
  const auto file = age_encrypt(bytes_of("x"), bytes_of("pw"), 10);
  const auto failure_of = [&](std::size_t length) {
    try {
      age_decrypt(std::span(file).first(length), bytes_of("pw"));
      return std::string("opened");
    } catch (const AgeFailure& e) {
      return std::string(e.what());
    }
  };
  EXPECT_EQ(failure_of(148), "BufferBadLength");
  EXPECT_EQ(failure_of(149), "BufferBadLength");  // the second digit of "10" needs a 150-byte header
  EXPECT_EQ(failure_of(150), "BufferBadLength");  // header complete, payload nonce missing
}

TEST(AgeFormat, WritesTheStandardHeader) {
  const auto file = age_encrypt(bytes_of("x"), bytes_of("pw"), 9);
  const std::string text(file.begin(), file.end());
  EXPECT_EQ(text.substr(0, 32), "age-encryption.org/v1\n-> scrypt ");
  EXPECT_EQ(text.substr(54, 3), " 9\n");
  EXPECT_EQ(text.substr(101, 4), "--- ");
  EXPECT_EQ(text[148], '\n');  // a one-digit work factor makes a 149-byte header
}

}  // namespace
}  // namespace kovra::vault
