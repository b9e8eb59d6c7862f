#include "vault/scrypt.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <random>

#include "support/vault_test_support.hpp"

namespace kovra::vault {
namespace {

using testing::bytes_of;
using testing::hex;

struct RfcVector {
  const char* password;
  const char* salt;
  unsigned log2_n;
  std::uint32_t r;
  std::uint32_t p;
  const char* key;
};

// RFC 7914, section 12; the last one maps 1 GiB.
TEST(Scrypt, ReproducesTheRfcVectors) {
  const RfcVector vectors[] = {
      {"", "", 4, 1, 1,
       "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d362"
       "8cf"
       "35e20c38d18906"},
      {"password", "NaCl", 10, 8, 16,
       "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830dac727afb94a83ee6"
       "d83"
       "60cbdfa2cc0640"},
      {"pleaseletmein", "SodiumChloride", 14, 8, 1,
       "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2d5432955613f0fcf62d49705242a9af9e61e85dc0d651e4"
       "0df"
       "cf017b45575887"},
      {"pleaseletmein", "SodiumChloride", 20, 8, 1,
       "2101cb9b6a511aaeaddbbe09cf70f881ec568d574a2ffd4dabe5ee9820adaa478e56fd8f4ba5d09ffa1c6d927c40f4c337304049e8a952f"
       "bcb"
       "f45c6fa77a41a4"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(std::string(v.password) + " / " + v.salt + " / 2^" + std::to_string(v.log2_n));
    std::vector<std::uint8_t> key(64);
    scrypt(bytes_of(v.password), bytes_of(v.salt), v.log2_n, v.r, v.p, key);
    EXPECT_EQ(hex(key), v.key);
  }
}

// Random passwords, salts and output lengths (including ones that are not a multiple of the
// 32-byte PBKDF2 block) against libsodium's scrypt over small N, r and p.
TEST(Scrypt, AgreesWithLibsodium) {
  ASSERT_GE(sodium_init(), 0);
  std::mt19937 random(7914);
  const auto random_bytes = [&](std::size_t max) {
    std::vector<std::uint8_t> bytes(random() % (max + 1));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
  };
  for (int round = 0; round < 40; ++round) {
    const auto password = random_bytes(100);
    const auto salt = random_bytes(80);
    const unsigned log2_n = 1 + random() % 10;
    const std::uint32_t r = 1 + random() % 9;
    const std::uint32_t p = 1 + random() % 3;
    const std::size_t length = 1 + random() % 100;
    SCOPED_TRACE("round " + std::to_string(round) + ": 2^" + std::to_string(log2_n) + ", r " + std::to_string(r) +
                 ", p " + std::to_string(p) + ", " + std::to_string(length) + " bytes");
    std::vector<std::uint8_t> ours(length), theirs(length);
    scrypt(password, salt, log2_n, r, p, ours);
    static const std::uint8_t kNothing = 0;
    ASSERT_EQ(crypto_pwhash_scryptsalsa208sha256_ll(password.empty() ? &kNothing : password.data(), password.size(),
                                                    salt.empty() ? &kNothing : salt.data(), salt.size(),
                                                    std::uint64_t{1} << log2_n, r, p, theirs.data(), theirs.size()),
              0);
    EXPECT_EQ(hex(ours), hex(theirs));
  }
}

TEST(Scrypt, RefusesParametersOutsideTheRfc) {
  struct Case {
    const char* what;
    unsigned log2_n;
    std::uint32_t r;
    std::uint32_t p;
    std::size_t length;
  };
  const Case cases[] = {
      {"N = 1", 0, 8, 1, 32},    {"r = 0", 4, 0, 1, 32},
      {"p = 0", 4, 8, 0, 32},    {"r * p of 2^30", 4, 1 << 15, 1 << 15, 32},
      {"no output", 4, 8, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> key(c.length);
    EXPECT_THROW(scrypt(bytes_of("pw"), bytes_of("salt"), c.log2_n, c.r, c.p, key), std::invalid_argument);
  }
}

}  // namespace
}  // namespace kovra::vault
