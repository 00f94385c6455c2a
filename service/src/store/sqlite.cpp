#include "store/sqlite.h"

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <mutex>
#include <thread>

namespace tv {

namespace {

DbError sqlite_error(sqlite3 *db, const std::string &doing, int rc) {
  const int extended = db ? sqlite3_extended_errcode(db) : rc;
  std::string what = doing + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  switch (rc & 0xff) {
    case SQLITE_FULL: return DbError(what, DbError::Kind::disk_full);
    // Held by another writer for longer than the busy timeout: the next attempt will likely pass.
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return DbError(what, DbError::Kind::unavailable);
    case SQLITE_CONSTRAINT:
      if (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY)
        return DbError(what, DbError::Kind::conflict);
      return DbError(what);
    default: return DbError(what);
  }
}

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(const std::filesystem::path &file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw DbError("cannot open " + file.string() + ": " + msg);
    }
    // SQLite opens a file it cannot write read-only without a word; every later write would fail.
    if (sqlite3_db_readonly(db_, "main") == 1) {
      sqlite3_close(db_);
      db_ = nullptr;
      throw DbError("cannot open " + file.string() + " for writing (read-only file or filesystem)");
    }
    sqlite3_busy_timeout(db_, 5000);
    try {
      // Turning a new file to WAL needs it alone for a moment; another process opening it at the same
      // time is answered "busy" without the busy timeout's wait, so the wait is here.
      for (int attempt = 0;; ++attempt) {
        try {
          exec("PRAGMA journal_mode=WAL");
          break;
        } catch (const DbError &e) {
          if (!e.unavailable() || attempt >= 250) throw;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
      exec("PRAGMA foreign_keys=ON");
      exec("PRAGMA synchronous=NORMAL");
      migrate();
    } catch (...) {
      sqlite3_close(db_);
      db_ = nullptr;
      throw;
    }
  }
  ~SqliteConnection() override { sqlite3_close(db_); }

  DbResult run(std::string_view sql, const std::vector<DbValue> &params) override {
    sqlite3_stmt *stmt = nullptr;
    if (int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr); rc != SQLITE_OK)
      throw sqlite_error(db_, "prepare failed", rc);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> owned(stmt, sqlite3_finalize);
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
      if (const auto *s = std::get_if<std::string>(&params[i]))
        sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
      else if (const auto *n = std::get_if<std::int64_t>(&params[i]))
        sqlite3_bind_int64(stmt, index, *n);
      else
        sqlite3_bind_null(stmt, index);
    }
    DbResult result;
    const int columns = sqlite3_column_count(stmt);
    for (;;) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) throw sqlite_error(db_, "step failed", rc);
      auto &row = result.rows.emplace_back();
      row.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_NULL: row.emplace_back(nullptr); break;
          case SQLITE_INTEGER: row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, c))); break;
          default: {
            const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
            row.emplace_back(t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))) : std::string());
          }
        }
      }
    }
    result.changed = sqlite3_stmt_readonly(stmt) ? 0 : sqlite3_changes(db_);
    return result;
  }

  void exec(std::string_view sql) override {
    std::string text(sql);
    char *err = nullptr;
    if (int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err); rc != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errstr(rc);
      sqlite3_free(err);
      throw sqlite_error(nullptr, msg, rc);
    }
  }

  void begin() override { exec("BEGIN IMMEDIATE"); }
  void commit() override { exec("COMMIT"); }
  void rollback() noexcept override { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }
  // BEGIN IMMEDIATE holds the file's write lock until the transaction ends: no other writer runs meanwhile.
  void lock_user(const std::string &) override {}
  bool try_lock(std::int64_t) override { return true; }

 private:
  int user_version() {
    auto rows = run("PRAGMA user_version", {}).rows;
    return rows.empty() ? 0 : static_cast<int>(std::get<std::int64_t>(rows[0][0]));
  }

  void migrate();
  sqlite3 *db_ = nullptr;
};

// Each entry moves the schema one version up; `PRAGMA user_version` records how far a file has come.
// Append new steps at the end, never edit one that has shipped.
void SqliteConnection::migrate() {
  static const std::array<const char *, 4> steps = {
      R"sql(
      CREATE TABLE users (
        id TEXT PRIMARY KEY,
        email TEXT NOT NULL UNIQUE,
        password_hash TEXT NOT NULL,
        created_ms INTEGER NOT NULL
      );
      -- Access, refresh, sign-in code and website tokens, stored only as digests.
      CREATE TABLE tokens (
        digest TEXT PRIMARY KEY,
        kind TEXT NOT NULL CHECK (kind IN ('access', 'refresh', 'code', 'site')),
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        family TEXT NOT NULL,
        created_ms INTEGER NOT NULL,
        expires_ms INTEGER NOT NULL,
        revoked_ms INTEGER
      );
      CREATE INDEX tokens_family ON tokens(family);
      CREATE INDEX tokens_expiry ON tokens(expires_ms);
      CREATE TABLE cvs (
        id TEXT PRIMARY KEY,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        title TEXT NOT NULL,
        filename TEXT NOT NULL,
        content TEXT NOT NULL,
        is_primary INTEGER NOT NULL DEFAULT 0,
        created_ms INTEGER NOT NULL
      );
      CREATE INDEX cvs_user ON cvs(user_id, created_ms);
      CREATE TABLE documents (
        id TEXT PRIMARY KEY,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        filename TEXT NOT NULL,
        content TEXT NOT NULL,
        characters INTEGER NOT NULL,
        created_ms INTEGER NOT NULL
      );
      CREATE INDEX documents_user ON documents(user_id, created_ms);
      CREATE TABLE sessions (
        id TEXT PRIMARY KEY,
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
        created_ms INTEGER NOT NULL,
        closed_ms INTEGER,
        summary TEXT
      );
      CREATE INDEX sessions_user ON sessions(user_id, created_ms);
      CREATE TABLE transcripts (
        id TEXT PRIMARY KEY,
        session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
        speaker TEXT NOT NULL,
        message TEXT NOT NULL,
        is_question INTEGER NOT NULL,
        created_ms INTEGER NOT NULL
      );
      CREATE INDEX transcripts_session ON transcripts(session_id, created_ms);
      CREATE TABLE answers (
        id TEXT PRIMARY KEY,
        session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
        transcript_id TEXT,
        question TEXT NOT NULL,
        answer TEXT NOT NULL,
        source TEXT NOT NULL,
        created_ms INTEGER NOT NULL
      );
      CREATE INDEX answers_session ON answers(session_id, created_ms);
      CREATE TABLE bug_reports (
        id TEXT PRIMARY KEY,
        user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        description TEXT NOT NULL,
        app_name TEXT NOT NULL,
        system TEXT NOT NULL,
        page TEXT NOT NULL,
        screenshot_file TEXT,
        created_ms INTEGER NOT NULL
      );
      )sql",
      // The question an answer was written for, when speech recognition misheard the line it answers.
      R"sql(
      ALTER TABLE answers ADD COLUMN answered_as TEXT;
      )sql",
      // Answers written while they are read: a state ("writing", "done", "failed"), a note for the user
      // (why an answer stopped, where it came from), and a version that every insert and update takes
      // from one rising count, so a reader's cursor also finds answers that grew since its last read.
      R"sql(
      ALTER TABLE answers ADD COLUMN state TEXT NOT NULL DEFAULT 'done';
      ALTER TABLE answers ADD COLUMN notice TEXT;
      ALTER TABLE answers ADD COLUMN version INTEGER NOT NULL DEFAULT 0;
      UPDATE answers SET version = rowid;
      CREATE INDEX answers_version ON answers(session_id, version);
      CREATE INDEX answers_by_version ON answers(version);
      )sql",
      // Lines and answer versions are numbered per session, from two counters on the session row that
      // each write takes inside its own transaction: numbers then rise in the order writes commit, which
      // a database-wide count does not promise once several writers share the database. Existing rows
      // keep the numbers they had (row numbers and versions), so cursors handed out before still read on.
      // One main CV per account: of several (left by uploads that raced), the newest stays the main one.
      R"sql(
      ALTER TABLE sessions ADD COLUMN next_line INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE sessions ADD COLUMN next_answer INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE transcripts ADD COLUMN seq INTEGER NOT NULL DEFAULT 0;
      UPDATE transcripts SET seq = rowid;
      UPDATE sessions SET
        next_line = COALESCE((SELECT MAX(seq) FROM transcripts WHERE session_id = sessions.id), 0),
        next_answer = COALESCE((SELECT MAX(version) FROM answers WHERE session_id = sessions.id), 0);
      DROP INDEX transcripts_session;
      CREATE UNIQUE INDEX transcripts_seq ON transcripts(session_id, seq);
      DROP INDEX answers_by_version;
      UPDATE cvs SET is_primary = 0 WHERE is_primary = 1 AND EXISTS (
        SELECT 1 FROM cvs AS newer WHERE newer.user_id = cvs.user_id AND newer.is_primary = 1
          AND (newer.created_ms > cvs.created_ms OR (newer.created_ms = cvs.created_ms AND newer.rowid > cvs.rowid)));
      CREATE UNIQUE INDEX cvs_one_primary ON cvs(user_id) WHERE is_primary = 1;
      )sql",
  };
  int version = user_version();
  if (version > static_cast<int>(steps.size()))
    throw DbError("the database was written by a newer torvel-service (schema " + std::to_string(version) + ")");
  for (int v = version; v < static_cast<int>(steps.size()); ++v) {
    begin();
    try {
      // Another process (the command line beside a running service) may have migrated meanwhile.
      int now_at = user_version();
      if (now_at > v) {
        commit();
        v = now_at - 1;
        continue;
      }
      exec(steps[static_cast<std::size_t>(v)]);
      exec("PRAGMA user_version=" + std::to_string(v + 1));
      commit();
    } catch (...) {
      rollback();
      throw;
    }
  }
}

class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(const std::filesystem::path &file) : file_(file), connection_(file) {}

  DbLease connect() override {
    mutex_.lock();
    return DbLease(connection_, [this] { mutex_.unlock(); });
  }
  std::string describe() const override { return file_.string(); }

 private:
  std::filesystem::path file_;
  SqliteConnection connection_;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Database> open_sqlite(const std::filesystem::path &file) {
  return std::make_unique<SqliteDatabase>(file);
}

}  // namespace tv
