#include "vault/key_derivation.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <thread>

#include "support/vault_test_support.hpp"

namespace kovra::vault {
namespace {

using testing::bytes_of;
using testing::hex;
using testing::read_file;
using testing::write_file;

std::string key_hex(const GuardedBuffer& key) {
  const auto access = key.read();
  return hex(access.bytes());
}

std::string failure_of(const KeyDerivation& derive, std::span<const std::uint8_t> password) {
  try {
    derive(password);
    return "derived";
  } catch (const KeyDerivationError& e) {
    return e.what();
  }
}

TEST(Argon2idSnapshotKey, KnownAnswers) {
  const std::vector<std::uint8_t> ones(32, 0x01), twos(16, 0x02);
  EXPECT_EQ(key_hex(argon2id_snapshot_key(ones, twos)),
            "551d2b516a3d92963b2cd1e8fdc1725129e15824dfb6c8d9bb8a599ffcabfc1c");
  EXPECT_EQ(key_hex(argon2id_snapshot_key(bytes_of("password"), bytes_of("somesalt"))),
            "3cbd356a63f2794bb11bb1f4bc8af95fea87919bd69c79860465c562f87ccf61");
}

TEST(Argon2idSnapshotKey, RefusesPasswordsOf4GiB) {
  constexpr std::size_t kSize = std::size_t{1} << 32;
  // Reserved, never touched: the length alone must be refused.
  void* pages = mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  testing::ScratchDirectory dir;
  const auto derive = salt_file_key_derivation(dir / "salt.txt");
  EXPECT_EQ(failure_of(derive, {static_cast<const std::uint8_t*>(pages), kSize}),
            "Failed to generate hash for password");
  munmap(pages, kSize);
}

class SaltFile : public ::testing::Test {
 protected:
  testing::ScratchDirectory dir;
  std::filesystem::path salt = dir / "salt.txt";
};

TEST_F(SaltFile, CreatedOnceThenReused) {
  const auto derive = salt_file_key_derivation(salt);
  const auto first = key_hex(derive(bytes_of("pw")));
  const auto created = read_file(salt);
  ASSERT_EQ(created.size(), 32u);
  EXPECT_EQ(key_hex(argon2id_snapshot_key(bytes_of("pw"), created)), first);
  EXPECT_EQ(key_hex(salt_file_key_derivation(salt)(bytes_of("pw"))), first);
  EXPECT_EQ(read_file(salt), created);
  EXPECT_NE(key_hex(derive(bytes_of("pW"))), first);
}

TEST_F(SaltFile, ADifferentSaltGivesADifferentKey) {
  write_file(salt, std::vector<std::uint8_t>(32, 0xAA));
  const auto a = key_hex(salt_file_key_derivation(salt)(bytes_of("pw")));
  write_file(salt, std::vector<std::uint8_t>(32, 0xAB));
  EXPECT_NE(key_hex(salt_file_key_derivation(salt)(bytes_of("pw"))), a);
}

TEST_F(SaltFile, WrongLengthFailsAndIsLeftAlone) {
  for (std::size_t size : {0u, 31u, 33u}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> content(size, 0x5A);
    write_file(salt, content);
    EXPECT_EQ(failure_of(salt_file_key_derivation(salt), bytes_of("pw")), "Invalid salt file: expected 32 bytes");
    EXPECT_EQ(read_file(salt), content);
  }
}

TEST_F(SaltFile, NeverCreatedBesideAnExistingVault) {
  for (const char* vault : {"vault_u1.hold", "vault_.hold", "vault.hold", "snapshot.hold"}) {
    SCOPED_TRACE(vault);
    write_file(dir / vault, std::vector<std::uint8_t>(200, 1));
    EXPECT_EQ(failure_of(salt_file_key_derivation(salt), bytes_of("pw")), kSaltMissingText);
    EXPECT_FALSE(std::filesystem::exists(salt));
    std::filesystem::remove(dir / vault);
  }
  // Names that only look alike are no vault.
  write_file(dir / "vault_u1.hold.0a1b2c3d4e5f", std::vector<std::uint8_t>(200, 1));
  write_file(dir / "myvault.hold", std::vector<std::uint8_t>(200, 1));
  salt_file_key_derivation(salt)(bytes_of("pw"));
  EXPECT_EQ(read_file(salt).size(), 32u);
}

TEST_F(SaltFile, DirectoryInItsPlaceFails) {
  std::filesystem::create_directory(salt);
  EXPECT_EQ(failure_of(salt_file_key_derivation(salt), bytes_of("pw")).rfind("Failed to write salt file", 0), 0u);
  EXPECT_TRUE(std::filesystem::is_directory(salt));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

TEST_F(SaltFile, SymbolicLinkIsFollowed) {
  const std::vector<std::uint8_t> content(32, 0x33);
  write_file(dir / "real-salt", content);
  std::filesystem::create_symlink(dir / "real-salt", salt);
  EXPECT_EQ(key_hex(salt_file_key_derivation(salt)(bytes_of("pw"))),
            key_hex(argon2id_snapshot_key(bytes_of("pw"), content)));
}

TEST_F(SaltFile, ConcurrentFirstOpensAgreeOnOneSalt) {
  constexpr int kOpens = 8;
  std::vector<Salt> seen(kOpens);
  std::vector<std::thread> threads;
  for (int i = 0; i < kOpens; ++i) threads.emplace_back([&, i] { seen[i] = read_or_create_salt(salt); });
  for (auto& t : threads) t.join();
  const auto on_disk = read_file(salt);
  for (const auto& s : seen) EXPECT_EQ(std::vector<std::uint8_t>(s.begin(), s.end()), on_disk);
}

}  // namespace
}  // namespace kovra::vault
