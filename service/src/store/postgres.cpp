#include "store/postgres.h"

#include <libpq-fe.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace tv {

namespace {

using Kind = DbError::Kind;

// What the caller can do about a failure with this SQLSTATE.
Kind kind_of(const char *state) {
  if (!state) return Kind::unavailable;  // no answer from the server at all: the connection was lost
  const std::string code(state);
  if (code == "23505") return Kind::conflict;  // unique_violation
  if (code == "53100") return Kind::disk_full;
  if (code.starts_with("08")) return Kind::unavailable;  // connection exceptions
  // admin_shutdown, crash_shutdown, cannot_connect_now (starting or stopping), too_many_connections,
  // serialization_failure, deadlock_detected, lock_not_available, query_canceled (a statement timeout),
  // read_only_sql_transaction (a standby that is not yet promoted)
  static const std::array<const char *, 9> transient = {"57P01", "57P02", "57P03", "53300", "40001",
                                                         "40P01", "55P03", "57014", "25006"};
  for (const char *t : transient)
    if (code == t) return Kind::unavailable;
  return Kind::fault;
}

// Statements are written with SQLite's placeholders: `?N` is value N, a bare `?` the one after the highest
// so far. PostgreSQL numbers them `$N`. Quoted text and identifiers are copied as they are.
std::string to_postgres_placeholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int highest = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char ch = sql[i];
    if (ch == '\'' || ch == '"') {
      const std::size_t end = sql.find(ch, i + 1);
      const std::size_t stop = end == std::string_view::npos ? sql.size() : end + 1;
      out.append(sql.substr(i, stop - i));
      i = stop - 1;
      continue;
    }
    if (ch != '?') {
      out.push_back(ch);
      continue;
    }
    std::size_t j = i + 1;
    int number = 0;
    while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9') number = number * 10 + (sql[j++] - '0');
    if (j == i + 1) number = highest + 1;
    highest = std::max(highest, number);
    out += '$' + std::to_string(number);
    i = j - 1;
  }
  return out;
}

class PgConnection final : public Connection {
 public:
  explicit PgConnection(const std::string &url) {
    // Keys after the URL would override what it says: the defaults go first.
    const char *keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char *values[] = {"10", "torvel-service", url.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
      while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
      PQfinish(conn_);
      conn_ = nullptr;
      throw DbError("cannot connect to " + redacted_database_url(url) + ": " + msg, Kind::unavailable);
    }
    // Notices (such as "relation already exists, skipping") are not for the service's log.
    PQsetNoticeProcessor(conn_, [](void *, const char *) {}, nullptr);
  }
  ~PgConnection() override { PQfinish(conn_); }

  // False once the server is gone or a transaction was left open: the pool then closes the connection.
  bool reusable() const { return PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE; }

  DbResult run(std::string_view sql, const std::vector<DbValue> &params) override {
    const std::string text = to_postgres_placeholders(sql);
    std::vector<std::string> owned(params.size());
    std::vector<const char *> values(params.size(), nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (const auto *s = std::get_if<std::string>(&params[i])) {
        values[i] = s->c_str();
      } else if (const auto *n = std::get_if<std::int64_t>(&params[i])) {
        owned[i] = std::to_string(*n);
        values[i] = owned[i].c_str();
      }
    }
    Result res(PQexecParams(conn_, text.c_str(), static_cast<int>(params.size()), nullptr, values.data(), nullptr,
                            nullptr, 0));
    check(res.get(), "statement failed");
    DbResult result;
    const int rows = PQntuples(res.get());
    const int columns = PQnfields(res.get());
    result.rows.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      auto &row = result.rows.emplace_back();
      row.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(res.get(), r, c))
          row.emplace_back(nullptr);
        else
          row.emplace_back(std::string(PQgetvalue(res.get(), r, c), static_cast<std::size_t>(PQgetlength(res.get(), r, c))));
      }
    }
    const char *changed = PQcmdTuples(res.get());
    result.changed = changed && *changed ? std::strtoll(changed, nullptr, 10) : 0;
    // A SELECT's count is of the rows it read: nothing was changed.
    if (std::string_view(PQcmdStatus(res.get())).starts_with("SELECT")) result.changed = 0;
    return result;
  }

  void exec(std::string_view sql) override {
    const std::string text(sql);
    Result res(PQexec(conn_, text.c_str()));
    check(res.get(), "statement failed");
  }

  void begin() override { exec("BEGIN"); }
  void commit() override { exec("COMMIT"); }
  void rollback() noexcept override {
    if (PQstatus(conn_) == CONNECTION_OK) PQclear(PQexec(conn_, "ROLLBACK"));
  }
  // Read committed: a count or check made after this sees every write of the user's that committed
  // before, and none can commit until this transaction ends. FOR NO KEY UPDATE leaves rows that refer to
  // the user (a new session, a token) free to be written meanwhile.
  void lock_user(const std::string &user_id) override {
    run("SELECT 1 FROM users WHERE id = ? FOR NO KEY UPDATE", {user_id});
  }

  bool try_lock(std::int64_t key) override {
    auto rows = run("SELECT pg_try_advisory_xact_lock(?)", {key}).rows;
    return !rows.empty() && std::get<std::string>(rows[0][0]) == "t";
  }

  void migrate();

 private:
  struct ResultFree {
    void operator()(PGresult *r) const { PQclear(r); }
  };
  using Result = std::unique_ptr<PGresult, ResultFree>;

  void check(PGresult *res, const std::string &doing) {
    const ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
    const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    std::string msg = res ? PQresultErrorMessage(res) : "";
    if (msg.empty()) msg = PQerrorMessage(conn_);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    // Without a SQLSTATE the server did not answer; with a live connection that is a fault of ours.
    Kind kind = kind_of(state);
    if (!state && PQstatus(conn_) == CONNECTION_OK) kind = Kind::fault;
    throw DbError(doing + ": " + msg, kind);
  }

  PGconn *conn_ = nullptr;
};

// Each entry moves the schema one version up; the table torvel_schema records how far the database has
// come. Append new steps at the end, never edit one that has shipped. Tables keep a `rowid` (insertion
// order), which the store sorts ties by, as on SQLite.
void PgConnection::migrate() {
  static const std::array<const char *, 1> steps = {
      R"sql(
      CREATE TABLE users (
        id TEXT PRIMARY KEY,
        email TEXT NOT NULL UNIQUE,
        password_hash TEXT NOT NULL,
        created_ms BIGINT NOT NULL
      );
      -- Access, refresh, sign-in code and website tokens, stored only as digests.
      CREATE TABLE tokens (
        digest TEXT PRIMARY KEY,
        kind TEXT NOT NULL CHECK (kind IN ('access', 'refresh', 'code', 'site')),
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        family TEXT NOT NULL,
        created_ms BIGINT NOT NULL,
        expires_ms BIGINT NOT NULL,
        revoked_ms BIGINT
      );
      CREATE INDEX tokens_family ON tokens(family);
      CREATE INDEX tokens_expiry ON tokens(expires_ms);
      CREATE INDEX tokens_user ON tokens(user_id);
      CREATE TABLE cvs (
        id TEXT PRIMARY KEY,
        rowid BIGINT GENERATED ALWAYS AS IDENTITY,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        title TEXT NOT NULL,
        filename TEXT NOT NULL,
        content TEXT NOT NULL,
        is_primary INTEGER NOT NULL DEFAULT 0,
        created_ms BIGINT NOT NULL
      );
      CREATE INDEX cvs_user ON cvs(user_id, created_ms);
      CREATE UNIQUE INDEX cvs_one_primary ON cvs(user_id) WHERE is_primary = 1;
      CREATE TABLE documents (
        id TEXT PRIMARY KEY,
        rowid BIGINT GENERATED ALWAYS AS IDENTITY,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        filename TEXT NOT NULL,
        content TEXT NOT NULL,
        characters BIGINT NOT NULL,
        created_ms BIGINT NOT NULL
      );
      CREATE INDEX documents_user ON documents(user_id, created_ms);
      -- next_line and next_answer: the session's last line and answer numbers, taken by each write
      -- inside its own transaction (the row stays locked to its commit), so numbers rise in commit order.
      CREATE TABLE sessions (
        id TEXT PRIMARY KEY,
        rowid BIGINT GENERATED ALWAYS AS IDENTITY,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        title TEXT NOT NULL,
        mode TEXT NOT NULL,
        language TEXT NOT NULL,
        client TEXT,
        cv_id TEXT,
        company TEXT NOT NULL DEFAULT '',
        role TEXT NOT NULL DEFAULT '',
        job_description TEXT NOT NULL DEFAULT '',
        instructions TEXT NOT NULL DEFAULT '',
        auto_answer INTEGER NOT NULL DEFAULT 1,
        max_minutes INTEGER NOT NULL,
        created_ms BIGINT NOT NULL,
        closed_ms BIGINT,
        summary TEXT,
        next_line BIGINT NOT NULL DEFAULT 0,
        next_answer BIGINT NOT NULL DEFAULT 0
      );
      CREATE INDEX sessions_user ON sessions(user_id, created_ms);
      CREATE TABLE transcripts (
        id TEXT PRIMARY KEY,
        session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
        speaker TEXT NOT NULL,
        message TEXT NOT NULL,
        is_question INTEGER NOT NULL,
        created_ms BIGINT NOT NULL,
        seq BIGINT NOT NULL
      );
      CREATE UNIQUE INDEX transcripts_seq ON transcripts(session_id, seq);
      CREATE TABLE answers (
        id TEXT PRIMARY KEY,
        rowid BIGINT GENERATED ALWAYS AS IDENTITY,
        session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
        transcript_id TEXT,
        question TEXT NOT NULL,
        answer TEXT NOT NULL,
        source TEXT NOT NULL,
        created_ms BIGINT NOT NULL,
        answered_as TEXT,
        state TEXT NOT NULL DEFAULT 'done',
        notice TEXT,
        version BIGINT NOT NULL DEFAULT 0
      );
      CREATE INDEX answers_session ON answers(session_id, created_ms);
      CREATE INDEX answers_version ON answers(session_id, version);
      CREATE INDEX answers_writing ON answers(state) WHERE state = 'writing';
      CREATE TABLE bug_reports (
        id TEXT PRIMARY KEY,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        description TEXT NOT NULL,
        app_name TEXT NOT NULL,
        system TEXT NOT NULL,
        page TEXT NOT NULL,
        screenshot_file TEXT,
        created_ms BIGINT NOT NULL
      );
      CREATE INDEX bug_reports_user ON bug_reports(user_id);
      )sql",
  };
  // Instances starting together: the first to take the lock brings the schema up to date in one
  // transaction, the others wait for it and then find nothing left to do.
  begin();
  try {
    exec("SELECT pg_advisory_xact_lock(7416853250001)");
    exec("CREATE TABLE IF NOT EXISTS torvel_schema (version INTEGER NOT NULL)");
    auto rows = run("SELECT version FROM torvel_schema", {}).rows;
    int version = 0;
    if (rows.empty())
      run("INSERT INTO torvel_schema (version) VALUES (0)", {});
    else
      version = std::atoi(std::get<std::string>(rows[0][0]).c_str());
    if (version > static_cast<int>(steps.size()))
      throw DbError("the database was written by a newer torvel-service (schema " + std::to_string(version) + ")");
    for (int v = version; v < static_cast<int>(steps.size()); ++v) exec(steps[static_cast<std::size_t>(v)]);
    run("UPDATE torvel_schema SET version = ?", {static_cast<std::int64_t>(steps.size())});
    commit();
  } catch (...) {
    rollback();
    throw;
  }
}

class PgDatabase final : public Database {
 public:
  PgDatabase(std::string url, int pool_size) : url_(std::move(url)), pool_size_(std::max(1, pool_size)) {
    auto first = std::make_unique<PgConnection>(url_);
    first->migrate();
    idle_.push_back(std::move(first));
    open_ = 1;
  }

  DbLease connect() override {
    std::unique_ptr<PgConnection> taken;
    {
      std::unique_lock lock(mutex_);
      // Every connection is lent for one short step; a wait this long means the database hangs.
      if (!freed_.wait_for(lock, std::chrono::seconds(10), [this] { return !idle_.empty() || open_ < pool_size_; }))
        throw DbError("no database connection came free within 10 s", Kind::unavailable);
      if (!idle_.empty()) {
        taken = std::move(idle_.back());
        idle_.pop_back();
      } else {
        ++open_;  // counted before connecting, so the pool's bound holds while the connection opens
      }
    }
    if (!taken) {
      try {
        taken = std::make_unique<PgConnection>(url_);
      } catch (...) {
        std::lock_guard lock(mutex_);
        --open_;
        freed_.notify_one();
        throw;
      }
    }
    PgConnection *connection = taken.release();
    return DbLease(*connection, [this, connection] { give_back(connection); });
  }

  std::string describe() const override { return redacted_database_url(url_); }
  bool shared() const override { return true; }

 private:
  void give_back(PgConnection *connection) {
    std::unique_ptr<PgConnection> owned(connection);
    const bool reusable = owned->reusable();
    {
      std::lock_guard lock(mutex_);
      if (reusable)
        idle_.push_back(std::move(owned));
      else
        --open_;  // a new one is opened when next needed
    }
    freed_.notify_one();
    // A broken connection closes here, outside the lock.
  }

  std::string url_;
  int pool_size_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<PgConnection>> idle_;
  int open_ = 0;  // connections idle or lent
};

}  // namespace

bool is_postgres_url(const std::string &spec) {
  return spec.starts_with("postgresql://") || spec.starts_with("postgres://");
}

std::string redacted_database_url(const std::string &url) {
  if (!is_postgres_url(url)) return url;
  const std::size_t start = url.find("://") + 3;
  const std::size_t at = url.find('@', start);
  const std::size_t slash = url.find('/', start);
  if (at == std::string::npos || (slash != std::string::npos && at > slash)) return url;
  const std::size_t colon = url.find(':', start);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon) + ":***" + url.substr(at);
}

std::unique_ptr<Database> open_postgres(const std::string &url, int pool_size) {
  return std::make_unique<PgDatabase>(url, pool_size);
}

}  // namespace tv
