// The SQLite layer under the service: reused statements and the schema an older database is brought to.
#include "db/database.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/schema.hpp"

namespace kovra::service {
namespace {

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("kovra-db-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".sqlite3");
    remove_files();
  }
  void TearDown() override { remove_files(); }
  void remove_files() {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_.string() + suffix);
  }

  std::filesystem::path path_;
};

TEST_F(DatabaseTest, ReusedStatementsKeepNoRowsBindingsOrSnapshotOfAnEarlierUse) {
  Database db(path_);
  Database other(path_);
  db.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)");
  db.run("INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  constexpr const char* kByKey = "SELECT v FROM t WHERE k >= ? ORDER BY k";

  // The same query inside a loop over its own rows.
  std::vector<std::string> pairs;
  for (auto outer = db.query(kByKey, 2); outer.step();)
    for (auto inner = db.query(kByKey, 1); inner.step();) pairs.push_back(outer.text(0) + inner.text(0));
  EXPECT_EQ(pairs, (std::vector<std::string>{"ba", "bb", "bc", "ca", "cb", "cc"}));

  // Left after its first row: the next use starts afresh and sees a change committed meanwhile.
  {
    auto first = db.query(kByKey, 1);
    ASSERT_TRUE(first.step());
  }
  other.run("UPDATE t SET v = 'z' WHERE k = 3");
  std::vector<std::string> values;
  for (auto rows = db.query(kByKey, 1); rows.step();) values.push_back(rows.text(0));
  EXPECT_EQ(values, (std::vector<std::string>{"a", "b", "z"}));

  // Run without binding: an earlier use's value does not linger.
  auto unbound = db.query(kByKey);
  EXPECT_FALSE(unbound.step());
}

TEST_F(DatabaseTest, AnOlderDatabaseGetsTheItemListsIndexAndItsReadsSortNothing) {
  {
    Database db(path_);
    create_schema(db);
    db.exec("DROP INDEX config_items_in_order");
  }
  Database db(path_);
  create_schema(db);
  std::string plan;
  for (auto rows =
           db.query("EXPLAIN QUERY PLAN SELECT ci.id FROM config_items ci LEFT JOIN users c ON c.id = ci.created_by "
                    "WHERE ci.project_id = ? ORDER BY ci.position, ci.id",
                    "p");
       rows.step();)
    plan += rows.text(3) + "\n";
  EXPECT_NE(plan.find("config_items_in_order"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

}  // namespace
}  // namespace kovra::service
