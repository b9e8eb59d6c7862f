// The floor under a configuration save: one SQLite transaction that replaces a project's rows with a
// list, on a copy of the service's own database (same table, same rows, WAL, synchronous FULL,
// foreign keys on), with nothing around it: no HTTP, no JSON, no checks, no checksum.
// Reads "a" or "b" per line from stdin, replaces the rows with that list and prints the transaction's
// microseconds (BEGIN IMMEDIATE to COMMIT returned).
// Usage: kovra_bench_sqlite_replace DB PROJECT_ID BODY_A BODY_B
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Row {
  std::string id, name, value, category;
  bool sensitive;
  long long position;
};

std::vector<Row> read_rows(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  const auto body = nlohmann::json::parse(text.str());
  std::vector<Row> rows;
  for (const auto& item : body.at("items"))
    rows.push_back({item.at("id"), item.at("name"), item.at("value"), item.value("category", ""),
                    item.at("sensitive").get<bool>(), item.at("position").get<long long>()});
  return rows;
}

void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

void exec(sqlite3* db, const char* sql) { check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: kovra_bench_sqlite_replace DB PROJECT_ID BODY_A BODY_B\n";
    return 2;
  }
  const std::string project = argv[2];
  const std::vector<Row> lists[] = {read_rows(argv[3]), read_rows(argv[4])};
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) return 1;
  exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;");
  std::string user;
  {
    sqlite3_stmt* row = nullptr;
    check(db, sqlite3_prepare_v2(db, "SELECT id FROM users LIMIT 1", -1, &row, nullptr));
    check(db, sqlite3_step(row));
    user = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
    sqlite3_finalize(row);
  }
  sqlite3_stmt* update = nullptr;
  check(db,
        sqlite3_prepare_v2(db,
                           "UPDATE config_items SET name = ?, value = ?, sensitive = ?, position = ?, category = ?, "
                           "updated_at = ?, updated_by = ? WHERE project_id = ? AND id = ?",
                           -1, &update, nullptr));
  long long now = 0;
  for (std::string line; std::getline(std::cin, line);) {
    const auto& rows = lists[line == "b" ? 1 : 0];
    const auto start = std::chrono::steady_clock::now();
    exec(db, "BEGIN IMMEDIATE");
    ++now;
    for (const Row& row : rows) {
      sqlite3_bind_text(update, 1, row.name.data(), static_cast<int>(row.name.size()), SQLITE_STATIC);
      sqlite3_bind_text(update, 2, row.value.data(), static_cast<int>(row.value.size()), SQLITE_STATIC);
      sqlite3_bind_int(update, 3, row.sensitive);
      sqlite3_bind_int64(update, 4, row.position);
      sqlite3_bind_text(update, 5, row.category.data(), static_cast<int>(row.category.size()), SQLITE_STATIC);
      sqlite3_bind_int64(update, 6, now);
      sqlite3_bind_text(update, 7, user.data(), static_cast<int>(user.size()), SQLITE_STATIC);
      sqlite3_bind_text(update, 8, project.data(), static_cast<int>(project.size()), SQLITE_STATIC);
      sqlite3_bind_text(update, 9, row.id.data(), static_cast<int>(row.id.size()), SQLITE_STATIC);
      check(db, sqlite3_step(update));
      if (sqlite3_changes(db) != 1) throw std::runtime_error("no stored row " + row.id);
      sqlite3_reset(update);
    }
    exec(db, "COMMIT");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
    std::fflush(stdout);
  }
  sqlite3_finalize(update);
  sqlite3_close(db);
}
