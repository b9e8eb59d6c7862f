/*
 * Tests the key-value store facility, which loads JSON files under a base folder into stores named
 * by a resource id, "rid", and serves its commands by operation name. Each real change is reported
 * through a callback and starts a debounced autosave run on the worker pool, timed by a
 * ManualClock, so tests move time by hand and use settle() or eventually() before looking at the
 * file. reopen() builds a fresh facility over the same folder. The tests cover answer shapes,
 * autosave timing, explicit and exit saves, malformed or unusual files, one store per path, and
 * argument errors.
 */
#include "facilities/store/store_facility.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <latch>
#include <memory>
#include <set>
#include <thread>

#include "manual_clock.hpp"
#include "support/temp_dir.hpp"

namespace kovra::facilities::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::eventually;
using testing::read_file;
using testing::settle;
using testing::write_file;

class StoreFacilityTest : public ::testing::Test {
 protected:
  StoreFacilityTest() { reopen(); }

  // A new facility, as after a restart of the app; the old one writes what it still holds.
  void reopen() {
    // The old facility is destroyed before the new one is built, so its final write lands first
    // and the new one reads the file as it left it.
    facility.reset();
    // Relative store paths resolve against dir; appends take changes_mutex, which
    // EveryChangeIsReported also holds while it reads the list.
    facility = std::make_unique<StoreFacility>([this] { return dir.path(); }, pool, clock,
                                               [this](const StoreChange& c) {
                                                 std::lock_guard lock(changes_mutex);
                                                 changes.push_back(c);
                                               });
    commands.clear();
    // The map lets call() pick an operation by name; it is rebuilt on every reopen because the run
    // functions belong to the new facility.
    for (auto& command : facility->commands()) commands.emplace(command.operation, std::move(command.run));
  }

  json call(const std::string& operation, const json& args) { return commands.at(operation)(args, {}); }

  std::string rejection(const std::string& operation, const json& args) {
    try {
      call(operation, args);
    } catch (const shell::CommandError& error) {
      return error.what();
    }
    return "<no rejection>";
  }

  // A relative path lands under dir, so this is the same file as the member file.
  json load() { return call("load", {{"path", "file-mappings.json"}}); }
  bool file_written() const { return fs::exists(file); }
  json parse_entries() const { return json::parse(read_file(file)); }

  testing::TempDir dir;
  const fs::path file = dir.path() / "file-mappings.json";
  shell::WorkerPool pool{2};
  // Shared with the facility; its time moves only on advance().
  testing::ManualClock clock;
  std::mutex changes_mutex;
  std::vector<StoreChange> changes;
  // Held by pointer so reopen() can destroy and rebuild it while the other members stay.
  std::unique_ptr<StoreFacility> facility;
  std::map<std::string, std::function<json(const json&, const shell::Scope&)>> commands;
};

TEST_F(StoreFacilityTest, OffersEveryOperationOfTheStoreHandle) {
  std::set<std::string> names;
  for (const auto& [name, run] : commands) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys",
                                          "values", "entries", "length", "reload", "save"}));
  EXPECT_EQ(facility->name(), "store");
}

TEST_F(StoreFacilityTest, AMissingFileLoadsEmptyAndIsCreatedOnlyByAWrite) {
  json rid = load();
  EXPECT_EQ(call("keys", {{"rid", rid}}), json::array());
  EXPECT_EQ(call("length", {{"rid", rid}}), json(0));
  // get answers a pair of value and found flag; a missing key gives null and false, which tells it
  // apart from a stored null.
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "a"}}), json::array({nullptr, false}));
  clock.advance(1s);
  settle();
  // Reads alone never start the autosave, so even a second of clock time leaves no file; only the
  // explicit save creates it, as "{}".
  EXPECT_FALSE(file_written());
  call("save", {{"rid", rid}});
  EXPECT_EQ(read_file(file), "{}");
}

TEST_F(StoreFacilityTest, OperationsAnswerInTheirShapes) {
  json rid = load();
  call("set", {{"rid", rid}, {"key", "a"}, {"value", {{"x", 1}}}});
  call("set", {{"rid", rid}, {"key", "n"}, {"value", nullptr}});
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "a"}}), json::parse(R"([{"x": 1}, true])"));
  // A stored null answers true in its second slot, unlike a missing key.
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "n"}}), json::array({nullptr, true}));
  EXPECT_EQ(call("has", {{"rid", rid}, {"key", "n"}}), json(true));
  EXPECT_EQ(call("length", {{"rid", rid}}), json(2));

  json keys = call("keys", {{"rid", rid}});
  json values = call("values", {{"rid", rid}});
  json entries = call("entries", {{"rid", rid}});
  ASSERT_EQ(keys.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {  // the three lists share one order
    EXPECT_EQ(entries[i], json::array({keys[i], values[i]}));
    EXPECT_EQ(values[i], call("get", {{"rid", rid}, {"key", keys[i]}})[0]);
  }

  // delete answers whether the key was present, so a second delete of the same key gives false.
  EXPECT_EQ(call("delete", {{"rid", rid}, {"key", "a"}}), json(true));
  EXPECT_EQ(call("delete", {{"rid", rid}, {"key", "a"}}), json(false));
  call("clear", {{"rid", rid}});
  EXPECT_EQ(call("length", {{"rid", rid}}), json(0));
}

TEST_F(StoreFacilityTest, AutosaveWritesOnce100msAfterTheLastChange) {
  json rid = load();
  for (int i = 0; i < 3; ++i) {
    call("set", {{"rid", rid}, {"key", "k" + std::to_string(i)}, {"value", i}});
    clock.advance(50ms);
  }
  // Three sets 50 ms apart put the last one 100 ms after the first; 49 ms more is 99 ms after it,
  // one short of the debounce, so nothing may be written yet.
  clock.advance(49ms);  // 99 ms after the last set
  settle();
  EXPECT_FALSE(file_written());
  clock.advance(1ms);
  // The write happens on a pool thread once the clock reaches the deadline, so the test polls for
  // up to five seconds of real time.
  ASSERT_TRUE(eventually([&] { return file_written(); }));
  EXPECT_EQ(parse_entries(), (json{{"k0", 0}, {"k1", 1}, {"k2", 2}}));

  // With the file removed and a second gone by, no new file shows the debounce fired once and did
  // not repeat.
  fs::remove(file);
  clock.advance(1s);
  settle();
  EXPECT_FALSE(file_written()) << "a second write followed";

  // the timer ended itself, so the next change starts a new one
  call("delete", {{"rid", rid}, {"key", "k0"}});
  clock.advance(100ms);
  ASSERT_TRUE(eventually([&] { return file_written(); }));
}

TEST_F(StoreFacilityTest, SaveWritesAtOnceAndCancelsTheAutosave) {
  json rid = load();
  call("set", {{"rid", rid}, {"key", "a"}, {"value", "x\ny"}});
  call("save", {{"rid", rid}});
  // An explicit save writes at once, pretty-printed with two-space indent and no trailing newline;
  // the newline inside the value is escaped.
  EXPECT_EQ(read_file(file), "{\n  \"a\": \"x\\ny\"\n}");
  // The autosave the set started must not write again after this save, so the removed file stays
  // absent.
  fs::remove(file);
  clock.advance(1s);
  settle();
  EXPECT_FALSE(file_written());
}

TEST_F(StoreFacilityTest, OnlyRealChangesStartTheAutosave) {
  json rid = load();
  // Deleting a missing key, get and keys change nothing, so neither a write nor a change report
  // follows.
  EXPECT_EQ(call("delete", {{"rid", rid}, {"key", "absent"}}), json(false));
  call("get", {{"rid", rid}, {"key", "absent"}});
  call("keys", {{"rid", rid}});
  clock.advance(1s);
  settle();
  EXPECT_FALSE(file_written());
  EXPECT_TRUE(changes.empty());
}

TEST_F(StoreFacilityTest, EveryChangeIsReported) {
  json rid = load();
  call("set", {{"rid", rid}, {"key", "a"}, {"value", 1}});
  call("delete", {{"rid", rid}, {"key", "a"}});
  call("delete", {{"rid", rid}, {"key", "a"}});
  call("set", {{"rid", rid}, {"key", "b"}, {"value", 2}});
  // Four of these five calls report: the second delete finds nothing, and reset reports each key
  // it removes, here only b, with a null value and exists false.
  call("reset", {{"rid", rid}});
  std::lock_guard lock(changes_mutex);
  ASSERT_EQ(changes.size(), 4u);
  const std::tuple<std::string, json, bool> expected[] = {
      {"a", 1, true}, {"a", nullptr, false}, {"b", 2, true}, {"b", nullptr, false}};
  for (std::size_t i = 0; i < 4; ++i) {
    // Reports carry the absolute file path, even though load was given a relative one.
    EXPECT_EQ(changes[i].path, file.string());
    EXPECT_EQ(json(changes[i].rid), rid);
    EXPECT_EQ(std::tie(changes[i].key, changes[i].value, changes[i].exists),
              std::tie(std::get<0>(expected[i]), std::get<1>(expected[i]), std::get<2>(expected[i])));
  }
}

TEST_F(StoreFacilityTest, MalformedFilesLoadEmptyAndAreOverwrittenByTheNextSave) {
  // Wrong top-level type, truncated text, trailing text and invalid UTF-8 each load as an empty
  // store, and the file stays untouched until a save overwrites it.
  for (const char* content : {"[]", "{", "{\"a\": 1} trailing", "\xFF"}) {
    SCOPED_TRACE(content);
    write_file(file, content);
    // A fresh facility is needed, or load would answer with the store already held for this path
    // instead of reading the file.
    reopen();
    json rid = load();
    EXPECT_EQ(call("length", {{"rid", rid}}), json(0));
    EXPECT_EQ(read_file(file), content);
    call("set", {{"rid", rid}, {"key", "b"}, {"value", true}});
    call("save", {{"rid", rid}});
    EXPECT_EQ(read_file(file), "{\n  \"b\": true\n}");
  }
}

// A FIFO in the store file's place once held the load (and the registry's lock, and so the exit save) for good.
TEST_F(StoreFacilityTest, AFifoInPlaceOfTheFileLoadsEmptyWithoutWaitingAndIsNotReplaced) {
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  // The load runs on its own thread so a load blocked on the FIFO can be timed out instead of
  // hanging the test.
  std::promise<json> loaded;
  std::thread loader([&] { loaded.set_value(load()); });
  auto answer = loaded.get_future();
  const bool answered = answer.wait_for(5s) == std::future_status::ready;
  // Opening the FIFO for writing without blocking lets a reader stuck in open() go on, so join()
  // can return; when the load answered, this is skipped.
  if (!answered) ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));  // frees a reader stuck in open()
  loader.join();
  ASSERT_TRUE(answered) << "the load waited on the FIFO";
  json rid = answer.get();
  EXPECT_EQ(call("length", {{"rid", rid}}), json(0));
  call("set", {{"rid", rid}, {"key", "a"}, {"value", 1}});
  // save refuses to replace a file that is not regular, and save_all, run here without a throw,
  // leaves the FIFO in place too.
  EXPECT_EQ(rejection("save", {{"rid", rid}}), "not a regular file");
  facility->save_all();
  EXPECT_TRUE(fs::is_fifo(file));
}

TEST_F(StoreFacilityTest, OneStorePerPathWithItsUnsavedChanges) {
  json rid = load();
  call("set", {{"rid", rid}, {"key", "unsaved"}, {"value", 1}});
  // Loading the same path again returns the same rid with the unsaved value still there, so a held
  // store is not reread from the file.
  EXPECT_EQ(load(), rid);
  EXPECT_EQ(call("load", {{"path", file.string()}}), rid);
  // Relative, absolute and ".."-folded paths to one file all map to the one store; get_store
  // answers null for a path never loaded instead of loading it.
  EXPECT_EQ(call("load", {{"path", "sub/../file-mappings.json"}}), rid);
  EXPECT_EQ(call("get_store", {{"path", "file-mappings.json"}}), rid);
  EXPECT_EQ(call("get_store", {{"path", "other.json"}}), json(nullptr));
  EXPECT_NE(call("load", {{"path", "other.json"}}), rid);
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "unsaved"}}), json::array({1, true}));
}

TEST_F(StoreFacilityTest, ConcurrentLoadsOfOnePathYieldOneStore) {
  json big = json::object();
  // 20000 entries of 64-character values make each load slow enough that the eight loaders,
  // released together by the latch, are likely to overlap.
  for (int i = 0; i < 20000; ++i) big["key" + std::to_string(i)] = std::string(64, 'v');
  write_file(file, big.dump());
  constexpr int kLoaders = 8;
  std::latch start(kLoaders);
  std::vector<json> rids(kLoaders);
  std::vector<std::thread> loaders;
  for (int i = 0; i < kLoaders; ++i)
    loaders.emplace_back([&, i] {
      start.arrive_and_wait();
      rids[i] = load();
    });
  for (auto& t : loaders) t.join();
  // All eight get one rid, so concurrent loads of one path never create two stores.
  for (const auto& rid : rids) EXPECT_EQ(rid, rids[0]);
  EXPECT_EQ(call("length", {{"rid", rids[0]}}), json(20000));
}

TEST_F(StoreFacilityTest, ReloadMergesOrReplacesAndFailsWithoutAFile) {
  json rid = load();
  // reload needs the file; loading a missing file as empty is what load does, not reload.
  EXPECT_EQ(rejection("reload", {{"rid", rid}}), "No such file or directory (os error 2)");
  write_file(file, R"({"a": 1, "b": 2})");
  call("set", {{"rid", rid}, {"key", "a"}, {"value", 0}});
  call("set", {{"rid", rid}, {"key", "c"}, {"value", 3}});
  // A plain reload merges: the file's a overrides the 0 set in memory, b is added and c, which
  // only memory held, stays, so length is 3; with ignoreDefaults the file replaces the store and c
  // is gone.
  call("reload", {{"rid", rid}});
  EXPECT_EQ(call("length", {{"rid", rid}}), json(3));
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "a"}}), json::array({1, true}));
  call("reload", {{"rid", rid}, {"options", {{"ignoreDefaults", true}}}});
  EXPECT_EQ(call("has", {{"rid", rid}, {"key", "c"}}), json(false));
  write_file(file, "[]");
  // reload reports a file that is not one object instead of loading it empty as load does.
  EXPECT_EQ(rejection("reload", {{"rid", rid}}), "the store file " + file.string() + " does not hold one JSON object");
}

TEST_F(StoreFacilityTest, AFailedSaveRejectsWithTheSystemTextAndKeepsTheChange) {
  // A regular file named blocker stands where the store's parent folder would be, so the save
  // fails with the system's not-a-directory text.
  write_file(dir.path() / "blocker", "a file where a folder should be");
  json rid = call("load", {{"path", "blocker/file-mappings.json"}});
  call("set", {{"rid", rid}, {"key", "a"}, {"value", 1}});
  EXPECT_EQ(rejection("save", {{"rid", rid}}), "Not a directory (os error 20)");
  // The failed save leaves the change in memory.
  EXPECT_EQ(call("get", {{"rid", rid}, {"key", "a"}}), json::array({1, true}));
}

TEST_F(StoreFacilityTest, PendingChangesAreWrittenAtExitAndWhenTheStoreIsDropped) {
  json rid = load();
  call("set", {{"rid", rid}, {"key", "a"}, {"value", 1}});
  // save_all writes pending changes at once, without waiting for the autosave timer.
  facility->save_all();
  EXPECT_EQ(read_file(file), "{\n  \"a\": 1\n}");

  call("set", {{"rid", rid}, {"key", "a"}, {"value", 2}});
  // The second value was neither saved nor timed out; destroying the facility writes it.
  facility.reset();
  EXPECT_EQ(read_file(file), "{\n  \"a\": 2\n}");
}

// rid must be a non-negative integer naming a loaded store, and each missing key is named along
// with the argument and the command in its "plugin:store|operation" form.
TEST_F(StoreFacilityTest, BadHandlesAndArgumentsAreRefused) {
  load();
  struct Case {
    std::string operation;
    json args;
    std::string rejection;
  } cases[] = {
      {"keys", {{"rid", 99}}, "resource id 99 is invalid"},
      {"keys",
       {{"rid", "1"}},
       "invalid args `rid` for command `plugin:store|keys`: invalid type: expected a resource id"},
      {"get",
       {{"rid", -1}, {"key", "a"}},
       "invalid args `rid` for command `plugin:store|get`: invalid type: expected a resource id"},
      {"set",
       {{"rid", 1}, {"key", "a"}},
       "invalid args `value` for command `plugin:store|set`: command plugin:store|set missing required key value"},
      {"has",
       {{"rid", 1}},
       "invalid args `key` for command `plugin:store|has`: command plugin:store|has missing required key key"},
      {"load", json::object(),
       "invalid args `path` for command `plugin:store|load`: command plugin:store|load missing required key path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation + " " + c.args.dump());
    EXPECT_EQ(rejection(c.operation, c.args), c.rejection);
  }
}

}  // namespace
}  // namespace kovra::facilities::store
