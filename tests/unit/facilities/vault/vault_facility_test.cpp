/*
 * Tests the vault facility built by make_vault_facility: an encrypted snapshot file per snapshot
 * path holding clients whose store records are arrays of bytes. A page calls initialize with a
 * password to open the snapshot, then create_client or load_client, then save_store_record and
 * get_store_record, and save to write the file; the tests check the error text for steps taken out
 * of order. The fixture swaps the production key derivation for a fast hash and can pass a hook
 * run during each snapshot write, which tests use to count writes or pause a save midway. on_disk
 * opens a second facility to see what the file holds.
 */
#include "facilities/vault/vault_facility.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <future>
#include <thread>

#include "support/vault_test_support.hpp"

namespace kovra::facilities {
namespace {

using nlohmann::json;
using vault::GuardedBuffer;

// Stands in for Argon2id so the tests stay fast: SHA-256 of the password.
GuardedBuffer hashed_password_key(std::span<const std::uint8_t> password) {
  // The same password always gives the same 32-byte key, so a second facility can open what the
  // first one saved.
  GuardedBuffer key(32);
  const auto access = key.write();
  crypto_hash_sha256(access.bytes().data(), password.data(), password.size());
  return key;
}

class VaultFacilityTest : public ::testing::Test {
 protected:
  std::shared_ptr<VaultFacility> make(vault::KeyDerivation derive = hashed_password_key,
                                      file_io::BeforeRename before_rename = {}) {
    // before_rename, when set, is called with a path during each snapshot write; tests use it to
    // count writes or to hold a save open.
    return make_vault_facility(std::move(derive), vault::SnapshotWriteOptions{10, std::move(before_rename)});
  }

  static json call(shell::Facility& facility, const std::string& op, json args) {
    for (auto& command : facility.commands())
      if (command.operation == op) return command.run(args, shell::Scope{});
    throw std::logic_error("no such command " + op);
  }

  static std::string failure(shell::Facility& facility, const std::string& op, json args) {
    try {
      call(facility, op, std::move(args));
      return "succeeded";
    } catch (const shell::CommandError& e) {
      return e.what();
    }
  }

  // Every client command needs the snapshot path and client name; fields in extra are merged in
  // and override these.
  json at(json extra = json::object()) const {
    json args = {{"snapshotPath", path.string()}, {"client", "primary"}};
    args.update(extra);
    return args;
  }

  void open(shell::Facility& f, const std::string& password = "hunter2") {
    ASSERT_EQ(call(f, "initialize", {{"snapshotPath", path.string()}, {"password", password}}), nullptr);
  }

  // The record as a fresh process reads it from the file.
  json on_disk(const std::string& key) {
    // A fresh facility shares no memory with the one under test, so its answer shows only what
    // reached the file.
    auto fresh = make();
    open(*fresh);
    call(*fresh, "load_client", at());
    return call(*fresh, "get_store_record", at({{"key", key}}));
  }

  vault::testing::ScratchDirectory dir;
  std::filesystem::path path = dir / "vault_u1.hold";
};

TEST_F(VaultFacilityTest, NamesItsCommands) {
  auto f = make();
  EXPECT_EQ(f->name(), "vault");
  std::vector<std::string> names;
  for (const auto& c : f->commands()) names.push_back(c.operation);
  EXPECT_EQ(names, (std::vector<std::string>{"initialize", "create_client", "load_client", "save_store_record",
                                             "get_store_record", "save"}));
}

TEST_F(VaultFacilityTest, RecordsSurviveSaveAndReopen) {
  auto f = make();
  open(*f);
  // initialize alone writes nothing, and load_client fails while no file exists yet.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(failure(*f, "load_client", at()), "error loading client data; no data present");
  call(*f, "create_client", at());
  EXPECT_EQ(call(*f, "save_store_record", at({{"key", "keypair"}, {"value", {1, 2, 255}}})), nullptr);
  // save_store_record answers the previous value for the key, or null when there was none; here
  // [1, 2, 255] is replaced by [7].
  EXPECT_EQ(call(*f, "save_store_record", at({{"key", "keypair"}, {"value", {7}}})), json({1, 2, 255}));
  EXPECT_EQ(call(*f, "save_store_record", at({{"key", "refresh_token"}, {"value", json::array()}})), nullptr);
  EXPECT_EQ(call(*f, "get_store_record", at({{"key", "keypair"}})), json({7}));
  // A key never stored reads as null, while the empty array stored under refresh_token reads back
  // as [] after the reopen too.
  EXPECT_EQ(call(*f, "get_store_record", at({{"key", "master_key"}})), nullptr);
  EXPECT_EQ(call(*f, "save", {{"snapshotPath", path.string()}}), nullptr);
  ASSERT_TRUE(std::filesystem::exists(path));

  auto again = make();
  open(*again);
  call(*again, "load_client", at());
  EXPECT_EQ(call(*again, "get_store_record", at({{"key", "keypair"}})), json({7}));
  EXPECT_EQ(call(*again, "get_store_record", at({{"key", "refresh_token"}})), json::array());
}

TEST_F(VaultFacilityTest, LoadTwiceFailsUntilReopened) {
  auto f = make();
  open(*f);
  call(*f, "create_client", at());
  call(*f, "save", {{"snapshotPath", path.string()}});
  // A second initialize on the same path reopens the vault; once load_client has run, another load
  // fails until the vault is initialized again.
  open(*f);
  call(*f, "load_client", at());
  EXPECT_EQ(failure(*f, "load_client", at()),
            "client with id ClientId(a863d5a150940e570a85be36855267a1527766022177cd92) has already been loaded "
            "before, can not be loaded twice");
  open(*f);
  EXPECT_EQ(call(*f, "load_client", at()), nullptr);
}

TEST_F(VaultFacilityTest, CreateClientReplacesTheLoadedOneAtTheNextSave) {
  auto f = make();
  open(*f);
  call(*f, "create_client", at());
  call(*f, "save_store_record", at({{"key", "master_key"}, {"value", {9}}}));
  call(*f, "save", {{"snapshotPath", path.string()}});
  open(*f);
  // create_client on a reopened vault starts the client empty, so after the next save master_key
  // from the first save is gone.
  call(*f, "create_client", at());
  call(*f, "save_store_record", at({{"key", "keypair"}, {"value", {1}}}));
  call(*f, "save", {{"snapshotPath", path.string()}});
  open(*f);
  call(*f, "load_client", at());
  EXPECT_EQ(call(*f, "get_store_record", at({{"key", "master_key"}})), nullptr);
  EXPECT_EQ(call(*f, "get_store_record", at({{"key", "keypair"}})), json({1}));
}

TEST_F(VaultFacilityTest, ExpiredRecordIsNotAnsweredAsPrevious) {
  auto f = make();
  open(*f);
  call(*f, "create_client", at());
  // A zero lifetime leaves the record expired at once, so the next store answers null as if
  // nothing were there, while a record with a one-hour lifetime is still answered as previous.
  call(*f, "save_store_record", at({{"key", "k"}, {"value", {1}}, {"lifetime", {{"secs", 0}, {"nanos", 0}}}}));
  EXPECT_EQ(call(*f, "save_store_record", at({{"key", "k"}, {"value", {2}}})), nullptr);
  call(*f, "save_store_record", at({{"key", "k"}, {"value", {3}}, {"lifetime", {{"secs", 3600}, {"nanos", 0}}}}));
  EXPECT_EQ(call(*f, "save_store_record", at({{"key", "k"}, {"value", {4}}})), json({3}));
}

TEST_F(VaultFacilityTest, SaveWithNoOpenVaultWritesNothing) {
  auto f = make();
  // save for a path never initialized answers null and creates no file.
  EXPECT_EQ(call(*f, "save", {{"snapshotPath", path.string()}}), nullptr);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(VaultFacilityTest, Rejections) {
  auto f = make();
  const std::string not_open = "vault is not initialized for this snapshot path";
  // Before initialize every client command refuses with the same text; after it, record commands
  // refuse until a client is created or loaded.
  EXPECT_EQ(failure(*f, "create_client", at()), not_open);
  EXPECT_EQ(failure(*f, "load_client", at()), not_open);
  EXPECT_EQ(failure(*f, "save_store_record", at({{"key", "k"}, {"value", {1}}})), not_open);
  EXPECT_EQ(failure(*f, "get_store_record", at({{"key", "k"}})), not_open);
  open(*f);
  EXPECT_EQ(failure(*f, "get_store_record", at({{"key", "k"}})), "client data is not loaded");
  EXPECT_EQ(failure(*f, "save_store_record", at({{"key", "k"}, {"value", {1}}})), "client data is not loaded");
  call(*f, "create_client", at());
  // Values must be arrays of integers from 0 to 255; out-of-range, negative, string and fractional
  // values fail at argument parsing, so only the message prefix is checked.
  for (const json& bad : {json({1, 256}), json({-1}), json("abc"), json({1.5})}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_EQ(failure(*f, "save_store_record", at({{"key", "k"}, {"value", bad}})).rfind("invalid args `value`", 0),
              0u);
  }
  EXPECT_EQ(failure(*f, "initialize", {{"snapshotPath", path.string()}}).rfind("invalid args `password`", 0), 0u);
}

TEST_F(VaultFacilityTest, FailedOpenKeepsTheEarlierVault) {
  auto f = make();
  open(*f);
  call(*f, "create_client", at());
  call(*f, "save_store_record", at({{"key", "keypair"}, {"value", {5}}}));
  call(*f, "save", {{"snapshotPath", path.string()}});

  // A wrong password and a key derivation that throws both fail initialize with their own text,
  // and the vault opened earlier on f still answers afterwards.
  EXPECT_EQ(failure(*f, "initialize", {{"snapshotPath", path.string()}, {"password", "wrong"}}),
            "inner error occurred(invalid file failed to decode/decrypt age content BadFileKey)");
  auto refusing = make([](std::span<const std::uint8_t>) -> GuardedBuffer {
    throw vault::KeyDerivationError("Invalid salt file: expected 32 bytes");
  });
  EXPECT_EQ(failure(*refusing, "initialize", {{"snapshotPath", path.string()}, {"password", "hunter2"}}),
            "Invalid salt file: expected 32 bytes");
  EXPECT_EQ(call(*f, "get_store_record", at({{"key", "keypair"}})), json({5}));
}

TEST_F(VaultFacilityTest, OpeningRemovesOnlyItsOwnAbandonedTemporaries) {
  using vault::testing::write_file;
  auto f = make();
  open(*f);
  call(*f, "create_client", at());
  call(*f, "save", {{"snapshotPath", path.string()}});
  const auto own = [&](const std::string& suffix) { return std::filesystem::path(path.string() + suffix); };
  // Abandoned temporaries are the snapshot name plus a dot and twelve lowercase hex digits; the
  // foreign names break that form by case, length, extra suffix, missing dot or another base name,
  // and must survive.
  const std::vector<std::filesystem::path> abandoned = {own(".0123456789ab"), own(".ba9876543210")};
  const std::vector<std::filesystem::path> foreign = {own(".0123456789AB"),          own(".0123456789a"),
                                                      own(".0123456789abc"),         own(".0123456789ab.old"),
                                                      own("x0123456789ab"),          dir / "vault_u2.hold.0123456789ab",
                                                      dir / "salt.txt.0123456789ab", dir / "vault_u1.0123456789ab"};
  for (const auto& file : abandoned) write_file(file, vault::testing::bytes_of("killed save"));
  for (const auto& file : foreign) write_file(file, vault::testing::bytes_of("not ours"));
  // A folder and a symlink with matching names are kept too, so only regular files are removed.
  std::filesystem::create_directory(own(".aaaaaaaaaaaa"));
  std::filesystem::create_symlink(foreign.front(), own(".bbbbbbbbbbbb"));

  // A failed open removes nothing; cleanup happens only on a successful open.
  EXPECT_NE(failure(*f, "initialize", {{"snapshotPath", path.string()}, {"password", "wrong"}}), "succeeded");
  for (const auto& file : abandoned) EXPECT_TRUE(std::filesystem::exists(file)) << file << " taken by a failed open";

  open(*f);
  for (const auto& file : abandoned) EXPECT_FALSE(std::filesystem::exists(file)) << file;
  for (const auto& file : foreign) EXPECT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_TRUE(std::filesystem::is_directory(own(".aaaaaaaaaaaa")));
  EXPECT_TRUE(std::filesystem::is_symlink(own(".bbbbbbbbbbbb")));
  call(*f, "load_client", at());
}

TEST_F(VaultFacilityTest, OpeningLeavesTheTemporaryOfASaveInFlight) {
  std::promise<void> written, resume;
  auto resumed = resume.get_future().share();
  auto saving =
      make_vault_facility(hashed_password_key, vault::SnapshotWriteOptions{10, [&](const std::filesystem::path&) {
                                                                             written.set_value();
                                                                             resumed.wait();
                                                                           }});
  open(*saving);
  call(*saving, "create_client", at());
  std::string saved;
  std::thread writer([&] { saved = failure(*saving, "save", {{"snapshotPath", path.string()}}); });
  written.get_future().wait();
  auto other = make();
  // Opening here must leave the paused save's temporary alone; the save still has to succeed once
  // resumed and leave the file in place.
  open(*other);
  resume.set_value();
  writer.join();
  EXPECT_EQ(saved, "succeeded");
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(VaultFacilityTest, ConcurrentWritesAllReachTheFile) {
  auto f = make();
  open(*f);
  call(*f, "create_client", at());
  std::vector<std::thread> writers;
  // Eight threads each store a key and save; every key must reach the final file, so no save may
  // write a snapshot that drops another thread's record.
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&, i] {
      call(*f, "save_store_record", at({{"key", "k" + std::to_string(i)}, {"value", {i}}}));
      call(*f, "save", {{"snapshotPath", path.string()}});
    });
  for (auto& w : writers) w.join();
  auto again = make();
  open(*again);
  call(*again, "load_client", at());
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(call(*again, "get_store_record", at({{"key", "k" + std::to_string(i)}})), json({i}));
}

TEST_F(VaultFacilityTest, ReopeningWritesWhatTheEarlierPageStoredButNeverSaved) {
  auto f = make();
  open(*f);
  call(*f, "create_client", at());
  call(*f, "save_store_record", at({{"key", "refresh_token"}, {"value", {1}}}));
  call(*f, "save", {{"snapshotPath", path.string()}});
  // The value 2 is stored but never saved; reopening keeps it in memory and writes it, as on_disk
  // shows.
  call(*f, "save_store_record", at({{"key", "refresh_token"}, {"value", {2}}}));

  open(*f);  // the reloaded page unlocks again
  call(*f, "load_client", at());
  EXPECT_EQ(call(*f, "get_store_record", at({{"key", "refresh_token"}})), json({2}));
  EXPECT_EQ(on_disk("refresh_token"), json({2}));
}

TEST_F(VaultFacilityTest, ReopeningDuringASaveReadsTheFileThatSaveWrites) {
  std::promise<void> renaming;
  std::atomic<int> saves = 0;
  auto f = make(hashed_password_key, [&](const std::filesystem::path&) {
    // Only the second write pauses: it signals and sleeps 200 ms, so the open below runs while
    // that save is still in its write.
    if (++saves != 2) return;
    renaming.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  open(*f);
  call(*f, "create_client", at());
  call(*f, "save", {{"snapshotPath", path.string()}});
  call(*f, "save_store_record", at({{"key", "refresh_token"}, {"value", {3}}}));
  auto saving = std::async(std::launch::async, [&] { call(*f, "save", {{"snapshotPath", path.string()}}); });
  renaming.get_future().wait();

  // The reopen must see 3, the record the paused save carries, not the older file's state.
  open(*f);
  call(*f, "load_client", at());
  EXPECT_EQ(call(*f, "get_store_record", at({{"key", "refresh_token"}})), json({3}));
  // get() rethrows any exception the save raised.
  saving.get();
}

TEST_F(VaultFacilityTest, SaveUnsavedWritesChangedVaultsOnly) {
  int writes = 0;
  auto f = make(hashed_password_key, [&](const std::filesystem::path&) { ++writes; });
  open(*f);
  call(*f, "create_client", at());
  // save_unsaved writes only vaults changed since their last write, and a client created but never
  // saved does not count.
  f->save_unsaved();
  EXPECT_EQ(writes, 0) << "a set-up that never saved leaves no file";
  EXPECT_FALSE(std::filesystem::exists(path));

  call(*f, "save_store_record", at({{"key", "keypair"}, {"value", {4}}}));
  call(*f, "save", {{"snapshotPath", path.string()}});
  f->save_unsaved();
  EXPECT_EQ(writes, 1) << "nothing changed since the save";

  // A new record marks the vault changed again, so save_unsaved writes once more and the file
  // holds it.
  call(*f, "save_store_record", at({{"key", "refresh_token"}, {"value", {5}}}));
  f->save_unsaved();
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(on_disk("refresh_token"), json({5}));
}

TEST_F(VaultFacilityTest, SetUpStartedAgainAfterAReloadTakesTheNewPassword) {
  auto f = make();
  open(*f, "first try");
  call(*f, "create_client", at());
  // A second initialize before any save replaces the first password; on_disk opens the resulting
  // file with the default one.
  open(*f, "hunter2");
  call(*f, "create_client", at());
  call(*f, "save_store_record", at({{"key", "keypair"}, {"value", {6}}}));
  call(*f, "save", {{"snapshotPath", path.string()}});
  EXPECT_EQ(on_disk("keypair"), json({6}));
}

// The production settings end to end once: Argon2id over a salt file and scrypt at 2^19.
TEST(VaultFacilityProduction, OpensWhatItSaved) {
  vault::testing::ScratchDirectory dir;
  const auto path = (dir / "vault_u1.hold").string();
  const auto run = [](shell::Facility& f, const std::string& op, const json& args) {
    for (auto& c : f.commands())
      if (c.operation == op) return c.run(args, shell::Scope{});
    return json("missing");
  };
  // Uses the production key derivation over a salt file in the scratch folder and the default
  // write options, so this slow path runs only once.
  auto f = make_vault_facility(vault::salt_file_key_derivation(dir / "salt.txt"));
  run(*f, "initialize", {{"snapshotPath", path}, {"password", "correct horse"}});
  run(*f, "create_client", {{"snapshotPath", path}, {"client", "primary"}});
  run(*f, "save_store_record", {{"snapshotPath", path}, {"client", "primary"}, {"key", "keypair"}, {"value", {42}}});
  run(*f, "save", {{"snapshotPath", path}});
  const auto file = vault::testing::read_file(path);
  // The four bytes at this fixed place in the saved file must read " 19" and a newline, tying the
  // file to the setting named above.
  EXPECT_EQ(std::string(file.begin() + 7 + 54, file.begin() + 7 + 58), " 19\n");

  // A second facility with its own derivation over the same salt file must open the snapshot and
  // read the record back.
  auto again = make_vault_facility(vault::salt_file_key_derivation(dir / "salt.txt"));
  run(*again, "initialize", {{"snapshotPath", path}, {"password", "correct horse"}});
  run(*again, "load_client", {{"snapshotPath", path}, {"client", "primary"}});
  EXPECT_EQ(run(*again, "get_store_record", {{"snapshotPath", path}, {"client", "primary"}, {"key", "keypair"}}),
            json({42}));
}

}  // namespace
}  // namespace kovra::facilities
