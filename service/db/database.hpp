#pragma once
// A thin RAII layer over one SQLite connection: prepared statements with typed
// binding and reading, kept per connection for reuse, and transactions that roll back unless committed.
#include <sqlite3.h>

#include <atomic>
#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace kovra::service {

struct Blob {
  std::string_view bytes;
};

class StatementCache;

class Statement {
 public:
  // A statement of the cache, or a new one, handed back to the cache once done with.
  Statement(StatementCache& cache, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept;

  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, std::int64_t value);
  template <std::integral T>
  Statement& bind(int index, T value) {
    return bind(index, static_cast<std::int64_t>(value));
  }
  Statement& bind(int index, std::nullopt_t);
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind(int index, Blob value);

  template <class... Args>
  Statement& bind_all(const Args&... args) {
    int index = 0;
    (bind(++index, args), ...);
    return *this;
  }

  // From now on texts are bound without a copy: each must stay alive and unchanged until the
  // statement has run with it.
  Statement& borrow_texts() {
    texts_borrowed_ = true;
    return *this;
  }

  // True while a row is available.
  bool step();
  // Runs to completion; for statements without rows.
  void run();
  void reset();

  std::string text(int column) const;
  // Valid until the next step or reset.
  std::string_view text_view(int column) const;
  std::optional<std::string> optional_text(int column) const;
  std::int64_t integer(int column) const;
  bool boolean(int column) const { return integer(column) != 0; }
  bool is_null(int column) const;
  std::string blob(int column) const;

 private:
  StatementCache* cache_;
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  bool texts_borrowed_ = false;
};

// Idle prepared statements of one connection by their text. Preparing costs more than most of the
// service's queries, and every request runs the same few (the token, the access checks, the list).
// The texts are the code's own, so the cache stays as small as their number.
class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

 private:
  friend class Statement;
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  // A statement already in use (the same query run inside a loop over its own rows) is prepared anew.
  sqlite3_stmt* take(std::string_view sql);
  void give_back(sqlite3_stmt* stmt);

  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*, TextHash, std::equal_to<>> idle_;
};

class Database {
 public:
  explicit Database(const std::filesystem::path& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(std::string_view sql);
  Statement prepare(std::string_view sql) { return Statement(*statements_, sql); }

  template <class... Args>
  Statement query(std::string_view sql, const Args&... args) {
    Statement statement(*statements_, sql);
    statement.bind_all(args...);
    return statement;
  }
  template <class... Args>
  void run(std::string_view sql, const Args&... args) {
    query(sql, args...).run();
  }
  // Rows changed by the last statement.
  int changes() const { return sqlite3_changes(db_); }
  bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

 private:
  sqlite3* db_ = nullptr;
  std::unique_ptr<StatementCache> statements_;  // finalized before the connection closes
};

// Reads: one connection per server thread over the same file, each in its own WAL snapshot, side by
// side. Changes: one at a time, on one writer connection, so a check and the change it guards never
// interleave with another change (see WriteTurn).
class ConnectionPool {
 public:
  explicit ConnectionPool(std::filesystem::path path) : path_(std::move(path)) {}
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // The calling thread's connection, opened on first use.
  Database& connection();

 private:
  friend class WriteTurn;
  struct Group;

  std::filesystem::path path_;
  std::mutex connections_mutex_;
  std::unordered_map<std::thread::id, std::unique_ptr<Database>> connections_;

  std::mutex turn_;  // held by the change being made and by a group's commit
  std::atomic<int> waiting_{0};
  std::unique_ptr<Database> writer_;   // under turn_
  std::shared_ptr<Group> open_group_;  // under turn_: the group whose transaction is open
  std::mutex settled_mutex_;
  std::condition_variable settled_;
};

// One change's turn at the database. Changes that queue while others are made share one
// transaction: a change that finds another waiting leaves the transaction open for it, and the
// last of the group commits, so the group pays for one flush to disk instead of one each. Every
// change of the group waits in finish() until that commit is durable, so none is answered before
// it is stored. The handler's own Transaction is a savepoint inside the group: a refused change
// rolls back to it and stores nothing.
class WriteTurn {
 public:
  explicit WriteTurn(ConnectionPool& pool);
  ~WriteTurn();
  WriteTurn(const WriteTurn&) = delete;
  WriteTurn& operator=(const WriteTurn&) = delete;

  Database& db() { return *pool_.writer_; }
  // Ends the turn and waits for the group's commit; throws when it failed.
  void finish();

 private:
  bool end_turn();

  ConnectionPool& pool_;
  std::shared_ptr<ConnectionPool::Group> group_;
  bool finished_ = false;
};

class Transaction {
 public:
  enum class Kind {
    Write,  // takes the database's write lock at once; a savepoint inside a WriteTurn's group
    Read,   // a consistent snapshot; never commits anything
  };
  explicit Transaction(Database& db, Kind kind = Kind::Write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Database& db_;
  bool nested_ = false;
  bool done_ = false;
};

}  // namespace kovra::service
