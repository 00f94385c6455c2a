#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The database under the store: a connection with a few operations that each backend (SQLite in the
// data folder, PostgreSQL for many instances) implements, and the statement and transaction helpers the
// store is written with. The store's SQL is written once, in the dialect both backends accept.
namespace tv {

// A failure of the database, sorted by what the caller can do about it.
struct DbError : std::runtime_error {
  enum class Kind {
    fault,        // anything else: the request fails
    disk_full,    // the disk holding the database is full
    unavailable,  // the database cannot be reached or is held by another writer for now: try again shortly
    conflict,     // a unique key was taken by a write that happened at the same time
  };
  explicit DbError(const std::string &what, Kind kind = Kind::fault) : std::runtime_error(what), kind(kind) {}
  Kind kind;
  bool disk_full() const { return kind == Kind::disk_full; }
  bool unavailable() const { return kind == Kind::unavailable; }
};

using DbValue = std::variant<std::nullptr_t, std::int64_t, std::string>;

// What one statement gave: its rows, read in full when it ran, and how many rows it changed.
struct DbResult {
  std::vector<std::vector<DbValue>> rows;
  std::int64_t changed = 0;
};

// One connection to the database. Statements are written with SQLite's placeholders (`?`, or `?N`
// counting from 1); values are always bound, never spliced into the SQL text.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual DbResult run(std::string_view sql, const std::vector<DbValue> &params) = 0;
  // Statements without values, such as schema steps; several may be given at once.
  virtual void exec(std::string_view sql) = 0;
  // A transaction for a write that reads first. On SQLite it takes the write lock at once, so every
  // read in it is already serialised against other writers; on PostgreSQL (read committed) a write
  // that depends on a count or a check locks a row first (see lock_user).
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() noexcept = 0;
  // Inside a transaction: waits for every other transaction that locked this user, and holds them off
  // until this one ends. For writes checked against the user's other rows (caps, the one main CV).
  virtual void lock_user(const std::string &user_id) = 0;
  // Inside a transaction: takes the lock named by `key` for the rest of it, unless another instance
  // holds it (then false at once). For work one instance at a time does, such as purging tokens.
  virtual bool try_lock(std::int64_t key) = 0;
};

// One prepared statement with its values; it runs on the first step (or run).
class Stmt {
 public:
  Stmt(Connection &connection, std::string_view sql) : connection_(connection), sql_(sql) {}

  Stmt &bind(int index, std::string_view value) { return set(index, std::string(value)); }
  Stmt &bind(int index, const std::string &value) { return set(index, value); }
  Stmt &bind(int index, const char *value) { return set(index, std::string(value)); }
  Stmt &bind(int index, std::int64_t value) { return set(index, value); }
  Stmt &bind(int index, int value) { return set(index, static_cast<std::int64_t>(value)); }
  Stmt &bind(int index, bool value) { return set(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Stmt &bind(int index, std::nullptr_t) { return set(index, nullptr); }
  Stmt &bind(int index, const DbValue &value) { return set(index, value); }
  Stmt &bind(int index, const std::optional<std::string> &value) {
    return value ? set(index, *value) : set(index, nullptr);
  }

  template <typename... Args>
  Stmt &bind_all(const Args &...args) {
    int i = 0;
    (bind(++i, args), ...);
    return *this;
  }

  // Moves to the next row: true while there is one.
  bool step();
  // Runs the statement (when no step did) and gives how many rows it changed.
  std::int64_t run();

  std::string text(int col) const;
  // The column's text, moved out of the row (for large values read once).
  std::string take(int col);
  std::optional<std::string> opt_text(int col) const;
  std::int64_t integer(int col) const;
  bool is_null(int col) const;

 private:
  Stmt &set(int index, DbValue value);
  const DbValue &at(int col) const;

  Connection &connection_;
  std::string sql_;
  std::vector<DbValue> params_;
  std::optional<DbResult> result_;
  std::size_t next_ = 0;  // the row the next step moves to
};

// A connection lent by the database for one short piece of work; given back when the lease ends.
class DbLease {
 public:
  DbLease(Connection &connection, std::function<void()> give_back)
      : connection_(&connection), give_back_(std::move(give_back)) {}
  ~DbLease() {
    if (give_back_) give_back_();
  }
  DbLease(DbLease &&other) noexcept
      : connection_(other.connection_), give_back_(std::exchange(other.give_back_, nullptr)) {}
  DbLease(const DbLease &) = delete;
  DbLease &operator=(const DbLease &) = delete;
  DbLease &operator=(DbLease &&) = delete;

  Connection *operator->() { return connection_; }
  Connection &operator*() { return *connection_; }
  Stmt prepare(std::string_view sql) { return Stmt(*connection_, sql); }

 private:
  Connection *connection_;
  std::function<void()> give_back_;
};

// The store's database: lends connections to one caller at a time each.
class Database {
 public:
  virtual ~Database() = default;
  virtual DbLease connect() = 0;
  // True when other instances may use the database at the same time (PostgreSQL).
  virtual bool shared() const { return false; }
  // Where the data is, for the log (never with a password).
  virtual std::string describe() const = 0;
};

// Rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(DbLease &lease) : connection_(*lease) { connection_.begin(); }
  ~Transaction() {
    if (!done_) connection_.rollback();
  }
  Transaction(const Transaction &) = delete;
  Transaction &operator=(const Transaction &) = delete;
  void commit() {
    connection_.commit();
    done_ = true;
  }

 private:
  Connection &connection_;
  bool done_ = false;
};

}  // namespace tv
