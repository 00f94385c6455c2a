#include "db.h"

#include <array>

namespace tv {

Stmt::Stmt(sqlite3 *db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
    throw DbError(std::string("prepare failed: ") + sqlite3_errmsg(db), sqlite3_errcode(db) & 0xff);
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

Stmt &Stmt::bind(int index, std::string_view value) {
  sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}

Stmt &Stmt::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Stmt &Stmt::bind(int index, std::nullptr_t) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

Stmt &Stmt::bind(int index, const std::optional<std::string> &value) {
  return value ? bind(index, *value) : bind(index, nullptr);
}

bool Stmt::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw DbError(std::string("step failed: ") + sqlite3_errmsg(db_), rc & 0xff);
}

void Stmt::run() {
  while (step()) {
  }
}

std::string Stmt::text(int col) const {
  const unsigned char *t = sqlite3_column_text(stmt_, col);
  return t ? std::string(reinterpret_cast<const char *>(t), sqlite3_column_bytes(stmt_, col)) : std::string();
}

std::optional<std::string> Stmt::opt_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

std::int64_t Stmt::integer(int col) const { return sqlite3_column_int64(stmt_, col); }

bool Stmt::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

Db::Db(const std::filesystem::path &file) {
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
    throw DbError("cannot open " + file.string() + " for writing (read-only file or filesystem)", SQLITE_READONLY);
  }
  sqlite3_busy_timeout(db_, 5000);
  try {
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA foreign_keys=ON");
    exec("PRAGMA synchronous=NORMAL");
    migrate();
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Db::~Db() { sqlite3_close(db_); }

void Db::exec(const char *sql) {
  char *err = nullptr;
  if (int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err); rc != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw DbError(msg, rc & 0xff);
  }
}

Db::Transaction::Transaction(Db &db) : db_(db) { db_.exec("BEGIN IMMEDIATE"); }
Db::Transaction::~Transaction() {
  if (!done_) sqlite3_exec(db_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
}
void Db::Transaction::commit() {
  db_.exec("COMMIT");
  done_ = true;
}

// Each entry moves the schema one version up; `PRAGMA user_version` records how far a file has come.
// Append new steps at the end, never edit one that has shipped.
void Db::migrate() {
  static const std::array<const char *, 3> steps = {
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
  };
  int version = 0;
  {
    Stmt s(db_, "PRAGMA user_version");
    if (s.step()) version = static_cast<int>(s.integer(0));
  }
  if (version > static_cast<int>(steps.size()))
    throw DbError("the database was written by a newer torvel-service (schema " + std::to_string(version) + ")");
  for (int v = version; v < static_cast<int>(steps.size()); ++v) {
    exec("BEGIN IMMEDIATE");
    try {
      // Another process (the command line beside a running service) may have migrated meanwhile.
      int now_at = 0;
      {
        Stmt s(db_, "PRAGMA user_version");
        if (s.step()) now_at = static_cast<int>(s.integer(0));
      }
      if (now_at > v) {
        exec("COMMIT");
        v = now_at - 1;
        continue;
      }
      exec(steps[v]);
      exec(("PRAGMA user_version=" + std::to_string(v + 1)).c_str());
      exec("COMMIT");
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
}

}  // namespace tv
