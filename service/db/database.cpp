#include "db/database.hpp"

#include <stdexcept>
#include <utility>

namespace kovra::service {
namespace {

[[noreturn]] void fail(sqlite3* db, const char* what) {
  throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

}  // namespace

StatementCache::~StatementCache() {
  for (auto& [sql, stmt] : idle_) sqlite3_finalize(stmt);
}

sqlite3_stmt* StatementCache::take(std::string_view sql) {
  if (auto found = idle_.find(sql); found != idle_.end() && found->second) return std::exchange(found->second, nullptr);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(stmt);
    fail(db_, "prepare");
  }
  return stmt;
}

void StatementCache::give_back(sqlite3_stmt* stmt) {
  // Reset so that it holds no read snapshot open, and unbound so that no borrowed text outlives its owner.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  const std::string_view sql = sqlite3_sql(stmt);
  if (auto found = idle_.find(sql); found == idle_.end())
    idle_.emplace(sql, stmt);
  else if (!found->second)
    found->second = stmt;
  else
    sqlite3_finalize(stmt);
}

Statement::Statement(StatementCache& cache, std::string_view sql)
    : cache_(&cache), db_(cache.db_), stmt_(cache.take(sql)) {}

Statement::~Statement() {
  if (stmt_) cache_->give_back(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : cache_(other.cache_), db_(other.db_), stmt_(other.stmt_), texts_borrowed_(other.texts_borrowed_) {
  other.stmt_ = nullptr;
}

Statement& Statement::bind(int index, std::string_view value) {
  if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                        texts_borrowed_ ? SQLITE_STATIC : SQLITE_TRANSIENT) != SQLITE_OK)
    fail(db_, "bind");
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind(index, std::nullopt);
}

Statement& Statement::bind(int index, Blob value) {
  if (sqlite3_bind_blob64(stmt_, index, value.bytes.data(), value.bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
    fail(db_, "bind");
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "step");
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::text(int column) const {
  auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::string_view Statement::text_view(int column) const {
  auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return data ? std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
              : std::string_view();
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string Statement::blob(int column) const {
  auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

// Each connection serves one thread, so SQLite's own locking is not needed.
Database::Database(const std::filesystem::path& path) {
  // SQLite's memory statistics take one process-wide lock on every allocation, which all connections
  // then contend on; nothing here reads them. Only possible before SQLite's first use.
  [[maybe_unused]] static const int memory_statistics_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("could not open database " + path.string() + ": " + message);
  }
  statements_ = std::make_unique<StatementCache>(db_);
  sqlite3_busy_timeout(db_, 5000);
  // No memory-mapped reads: a connection drops its whole mapping whenever another one changed the file,
  // and with a connection per thread those unmappings stopped every thread of the process.
  exec(
      "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL; "
      "PRAGMA temp_store = MEMORY;");
}

Database::~Database() {
  statements_.reset();
  sqlite3_close(db_);
}

void Database::exec(std::string_view sql) {
  std::string owned(sql);
  char* error = nullptr;
  if (sqlite3_exec(db_, owned.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("sql: " + message);
  }
}

Database& ConnectionPool::connection() {
  std::lock_guard lock(connections_mutex_);
  auto& connection = connections_[std::this_thread::get_id()];
  if (!connection) connection = std::make_unique<Database>(path_);
  return *connection;
}

struct ConnectionPool::Group {
  int changes = 0;
  bool settled = false;  // under settled_mutex_
  bool stored = false;
};

namespace {
// Enough to share a flush among every connection a busy client set keeps open, few enough that the
// first change of a group does not wait long for the last.
constexpr int kMaxGroupChanges = 32;
}  // namespace

WriteTurn::WriteTurn(ConnectionPool& pool) : pool_(pool) {
  ++pool_.waiting_;
  pool_.turn_.lock();
  --pool_.waiting_;
  try {
    if (!pool_.writer_) pool_.writer_ = std::make_unique<Database>(pool_.path_);
    // A failed statement can make SQLite roll the whole transaction back; the changes made in it
    // before are lost, so their group fails.
    if (pool_.open_group_ && !pool_.writer_->in_transaction()) {
      {
        std::lock_guard lock(pool_.settled_mutex_);
        pool_.open_group_->settled = true;
      }
      pool_.settled_.notify_all();
      pool_.open_group_ = nullptr;
    }
    if (!pool_.open_group_) {
      pool_.writer_->run("BEGIN IMMEDIATE");
      pool_.open_group_ = std::make_shared<ConnectionPool::Group>();
    }
  } catch (...) {
    pool_.turn_.unlock();
    throw;
  }
  group_ = pool_.open_group_;
  ++group_->changes;
}

// Hands the open transaction to a waiting change, or commits the group; unlocks the turn.
// True when this change's group is settled (this call committed it or found it lost).
bool WriteTurn::end_turn() {
  finished_ = true;
  if (pool_.waiting_ > 0 && group_->changes < kMaxGroupChanges && pool_.writer_->in_transaction()) {
    pool_.turn_.unlock();
    return false;
  }
  bool stored = false;
  if (pool_.writer_->in_transaction()) {
    try {
      pool_.writer_->run("COMMIT");
      stored = true;
    } catch (...) {
      try {
        pool_.writer_->run("ROLLBACK");
      } catch (...) {
      }
    }
  }
  pool_.open_group_ = nullptr;
  {
    std::lock_guard lock(pool_.settled_mutex_);
    group_->stored = stored;
    group_->settled = true;
  }
  pool_.settled_.notify_all();
  pool_.turn_.unlock();
  return true;
}

void WriteTurn::finish() {
  end_turn();
  std::unique_lock lock(pool_.settled_mutex_);
  pool_.settled_.wait(lock, [&] { return group_->settled; });
  if (!group_->stored) throw std::runtime_error("the change could not be stored");
}

WriteTurn::~WriteTurn() {
  if (finished_) return;
  try {
    finish();
  } catch (...) {
  }
}

Transaction::Transaction(Database& db, Kind kind) : db_(db) {
  nested_ = kind == Kind::Write && db_.in_transaction();
  db_.run(nested_ ? "SAVEPOINT change" : kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  if (!done_) {
    try {
      if (nested_) {
        db_.run("ROLLBACK TO change");
        db_.run("RELEASE change");
      } else {
        db_.run("ROLLBACK");
      }
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  db_.run(nested_ ? "RELEASE change" : "COMMIT");
  done_ = true;
}

}  // namespace kovra::service
