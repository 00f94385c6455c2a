/*
 * Keeps users, sign-in tokens, interview sessions with their transcript lines and answers, CVs,
 * documents and bug reports in an SQL database. Most public methods take their own connection from
 * db_, and they open a Transaction wherever several statements must land together. Tokens are
 * stored only as digests, and an access/refresh pair shares a family id so that a replayed refresh
 * token can end the whole sign-in. Transcript lines and answers are numbered from per-session
 * counters in the sessions row, so a reader can ask for everything after the last number it saw.
 * Per-user caps on CVs and documents are checked under a per-user lock inside the insert's own
 * transaction.
 */
#include <algorithm>
#include "store.h"

#include "log.h"

#include "crypto.h"
#include "text_util.h"

namespace tv {

namespace {
// Shared by insert_session, list_sessions and session. The column order is the index order
// read_session reads and insert_session binds, with closed_ms at position 14.
constexpr const char *kSessionColumns =
    "id, user_id, title, mode, language, client, cv_id, company, role, job_description, instructions, "
    "auto_answer, max_minutes, created_ms, closed_ms, summary";

// Reads the row by column position, so it depends on the order in kSessionColumns. client, cv_id
// and summary come back through opt_text, and closed_ms is set only when the column is not NULL.
SessionRow read_session(const Stmt &s) {
  SessionRow r;
  r.id = s.text(0);
  r.user_id = s.text(1);
  r.title = s.text(2);
  r.mode = s.text(3);
  r.language = s.text(4);
  r.client = s.opt_text(5);
  r.cv_id = s.opt_text(6);
  r.company = s.text(7);
  r.role = s.text(8);
  r.job_description = s.text(9);
  r.instructions = s.text(10);
  r.auto_answer = s.integer(11) != 0;
  r.max_minutes = static_cast<int>(s.integer(12));
  r.created_ms = s.integer(13);
  if (!s.is_null(14)) r.closed_ms = s.integer(14);
  r.summary = s.opt_text(15);
  return r;
}

// Only the digest of the token is written, so a lookup must hash the presented token the same way.
// Expiry is in milliseconds: now 1,000,000 with a ttl of 900 s gives 1,000,000 + 900,000 =
// 1,900,000.
void insert_token(DbLease &c, const std::string &token, const std::string &kind, const std::string &user_id,
                  const std::string &family, std::int64_t now, std::int64_t ttl_s) {
  c.prepare("INSERT INTO tokens (digest, kind, user_id, family, created_ms, expires_ms) VALUES (?,?,?,?,?,?)")
      .bind_all(crypto::token_digest(token), kind, user_id, family, now, now + ttl_s * 1000)
      .run();
}
}  // namespace

// Returns nullopt when the e-mail already has an account, because DO NOTHING returns no row and
// step() then finds nothing.
std::optional<User> Store::create_user(const std::string &email, const std::string &password_hash) {
  auto c = db_.connect();
  User u{crypto::new_id(), email, now_ms()};
  // One statement: a sign-up racing another for the same e-mail finds the account taken, never a
  // failed insert.
  auto s = c.prepare(
      "INSERT INTO users (id, email, password_hash, created_ms) VALUES (?,?,?,?) ON CONFLICT (email) DO NOTHING "
      "RETURNING id");
  s.bind_all(u.id, u.email, password_hash, u.created_ms);
  if (!s.step()) return std::nullopt;
  return u;
}

// Hands back the stored password hash next to the user for the caller to check. An unknown e-mail
// gives nullopt.
std::optional<std::pair<User, std::string>> Store::user_with_hash(const std::string &email) {
  auto c = db_.connect();
  auto s = c.prepare("SELECT id, email, created_ms, password_hash FROM users WHERE email = ?");
  s.bind(1, email);
  if (!s.step()) return std::nullopt;
  return std::make_pair(User{s.text(0), s.text(1), s.integer(2)}, s.text(3));
}

std::optional<User> Store::user_by_id(const std::string &id) {
  auto c = db_.connect();
  auto s = c.prepare("SELECT id, email, created_ms FROM users WHERE id = ?");
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return User{s.text(0), s.text(1), s.integer(2)};
}

// Each call starts a new family, so this pair can later be ended on its own. Both inserts share
// one transaction, so neither token exists without the other.
TokenPair Store::issue_pair(const std::string &user_id, std::int64_t access_ttl_s, std::int64_t refresh_ttl_s) {
  auto c = db_.connect();
  Transaction tx(c);
  std::int64_t now = now_ms();
  std::string family = crypto::new_id();
  TokenPair pair{crypto::new_token(), crypto::new_token()};
  insert_token(c, pair.access, "access", user_id, family, now, access_ttl_s);
  insert_token(c, pair.refresh, "refresh", user_id, family, now, refresh_ttl_s);
  tx.commit();
  return pair;
}

// A token counts only while it is unrevoked and its expiry is strictly later than now. An empty
// token is turned away without a query.
std::optional<std::string> Store::token_user(const std::string &kind, const std::string &token) {
  if (token.empty()) return std::nullopt;
  auto c = db_.connect();
  auto s = c.prepare(
      "SELECT user_id FROM tokens WHERE digest = ? AND kind = ? AND revoked_ms IS NULL AND expires_ms > ?");
  s.bind_all(crypto::token_digest(token), kind, now_ms());
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

// On success, returns the user id and a fresh pair. Otherwise it returns nullopt, and when the
// token had already been traded in, it first ends the token's whole family.
std::optional<std::pair<std::string, TokenPair>> Store::rotate_refresh(const std::string &refresh,
                                                                       std::int64_t access_ttl_s,
                                                                       std::int64_t refresh_ttl_s) {
  if (refresh.empty()) return std::nullopt;
  auto c = db_.connect();
  Transaction tx(c);
  std::int64_t now = now_ms();
  const std::string digest = crypto::token_digest(refresh);
  // The old refresh token ends here, in one conditional statement: of two trades of the same token
  // at the same time exactly one finds it live. Access tokens already handed out live on until their
  // short expiry, so a second window still holding one is not thrown out mid-request.
  auto traded = c.prepare(
      "UPDATE tokens SET revoked_ms = ?1 WHERE digest = ?2 AND kind = 'refresh' AND revoked_ms IS NULL "
      "AND expires_ms > ?1 RETURNING user_id, family");
  // ?1 is used twice, as the revocation time and as the expiry cut-off; ?2 is the digest.
  traded.bind_all(now, digest);
  if (traded.step()) {
    std::string user_id = traded.text(0), family = traded.text(1);
    TokenPair pair{crypto::new_token(), crypto::new_token()};
    // The new pair stays in the old family, so a later replay of any earlier refresh token in the
    // chain also ends these.
    insert_token(c, pair.access, "access", user_id, family, now, access_ttl_s);
    insert_token(c, pair.refresh, "refresh", user_id, family, now, refresh_ttl_s);
    tx.commit();
    return std::make_pair(user_id, pair);
  }
  auto known = c.prepare("SELECT family, revoked_ms IS NOT NULL FROM tokens WHERE digest = ? AND kind = 'refresh'");
  known.bind(1, digest);
  // Column 1 is the revoked flag. A token that expired without being traded in is not treated as a
  // replay, and nothing is revoked.
  if (!known.step() || known.integer(1) == 0) return std::nullopt;  // unknown, or simply expired
  // A refresh token that was already traded in is back: it was copied, and either the copy or the
  // holder's own pair is in other hands. Every token of the sign-in ends, descendants included.
  std::int64_t ended = c.prepare("UPDATE tokens SET revoked_ms = ? WHERE family = ? AND revoked_ms IS NULL")
                           .bind_all(now, known.text(0))
                           .run();
  tx.commit();
  // Logs only when the replay ended live tokens, so replaying a sign-in that has already been
  // ended stays quiet.
  if (ended > 0) log::warn("a used refresh token came back: its sign-in was ended");
  return std::nullopt;
}

// Ends every still-live token of the family the given token belongs to, whether that token is
// live, expired or revoked. Returns true whenever the token is known, even if nothing was left to
// revoke.
bool Store::revoke_family_of(const std::string &kind, const std::string &token) {
  if (token.empty()) return false;
  auto c = db_.connect();
  auto s = c.prepare("SELECT family FROM tokens WHERE digest = ? AND kind = ?");
  s.bind_all(crypto::token_digest(token), kind);
  if (!s.step()) return false;
  std::string family = s.text(0);
  c.prepare("UPDATE tokens SET revoked_ms = ? WHERE family = ? AND revoked_ms IS NULL")
      .bind_all(now_ms(), family)
      .run();
  return true;
}

// The token gets a family of its own, so ending its family touches no other token.
std::string Store::issue_single(const std::string &kind, const std::string &user_id, std::int64_t ttl_s) {
  auto c = db_.connect();
  std::string token = crypto::new_token();
  insert_token(c, token, kind, user_id, crypto::new_id(), now_ms(), ttl_s);
  return token;
}

// Single use: the successful exchange marks the code revoked, and from then on it matches nothing.
std::optional<std::string> Store::consume_code(const std::string &code) {
  if (code.empty()) return std::nullopt;
  auto c = db_.connect();
  std::int64_t now = now_ms();
  // One statement, so two exchanges of the same code cannot both succeed.
  auto s = c.prepare(
      "UPDATE tokens SET revoked_ms = ? WHERE digest = ? AND kind = 'code' AND revoked_ms IS NULL "
      "AND expires_ms > ? RETURNING user_id");
  s.bind_all(now, crypto::token_digest(code), now);
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

// Returns false, deleting nothing, when try_lock on kPurgeLock fails inside the transaction.
bool Store::purge_expired_tokens() {
  auto c = db_.connect();
  Transaction tx(c);
  if (!c->try_lock(kPurgeLock)) return false;
  // Kept a day past expiry so a reused refresh token can still be told apart from an unknown one.
  c.prepare("DELETE FROM tokens WHERE expires_ms < ?").bind(1, static_cast<std::int64_t>(now_ms() - 24LL * 3600 * 1000)).run();
  tx.commit();
  return true;
}

// Runs a trivial statement on a connection from db_, which exercises the database.
void Store::ping() {
  auto c = db_.connect();
  c.prepare("SELECT 1").run();
}

// closed_ms is always bound as NULL, so every new session starts open whatever r holds there.
void Store::insert_session(const SessionRow &r) {
  auto c = db_.connect();
  c.prepare(std::string("INSERT INTO sessions (") + kSessionColumns +
              ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
      .bind_all(r.id, r.user_id, r.title, r.mode, r.language, r.client, r.cv_id, r.company, r.role,
                r.job_description, r.instructions, r.auto_answer, r.max_minutes, r.created_ms, nullptr, r.summary)
      .run();
}

// Newest first. rowid breaks ties between sessions created in the same millisecond, so the order
// stays stable from one call to the next.
std::vector<SessionRow> Store::list_sessions(const std::string &user_id, int limit) {
  auto c = db_.connect();
  auto s = c.prepare(std::string("SELECT ") + kSessionColumns +
                       " FROM sessions WHERE user_id = ? ORDER BY created_ms DESC, rowid DESC LIMIT ?");
  s.bind_all(user_id, limit);
  std::vector<SessionRow> out;
  while (s.step()) out.push_back(read_session(s));
  return out;
}

std::optional<SessionRow> Store::session(const std::string &user_id, const std::string &id) {
  auto c = db_.connect();
  auto s = c.prepare(std::string("SELECT ") + kSessionColumns + " FROM sessions WHERE id = ? AND user_id = ?");
  s.bind_all(id, user_id);
  if (!s.step()) return std::nullopt;
  return read_session(s);
}

// Does not check the owner. An unknown id updates nothing and reports nothing.
void Store::set_auto_answer(const std::string &id, bool on) {
  auto c = db_.connect();
  c.prepare("UPDATE sessions SET auto_answer = ? WHERE id = ?").bind_all(on, id).run();
}

// Only allowed while less than 10 minutes (600,000 ms) remain or the limit has passed. Example:
// created at 0 with 60 minutes, now at 55 minutes (3,300,000) with 30 minutes asked gives 90. At
// 45 minutes, 15 remain and false comes back. At 90 minutes the limit has passed: (5,400,000 +
// 59,999) / 60000 = 90, plus 30 gives 120.
bool Store::extend_session(const std::string &id, int minutes, std::int64_t now) {
  auto c = db_.connect();
  // The rule of SessionRow::can_extend, checked and applied in one step. A session whose limit has already
  // passed gets its minutes counted from now, so that an extension always leaves it open for `minutes`;
  // added to the old limit, an hour would not reopen a session left expired for longer than that.
  auto s = c.prepare(
      "UPDATE sessions SET max_minutes = CASE "
      "WHEN created_ms + max_minutes * 60000 > ?1 THEN max_minutes + ?2 "
      "ELSE (?1 - created_ms + 59999) / 60000 + ?2 END "
      "WHERE id = ?3 AND closed_ms IS NULL AND created_ms + max_minutes * 60000 - ?1 < 600000");
  return s.bind_all(now, minutes, id).run() > 0;
}

// Only the first close takes effect. Returns false for a session that is already closed or
// unknown.
bool Store::close_session(const std::string &id, std::int64_t closed_ms, const std::string &summary) {
  auto c = db_.connect();
  return c.prepare("UPDATE sessions SET closed_ms = ?, summary = ? WHERE id = ? AND closed_ms IS NULL")
             .bind_all(closed_ms, summary, id)
             .run() > 0;
}

namespace {
// Takes the session's next line or answer number (`counter`). The session row stays locked from here to
// the commit: the session's next write waits, and so commits after this one under a higher number.
std::int64_t next_number(DbLease &c, const std::string &counter, const std::string &session_id) {
  // `counter` is spliced into the SQL as a column name; the callers pass next_line or next_answer.
  // The number returned is the counter after the increment.
  auto number = c.prepare("UPDATE sessions SET " + counter + " = " + counter + " + 1 WHERE id = ? RETURNING " + counter);
  number.bind(1, session_id);
  if (!number.step()) throw RowGone("This session does not exist.");
  return number.integer(0);
}
}  // namespace

// Returns the new line's seq. The number and the insert commit together, so no seq is taken
// without its row.
std::int64_t Store::insert_transcript(const TranscriptRow &r) {
  auto c = db_.connect();
  Transaction tx(c);
  const std::int64_t seq = next_number(c, "next_line", r.session_id);
  c.prepare("INSERT INTO transcripts (id, session_id, speaker, message, is_question, created_ms, seq) "
            "VALUES (?,?,?,?,?,?,?)")
      .bind_all(r.id, r.session_id, r.speaker, r.message, r.is_question, r.created_ms, seq)
      .run();
  tx.commit();
  return seq;
}

// `after` is exclusive. *last becomes the highest seq returned, or `after` when nothing is new,
// ready for the next call.
std::vector<TranscriptRow> Store::transcripts(const std::string &session_id, std::int64_t after, std::int64_t *last) {
  auto c = db_.connect();
  auto s = c.prepare(
      "SELECT id, session_id, speaker, message, is_question, created_ms, seq FROM transcripts "
      "WHERE session_id = ? AND seq > ? ORDER BY seq");
  s.bind_all(session_id, after);
  std::vector<TranscriptRow> out;
  std::int64_t highest = after;
  while (s.step()) {
    // seq is read into `highest` only; the row itself is built from the first six columns.
    out.push_back({s.text(0), s.text(1), s.text(2), s.take(3), s.integer(4) != 0, s.integer(5)});
    highest = std::max(highest, s.integer(6));
  }
  if (last) *last = highest;
  return out;
}

// Takes the last `count` lines by seq, newest first, then reverses them so the caller gets them
// oldest first.
std::vector<TranscriptRow> Store::recent_transcripts(const std::string &session_id, int count) {
  auto c = db_.connect();
  auto s = c.prepare(
      "SELECT id, session_id, speaker, message, is_question, created_ms FROM transcripts WHERE session_id = ? "
      "ORDER BY seq DESC LIMIT ?");
  s.bind_all(session_id, count);
  std::vector<TranscriptRow> out;
  while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), s.take(3), s.integer(4) != 0, s.integer(5)});
  std::reverse(out.begin(), out.end());
  return out;
}

std::optional<TranscriptRow> Store::transcript(const std::string &session_id, const std::string &id) {
  auto c = db_.connect();
  auto s = c.prepare(
      "SELECT id, session_id, speaker, message, is_question, created_ms FROM transcripts "
      "WHERE session_id = ? AND id = ?");
  s.bind_all(session_id, id);
  if (!s.step()) return std::nullopt;
  return TranscriptRow{s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4) != 0, s.integer(5)};
}

// Returns the answer's version, taken from the session's next_answer counter inside the insert's
// transaction.
std::int64_t Store::insert_answer(const AnswerRow &r) {
  auto c = db_.connect();
  Transaction tx(c);
  const std::int64_t version = next_number(c, "next_answer", r.session_id);
  c.prepare("INSERT INTO answers (id, session_id, transcript_id, question, answer, source, created_ms, state, notice, "
            "answered_as, version) VALUES (?,?,?,?,?,?,?,?,?,?,?)")
      .bind_all(r.id, r.session_id, r.transcript_id, r.question, r.answer, r.source, r.created_ms, r.state, r.notice,
                r.answered_as, version)
      .run();
  tx.commit();
  return version;
}

// Changes an answer only while its state is 'writing', and gives it a new version from the session
// counter so that callers of answers() see it again. Returns 0 without committing when the answer
// is gone or already ended.
std::int64_t Store::renumber_writing_answer(DbLease &c, const std::string &id, const std::string &set_clause,
                                            const std::vector<DbValue> &values) {
  Transaction tx(c);
  auto number = c.prepare(
      "UPDATE sessions SET next_answer = next_answer + 1 "
      "WHERE id = (SELECT session_id FROM answers WHERE id = ? AND state = 'writing') RETURNING next_answer");
  number.bind(1, id);
  if (!number.step()) return 0;
  const std::int64_t version = number.integer(0);
  auto update = c.prepare("UPDATE answers SET " + set_clause + ", version = ? WHERE id = ? AND state = 'writing'");
  int i = 0;
  // The values fill set_clause's placeholders in order, then come version and id. With
  // fail_unfinished_answers' one notice value, version binds as 2 and id as 3.
  for (const auto &value : values) update.bind(++i, value);
  update.bind(++i, version).bind(++i, id);
  // Ended meanwhile by another writer, which held the session row before this one: left as it is.
  if (update.run() == 0) return 0;
  tx.commit();
  return version;
}

// A missing notice is stored as NULL. Returns the new version, or 0 when the answer is no longer
// writing.
std::int64_t Store::update_writing_answer(const std::string &id, const std::string &text, const std::string &state,
                                          const std::optional<std::string> &notice, const std::string &source) {
  auto c = db_.connect();
  return renumber_writing_answer(c, id, "answer = ?, state = ?, notice = ?, source = ?",
                                 {text, state, notice ? DbValue(*notice) : DbValue(nullptr), source});
}

// Filters by version but orders by creation, newest first, so the highest version can sit anywhere
// in the list; hence the running max for *last.
std::vector<AnswerRow> Store::answers(const std::string &session_id, std::int64_t after, std::int64_t *last) {
  auto c = db_.connect();
  auto s = c.prepare(
      "SELECT id, session_id, transcript_id, question, answer, source, created_ms, state, notice, version, "
      "answered_as "
      "FROM answers WHERE session_id = ? AND version > ? ORDER BY created_ms DESC, rowid DESC");
  s.bind_all(session_id, after);
  std::vector<AnswerRow> out;
  std::int64_t highest = after;
  while (s.step()) {
    out.push_back({s.text(0), s.text(1), s.opt_text(2), s.text(3), s.take(4), s.text(5), s.integer(6), s.text(7),
                   s.opt_text(8), s.integer(9), s.opt_text(10)});
    highest = std::max(highest, s.integer(9));
  }
  if (last) *last = highest;
  return out;
}

// Collects the ids first, in a scoped statement that finishes before the updates on the same
// connection. Each answer is then failed in its own transaction with its own version. An answer
// that finished meanwhile is skipped and not counted.
std::int64_t Store::fail_unfinished_answers(const std::string &notice, std::int64_t created_before) {
  auto c = db_.connect();
  std::vector<std::string> ids;
  {
    auto s = c.prepare("SELECT id FROM answers WHERE state = 'writing' AND created_ms < ?");
    s.bind(1, created_before);
    while (s.step()) ids.push_back(s.text(0));
  }
  std::int64_t failed = 0;
  for (const auto &id : ids)
    if (renumber_writing_answer(c, id, "state = 'failed', notice = ?", {notice}) != 0) ++failed;
  return failed;
}

namespace {
// Inside a write's transaction: locks the user against their other writes, then counts their rows in
// `table`, so a cap checked on the count holds when the write commits.
std::int64_t locked_count(DbLease &c, const std::string &table, const std::string &user_id) {
  // Must run inside the caller's transaction; insert_cv and insert_document open one first.
  c->lock_user(user_id);
  auto count = c.prepare("SELECT COUNT(*) FROM " + table + " WHERE user_id = ?");
  count.bind(1, user_id);
  count.step();
  return count.integer(0);
}
}  // namespace

// Returns nullopt once the user holds max_count CVs (with 5 allowed and 5 held, nothing is
// inserted). The user's first CV always becomes primary, and a primary insert clears the old mark
// before inserting.
std::optional<std::string> Store::insert_cv(const std::string &user_id, const std::string &title,
                                            const std::string &filename, const std::string &content, bool primary,
                                            int max_count) {
  auto c = db_.connect();
  Transaction tx(c);
  const std::int64_t held = locked_count(c, "cvs", user_id);
  if (held >= max_count) return std::nullopt;
  primary = primary || held == 0;
  std::string id = crypto::new_id();
  if (primary) c.prepare("UPDATE cvs SET is_primary = 0 WHERE user_id = ? AND is_primary = 1").bind(1, user_id).run();
  c.prepare("INSERT INTO cvs (id, user_id, title, filename, content, is_primary, created_ms) VALUES (?,?,?,?,?,?,?)")
      .bind_all(id, user_id, title, filename, content, primary, now_ms())
      .run();
  tx.commit();
  return id;
}

namespace {
// Reads columns in kCvColumns order.
CvRow read_cv(Stmt &s) {
  return CvRow{s.text(0), s.text(1), s.text(2), s.take(3), s.integer(4) != 0, s.integer(5)};
}
constexpr const char *kCvColumns = "id, title, filename, content, is_primary, created_ms";
}  // namespace

// The primary CV first, then newest first, with rowid settling ties so that pages split at stable
// points.
std::vector<CvRow> Store::list_cvs(const std::string &user_id, int offset, int limit) {
  auto c = db_.connect();
  auto s = c.prepare(std::string("SELECT ") + kCvColumns +
                       " FROM cvs WHERE user_id = ? ORDER BY is_primary DESC, created_ms DESC, rowid DESC "
                       "LIMIT ? OFFSET ?");
  s.bind_all(user_id, limit, offset);
  std::vector<CvRow> out;
  while (s.step()) out.push_back(read_cv(s));
  return out;
}

std::int64_t Store::count_cvs(const std::string &user_id) {
  auto c = db_.connect();
  auto s = c.prepare("SELECT COUNT(*) FROM cvs WHERE user_id = ?");
  s.bind(1, user_id);
  s.step();
  return s.integer(0);
}

std::optional<CvRow> Store::cv(const std::string &user_id, const std::string &id) {
  auto c = db_.connect();
  auto s = c.prepare(std::string("SELECT ") + kCvColumns + " FROM cvs WHERE user_id = ? AND id = ?");
  s.bind_all(user_id, id);
  if (!s.step()) return std::nullopt;
  return read_cv(s);
}

// Returns nullopt when the user has no CV marked primary.
std::optional<CvRow> Store::primary_cv(const std::string &user_id) {
  auto c = db_.connect();
  auto s = c.prepare(std::string("SELECT ") + kCvColumns +
                       " FROM cvs WHERE user_id = ? AND is_primary = 1 LIMIT 1");
  s.bind(1, user_id);
  if (!s.step()) return std::nullopt;
  return read_cv(s);
}

// Returns false when the CV is not this user's, leaving the mark where it was. lock_user also
// holds back a concurrent insert_cv for the same user, since locked_count takes the same lock.
bool Store::set_primary_cv(const std::string &user_id, const std::string &id) {
  auto c = db_.connect();
  Transaction tx(c);
  c->lock_user(user_id);
  auto exists = c.prepare("SELECT 1 FROM cvs WHERE user_id = ? AND id = ?");
  exists.bind_all(user_id, id);
  if (!exists.step()) return false;
  // The old mark goes first: at no point are there two main CVs.
  c.prepare("UPDATE cvs SET is_primary = 0 WHERE user_id = ? AND is_primary = 1 AND id <> ?").bind_all(user_id, id).run();
  c.prepare("UPDATE cvs SET is_primary = 1 WHERE user_id = ? AND id = ?").bind_all(user_id, id).run();
  tx.commit();
  return true;
}

bool Store::delete_session(const std::string &user_id, const std::string &id) {
  auto c = db_.connect();
  // Its transcript lines and answers go with it (ON DELETE CASCADE).
  return c.prepare("DELETE FROM sessions WHERE user_id = ? AND id = ?").bind_all(user_id, id).run() > 0;
}

bool Store::delete_cv(const std::string &user_id, const std::string &id) {
  auto c = db_.connect();
  return c.prepare("DELETE FROM cvs WHERE user_id = ? AND id = ?").bind_all(user_id, id).run() > 0;
}

// Same cap rule as insert_cv. `characters` is stored as the caller gives it and is not recomputed
// from content.
std::optional<DocumentRow> Store::insert_document(const std::string &user_id, const std::string &filename,
                                                  const std::string &content, std::int64_t characters,
                                                  int max_count) {
  auto c = db_.connect();
  Transaction tx(c);
  const std::int64_t held = locked_count(c, "documents", user_id);
  if (held >= max_count) return std::nullopt;
  DocumentRow d{crypto::new_id(), filename, content, characters, now_ms()};
  c.prepare("INSERT INTO documents (id, user_id, filename, content, characters, created_ms) VALUES (?,?,?,?,?,?)")
      .bind_all(d.id, user_id, d.filename, d.content, d.characters, d.created_ms)
      .run();
  tx.commit();
  return d;
}

// Newest first, with rowid settling ties within one millisecond.
std::vector<DocumentRow> Store::list_documents(const std::string &user_id) {
  auto c = db_.connect();
  auto s = c.prepare(
      "SELECT id, filename, content, characters, created_ms FROM documents WHERE user_id = ? "
      "ORDER BY created_ms DESC, rowid DESC");
  s.bind(1, user_id);
  std::vector<DocumentRow> out;
  while (s.step()) out.push_back({s.text(0), s.text(1), s.take(2), s.integer(3), s.integer(4)});
  return out;
}

bool Store::delete_document(const std::string &user_id, const std::string &id) {
  auto c = db_.connect();
  return c.prepare("DELETE FROM documents WHERE user_id = ? AND id = ?").bind_all(user_id, id).run() > 0;
}

// Returns the screenshot file names of the user's bug reports, read before the rows are deleted.
// Returns nullopt, with nothing committed, when there is no such user.
std::optional<std::vector<std::string>> Store::delete_user(const std::string &user_id) {
  auto c = db_.connect();
  Transaction tx(c);
  // Locked first: a report filed at the same time either lands before (and its picture is listed
  // here) or finds the account gone.
  c->lock_user(user_id);
  std::vector<std::string> pictures;
  auto shots = c.prepare("SELECT screenshot_file FROM bug_reports WHERE user_id = ? AND screenshot_file IS NOT NULL");
  shots.bind(1, user_id);
  while (shots.step()) pictures.push_back(shots.text(0));
  // Every table that keeps something for a user refers to it with ON DELETE CASCADE.
  if (c.prepare("DELETE FROM users WHERE id = ?").bind(1, user_id).run() == 0) return std::nullopt;
  tx.commit();
  return pictures;
}

// A single insert, with screenshot_file bound as r holds it.
void Store::insert_bug_report(const BugReportRow &r) {
  auto c = db_.connect();
  c.prepare("INSERT INTO bug_reports (id, user_id, description, app_name, system, page, screenshot_file, "
              "created_ms) VALUES (?,?,?,?,?,?,?,?)")
      .bind_all(r.id, r.user_id, r.description, r.app_name, r.system, r.page, r.screenshot_file, r.created_ms)
      .run();
}

}  // namespace tv
