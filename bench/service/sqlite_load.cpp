// The floor under the service's mixed load: the same threads and mix on bare SQLite, over a copy of the
// service's database (WAL, synchronous FULL, foreign keys on). Each thread has its own connection and
// statements prepared once; a write replaces the 500 rows in one transaction, one write at a time
// (a process mutex, so no writer sleeps in SQLite's busy handler); a read steps through the list's
// rows in order with the people who made and changed them, in one read transaction. No HTTP, no JSON,
// no access checks, no checksum, no cache. SQLite's memory statistics are off, as in the service.
// See load_loop.hpp for the load and the output.
// Usage: kovra_bench_sqlite_load DB PROJECT_ID CLIENTS SECONDS WRITE_PERCENT
#include <sqlite3.h>

#include <iostream>
#include <stdexcept>

#include "load_loop.hpp"

namespace {

std::string g_database, g_project, g_user;
std::mutex g_writer;

void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

class Connection {
 public:
  explicit Connection(int number)
      : lists_{kovra::bench::item_list("C" + std::to_string(number) + "A"),
               kovra::bench::item_list("C" + std::to_string(number) + "B")} {
    if (sqlite3_open_v2(g_database.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      throw std::runtime_error("could not open " + g_database);
    sqlite3_busy_timeout(db_, 5000);
    exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;");
    begin_ = prepare("BEGIN");
    begin_write_ = prepare("BEGIN IMMEDIATE");
    commit_ = prepare("COMMIT");
    update_ = prepare(
        "UPDATE config_items SET name = ?, value = ?, sensitive = ?, position = ?, category = ?, updated_at = ?, "
        "updated_by = ? WHERE project_id = ? AND id = ?");
    list_ = prepare(
        "SELECT ci.id, ci.name, ci.value, ci.sensitive, ci.position, ci.category, ci.secret_manager_name, "
        "ci.secret_manager_config_id, ci.secret_manager_version, ci.secret_manager_last_sync_at, ci.created_at, "
        "ci.updated_at, c.name, c.email, u.name, u.email FROM config_items ci "
        "LEFT JOIN users c ON c.id = ci.created_by LEFT JOIN users u ON u.id = ci.updated_by "
        "WHERE ci.project_id = ? ORDER BY ci.position, ci.id");
  }
  ~Connection() {
    for (sqlite3_stmt* stmt : {begin_, begin_write_, commit_, update_, list_}) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }

  void write(int list) {
    std::lock_guard lock(g_writer);
    step(begin_write_);
    const long long now = ++now_;
    for (const auto& item : lists_[list]) {
      bind(update_, 1, item.name);
      bind(update_, 2, item.value);
      sqlite3_bind_int(update_, 3, item.sensitive);
      sqlite3_bind_int64(update_, 4, item.position);
      bind(update_, 5, item.category);
      sqlite3_bind_int64(update_, 6, now);
      bind(update_, 7, g_user);
      bind(update_, 8, g_project);
      bind(update_, 9, item.id);
      step(update_);
      if (sqlite3_changes(db_) != 1) throw std::runtime_error("no stored row " + item.id);
    }
    step(commit_);
  }

  void read() {
    step(begin_);
    bind(list_, 1, g_project);
    std::size_t bytes = 0;
    int rows = 0;
    for (int rc; (rc = sqlite3_step(list_)) == SQLITE_ROW; ++rows)
      for (int column = 0; column < 16; ++column) {
        sqlite3_column_text(list_, column);
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(list_, column));
      }
    sqlite3_reset(list_);
    if (rows != kovra::bench::kItems || bytes == 0) throw std::runtime_error("the list was not read");
    step(commit_);
  }

 private:
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    check(db_, sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr));
    return stmt;
  }
  void exec(const char* sql) { check(db_, sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }
  void step(sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    check(db_, rc);
  }
  static void bind(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt *begin_ = nullptr, *begin_write_ = nullptr, *commit_ = nullptr, *update_ = nullptr, *list_ = nullptr;
  std::vector<kovra::bench::Item> lists_[2];
  long long now_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: kovra_bench_sqlite_load DB PROJECT_ID CLIENTS SECONDS WRITE_PERCENT\n";
    return 2;
  }
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  g_database = argv[1];
  g_project = argv[2];
  {
    sqlite3* db = nullptr;
    sqlite3_stmt* row = nullptr;
    if (sqlite3_open(g_database.c_str(), &db) != SQLITE_OK) return 1;
    check(db, sqlite3_prepare_v2(db, "SELECT id FROM users LIMIT 1", -1, &row, nullptr));
    check(db, sqlite3_step(row));
    g_user = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
    sqlite3_finalize(row);
    // The floor reads the list in its order without sorting, whichever build made the database.
    check(db,
          sqlite3_exec(db, "CREATE INDEX IF NOT EXISTS config_items_in_order ON config_items(project_id, position, id)",
                       nullptr, nullptr, nullptr));
    sqlite3_close(db);
  }
  kovra::bench::run_load<Connection>(kovra::bench::load_options(argv + 3));
}
