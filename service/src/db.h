#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tv {

struct DbError : std::runtime_error {
  explicit DbError(const std::string &what, int code = SQLITE_ERROR) : std::runtime_error(what), code(code) {}
  int code;  // SQLite's primary result code
  // The disk holding the database is full: the user is told so rather than given a generic failure.
  bool disk_full() const { return code == SQLITE_FULL; }
};

// One prepared statement. Values are always bound, never spliced into the SQL text.
class Stmt {
 public:
  Stmt(sqlite3 *db, std::string_view sql);
  ~Stmt();
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;

  Stmt &bind(int index, std::string_view value);
  Stmt &bind(int index, const std::string &value) { return bind(index, std::string_view(value)); }
  Stmt &bind(int index, const char *value) { return bind(index, std::string_view(value)); }
  Stmt &bind(int index, std::int64_t value);
  Stmt &bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Stmt &bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Stmt &bind(int index, std::nullptr_t);
  Stmt &bind(int index, const std::optional<std::string> &value);

  template <typename... Args>
  Stmt &bind_all(const Args &...args) {
    int i = 0;
    (bind(++i, args), ...);
    return *this;
  }

  // Steps once: true while a row is available.
  bool step();
  // Runs to completion.
  void run();

  std::string text(int col) const;
  std::optional<std::string> opt_text(int col) const;
  std::int64_t integer(int col) const;
  bool is_null(int col) const;

 private:
  sqlite3 *db_;
  sqlite3_stmt *stmt_ = nullptr;
};

// The service's SQLite database (WAL). One connection, used under a lock held for short steps only.
class Db {
 public:
  explicit Db(const std::filesystem::path &file);
  ~Db();
  Db(const Db &) = delete;
  Db &operator=(const Db &) = delete;

  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
  sqlite3 *handle() { return db_; }
  Stmt prepare(std::string_view sql) { return Stmt(db_, sql); }
  void exec(const char *sql);
  std::int64_t changes() const { return sqlite3_changes(db_); }

  // RAII transaction; rolls back unless committed.
  class Transaction {
   public:
    explicit Transaction(Db &db);
    ~Transaction();
    void commit();

   private:
    Db &db_;
    bool done_ = false;
  };

 private:
  void migrate();
  sqlite3 *db_ = nullptr;
  std::mutex mutex_;
};

}  // namespace tv
