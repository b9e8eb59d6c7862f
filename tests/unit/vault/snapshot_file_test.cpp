#include "vault/snapshot_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <regex>
#include <thread>

#include "support/vault_test_support.hpp"
#include "vault/age_format.hpp"
#include "vault/block_compression.hpp"
#include "vault/state_codec.hpp"

namespace kovra::vault {
namespace {

using testing::bytes_of;
using testing::key_filled_with;
using testing::read_file;
using testing::write_file;

constexpr std::uint8_t kFastWorkFactor = 10;
const SnapshotWriteOptions kFast{kFastWorkFactor, {}};

VaultState state_holding(const std::string& value) {
  RecordStore store{{}, std::nullopt, Clock::now(), std::nullopt};
  store.records.emplace("keypair", Record{SecretBytes(value.begin(), value.end()), {}});
  VaultState state;
  state.clients.emplace(client_id("primary"), std::move(store));
  return state;
}

std::string value_in(const VaultState& state) {
  const auto& value = state.clients.at(client_id("primary")).records.at("keypair").value;
  return {value.begin(), value.end()};
}

std::string read_failure(const std::filesystem::path& path, const GuardedBuffer& key) {
  try {
    read_snapshot(path, key);
    return "opened";
  } catch (const SnapshotError& e) {
    return e.what();
  }
}

std::vector<std::filesystem::path> temporary_siblings(const std::filesystem::path& path) {
  const std::regex pattern(std::regex_replace(path.filename().string(), std::regex(R"(\.)"), R"(\.)") +
                           R"(\.[0-9a-f]{12})");
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
    if (std::regex_match(entry.path().filename().string(), pattern)) found.push_back(entry.path());
  return found;
}

class SnapshotFile : public ::testing::Test {
 protected:
  testing::ScratchDirectory dir;
  std::filesystem::path path = dir / "vault_u1.hold";
  GuardedBuffer key = key_filled_with(0x11);
};

TEST_F(SnapshotFile, WritesContainerAroundAge) {
  const auto state = state_holding("pair");
  write_snapshot(path, state, key, kFast);
  const auto file = read_file(path);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 7), std::string("PARTI\x03\x00", 7));
  EXPECT_EQ(std::string(file.begin() + 7, file.begin() + 29), "age-encryption.org/v1\n");
  const auto compressed = compress(encode_state(state));
  EXPECT_EQ(file.size(), 7 + 150 + 16 + compressed.size() + 16);
  EXPECT_EQ(value_in(read_snapshot(path, key)), "pair");
  EXPECT_TRUE(temporary_siblings(path).empty());
}

TEST_F(SnapshotFile, TwoSavesOfTheSameContentDiffer) {
  const auto state = state_holding("pair");
  write_snapshot(path, state, key, kFast);
  const auto first = read_file(path);
  write_snapshot(path, state, key, kFast);
  EXPECT_NE(read_file(path), first);
}

TEST_F(SnapshotFile, ReadFailuresNameTheirCause) {
  write_snapshot(path, state_holding("pair"), key, kFast);
  const auto good = read_file(path);
  constexpr std::size_t kMacAt = 7 + 106;      // two-digit work factor
  constexpr std::size_t kPayloadAt = 7 + 150;  // the nonce, then the sealed chunks
  auto changed = [&](auto edit) {
    auto bytes = good;
    edit(bytes);
    return bytes;
  };
  auto with_factor = [&](const char* factor) {
    return changed([&](auto& b) { std::copy(factor, factor + 2, b.begin() + 7 + 55); });
  };
  const std::string age_failure = "inner error occurred(invalid file failed to decode/decrypt age content ";
  const std::string not_snapshot = "inner error occurred(invalid file not a snapshot)";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a changed nonce byte", changed([&](auto& b) { b[kPayloadAt] ^= 1; }), age_failure + "BadChunk)"},
      {"a changed chunk byte", changed([&](auto& b) { b.back() ^= 0x80; }), age_failure + "BadChunk)"},
      {"another valid MAC", changed([&](auto& b) { std::fill_n(b.begin() + kMacAt, 43, 'A'); }),
       age_failure + "BadHeaderMac)"},
      {"172 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 172), not_snapshot},
      {"other magic", changed([&](auto& b) { b[0] = 'p'; }), not_snapshot},
      {"version 2.0", changed([&](auto& b) { b[5] = 2; }),
       "inner error occurred(invalid file unsupported version: expected [3, 0], found [2, 0])"},
      {"version 3.1", changed([&](auto& b) { b[6] = 1; }),
       "inner error occurred(invalid file unsupported version: expected [3, 0], found [3, 1])"},
      // Fails before scrypt: 2^24 blocks of 1 KiB would need 16 GiB.
      {"work factor 24", with_factor("24"), age_failure + "WorkFactorTooBig { required: 24, allowed: 23 })"},
      {"a work factor with a leading zero", with_factor("09"), age_failure + "BadAgeFormat)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path, c.file);
    EXPECT_EQ(read_failure(path, key), c.expected);
  }
  write_file(path, good);
  EXPECT_EQ(read_failure(path, key_filled_with(0x22)), age_failure + "BadFileKey)");
}

TEST_F(SnapshotFile, PathsThatAreNoRegularFileFailAsIoErrors) {
  const auto fifo = dir / "fifo.hold";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Were the read to wait for a writer, this one lets it go on after a while so the test fails instead of hanging.
  std::promise<void> done;
  std::thread unblock([&, finished = done.get_future()] {
    if (finished.wait_for(std::chrono::seconds(3)) == std::future_status::timeout)
      ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  });
  const auto fifo_failure = read_failure(fifo, key);
  done.set_value();
  unblock.join();
  EXPECT_EQ(fifo_failure, "inner error occurred(I/O error: not a regular file)");

  std::filesystem::create_directory(dir / "directory.hold");
  EXPECT_EQ(read_failure(dir / "directory.hold", key), "inner error occurred(I/O error: Is a directory (os error 21))");
  EXPECT_EQ(read_failure(dir / "missing.hold", key),
            "inner error occurred(I/O error: No such file or directory (os error 2))");
}

TEST_F(SnapshotFile, DamagedInnerLayersAreCorruptedFiles) {
  const auto sealed = [&](std::vector<std::uint8_t> plaintext) {
    const auto access = key.read();
    auto file = bytes_of(std::string("PARTI\x03\x00", 7));
    const auto age = age_encrypt(plaintext, access.bytes(), kFastWorkFactor);
    file.insert(file.end(), age.begin(), age.end());
    return file;
  };
  write_file(path, sealed({0x10, 0x41, 0x05, 0x00}));
  EXPECT_EQ(read_failure(path, key), "inner error occurred(corrupted file: decompression failed: Invalid Duplicate)");
  write_file(path, sealed({0x50, 0x41}));
  EXPECT_EQ(read_failure(path, key), "inner error occurred(corrupted file: decompression failed: Unexpected End)");
  write_file(path, sealed({0x10, 0x01}));  // a single byte of state: the client count is cut short
  EXPECT_EQ(read_failure(path, key).rfind("inner error occurred(corrupted file: ", 0), 0u);
}

TEST_F(SnapshotFile, ParentDirectoryRules) {
  const auto state = state_holding("pair");
  write_snapshot(dir / "a" / "b" / "vault.hold", state, key, kFast);
  EXPECT_TRUE(std::filesystem::exists(dir / "a" / "b" / "vault.hold"));

  write_file(dir / "plain", bytes_of("x"));
  try {
    write_snapshot(dir / "plain" / "sub" / "vault.hold", state, key, kFast);
    ADD_FAILURE() << "saved under a regular file";
  } catch (const SnapshotError& e) {
    EXPECT_STREQ(e.what(), "Could not create snapshot file");
  }
  try {
    write_snapshot("vault.hold", state, key, kFast);
    ADD_FAILURE() << "saved without a parent";
  } catch (const SnapshotError& e) {
    EXPECT_STREQ(e.what(), "Parent directory of snapshot file does not exist");
  }
}

TEST_F(SnapshotFile, FailedSaveKeepsTheOldFileAndLeftoversDoNotDisturb) {
  write_snapshot(path, state_holding("old"), key, kFast);
  write_file(path.string() + ".0123456789ab", bytes_of("leftover of an earlier crash"));
  SnapshotWriteOptions failing = kFast;
  failing.before_rename = [](const std::filesystem::path&) { throw file_io::FileError("disk went away"); };
  EXPECT_THROW(write_snapshot(path, state_holding("new"), key, failing), SnapshotError);
  EXPECT_EQ(value_in(read_snapshot(path, key)), "old");
  EXPECT_EQ(temporary_siblings(path).size(), 1u);  // only the leftover
  write_snapshot(path, state_holding("new"), key, kFast);
  EXPECT_EQ(value_in(read_snapshot(path, key)), "new");
}

TEST_F(SnapshotFile, AFailedReplaceNamesTheStepThatFailed) {
  std::filesystem::create_directory(path);
  try {
    write_snapshot(path, state_holding("new"), key, kFast);
    ADD_FAILURE() << "saved over a folder";
  } catch (const SnapshotError& e) {
    EXPECT_STREQ(e.what(), "could not replace snapshot file: Is a directory (os error 21)");
  }
  EXPECT_TRUE(temporary_siblings(path).empty());
}

TEST_F(SnapshotFile, KilledBetweenWriteAndRenameLeavesTheOldFile) {
  write_snapshot(path, state_holding("old"), key, kFast);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SnapshotWriteOptions pausing = kFast;
    pausing.before_rename = [&](const std::filesystem::path&) {
      (void)!write(ready[1], "x", 1);
      for (;;) pause();
    };
    write_snapshot(path, state_holding("new"), key, pausing);
    _exit(0);
  }
  char signal_byte;
  ASSERT_EQ(read(ready[0], &signal_byte, 1), 1);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  close(ready[1]);
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(value_in(read_snapshot(path, key)), "old");
  const auto leftovers = temporary_siblings(path);
  ASSERT_EQ(leftovers.size(), 1u);
  EXPECT_EQ(value_in(read_snapshot(leftovers[0], key)), "new");  // the new image was fully written
}

}  // namespace
}  // namespace kovra::vault
