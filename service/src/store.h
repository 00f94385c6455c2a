#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db.h"

namespace tv {

// A write to something that was removed meanwhile (a line posted while its session was deleted).
// Answered as not found.
struct RowGone : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct User {
  std::string id;
  std::string email;
  std::int64_t created_ms = 0;
};

struct TokenPair {
  std::string access;
  std::string refresh;
};

struct SessionRow {
  std::string id;
  std::string user_id;
  std::string title;
  std::string mode;
  std::string language;
  std::optional<std::string> client;
  std::optional<std::string> cv_id;
  std::string company;
  std::string role;
  std::string job_description;
  std::string instructions;
  bool auto_answer = true;
  int max_minutes = 60;
  std::int64_t created_ms = 0;
  std::optional<std::int64_t> closed_ms;
  std::optional<std::string> summary;

  std::int64_t ends_ms() const { return created_ms + static_cast<std::int64_t>(max_minutes) * 60000; }
  bool is_open(std::int64_t now) const { return !closed_ms && now < ends_ms(); }
  // Open, or expired but not closed, with fewer than ten minutes left.
  bool can_extend(std::int64_t now) const { return !closed_ms && ends_ms() - now < 10 * 60000; }
};

struct TranscriptRow {
  std::string id;
  std::string session_id;
  std::string speaker;
  std::string message;
  bool is_question = false;
  std::int64_t created_ms = 0;
};

struct AnswerRow {
  std::string id;
  std::string session_id;
  std::optional<std::string> transcript_id;
  std::string question;
  std::string answer;
  std::string source;
  std::int64_t created_ms = 0;
  std::string state = "done";         // "writing" while its words arrive, then "done" or "failed"
  std::optional<std::string> notice;  // said to the user beside the answer: why it stopped, who wrote it
  std::int64_t version = 0;           // set by the store: rises with every insert and update
  std::optional<std::string> answered_as;  // the question the answer was written for, when not the line itself
};

struct CvRow {
  std::string id;
  std::string title;
  std::string filename;
  std::string content;
  bool is_primary = false;
  std::int64_t created_ms = 0;
};

struct DocumentRow {
  std::string id;
  std::string filename;
  std::string content;
  std::int64_t characters = 0;
  std::int64_t created_ms = 0;
};

struct BugReportRow {
  std::string id;
  std::string user_id;
  std::string description;
  std::string app_name;
  std::string system;
  std::string page;
  std::optional<std::string> screenshot_file;
  std::int64_t created_ms = 0;
};

// All storage of the service. Every method borrows a connection for its own short step and does its
// checks inside the transaction of its write, so several instances may share one database; ids that
// belong to another user behave exactly like ids that do not exist.
class Store {
 public:
  explicit Store(Database &db) : db_(db) {}

  // Accounts and tokens. Creating gives nothing when the e-mail has an account (also when that
  // account was created a moment earlier by a request running at the same time).
  std::optional<User> create_user(const std::string &email, const std::string &password_hash);
  std::optional<std::pair<User, std::string>> user_with_hash(const std::string &email);
  std::optional<User> user_by_id(const std::string &id);

  TokenPair issue_pair(const std::string &user_id, std::int64_t access_ttl_s, std::int64_t refresh_ttl_s);
  // The user of a live token of that kind, or nothing.
  std::optional<std::string> token_user(const std::string &kind, const std::string &token);
  // Trades a live refresh token for a new pair; the old refresh token stops working. Of two trades of
  // the same token at the same time, one wins; the other is a reuse.
  std::optional<std::pair<std::string, TokenPair>> rotate_refresh(const std::string &refresh,
                                                                  std::int64_t access_ttl_s,
                                                                  std::int64_t refresh_ttl_s);
  // Revokes every token issued with this one (the sign-in it belongs to). Gives false when unknown.
  bool revoke_family_of(const std::string &kind, const std::string &token);
  std::string issue_single(const std::string &kind, const std::string &user_id, std::int64_t ttl_s);
  // Uses up a one-time sign-in code; gives its user when it was live.
  std::optional<std::string> consume_code(const std::string &code);
  // Deletes tokens a day past their expiry. Gives false when another instance was purging at the time
  // (it does the same work).
  bool purge_expired_tokens();
  static constexpr std::int64_t kPurgeLock = 7416853250002;  // taken by the instance purging
  // Throws DbError when the database cannot be reached.
  void ping();
  // Deletes an account with everything kept for it (tokens, CVs, documents, interviews with their lines
  // and answers, problem reports). Gives the report pictures' file names, for the caller to remove, or
  // nothing when there was no such account.
  std::optional<std::vector<std::string>> delete_user(const std::string &user_id);

  // Sessions, transcripts, answers.
  void insert_session(const SessionRow &row);
  std::vector<SessionRow> list_sessions(const std::string &user_id, int limit);
  std::optional<SessionRow> session(const std::string &user_id, const std::string &id);
  // Removes a session with its transcript and answers; false when the user has no such session.
  bool delete_session(const std::string &user_id, const std::string &id);
  void set_auto_answer(const std::string &id, bool on);
  // Adds minutes when the session may be extended at `now`; gives false otherwise.
  bool extend_session(const std::string &id, int minutes, std::int64_t now);
  // Closes once; gives false when it was closed already.
  bool close_session(const std::string &id, std::int64_t closed_ms, const std::string &summary);

  // Stores a line under the session's next line number and gives that number; throws RowGone when the
  // session no longer exists.
  std::int64_t insert_transcript(const TranscriptRow &row);
  // A session's lines in the order they were stored. With `after` (a line number), only the lines
  // stored after that one; `last` (when given) receives the highest number read, or `after` itself
  // when nothing newer was stored. A line's number is taken from its session inside the transaction
  // that stores it, so numbers rise in commit order and no reader can pass a line that commits late:
  // with the answers' numbers below, the pair is a cursor for reading what is new since a read.
  std::vector<TranscriptRow> transcripts(const std::string &session_id, std::int64_t after = 0,
                                         std::int64_t *last = nullptr);
  // The newest `count` lines, oldest first.
  std::vector<TranscriptRow> recent_transcripts(const std::string &session_id, int count);
  std::optional<TranscriptRow> transcript(const std::string &session_id, const std::string &id);
  // Stores a new answer; gives the version it took (the session's next answer number). Throws RowGone
  // when the session no longer exists.
  std::int64_t insert_answer(const AnswerRow &row);
  // Replaces the text, state and notice of an answer still being written; gives its new version, or 0
  // when the answer is no longer "writing" (finished or stopped meanwhile) and was left as it was.
  std::int64_t update_writing_answer(const std::string &id, const std::string &text, const std::string &state,
                                     const std::optional<std::string> &notice, const std::string &source);
  // A session's answers, newest first. With `after` (a version), only those inserted or changed since;
  // `last` receives the highest version read, or `after` when nothing changed. Every insert and update
  // takes a new version from the session's answer count, as lines do.
  std::vector<AnswerRow> answers(const std::string &session_id, std::int64_t after = 0, std::int64_t *last = nullptr);
  // Answers left "writing" by a service that stopped: marked failed with `notice`. Gives how many. Where
  // other instances share the database, only answers begun before `created_before` (ms) are taken: one
  // begun later may still be written by an instance that is alive.
  std::int64_t fail_unfinished_answers(const std::string &notice,
                                       std::int64_t created_before = std::numeric_limits<std::int64_t>::max());

  // CVs. Insert gives nothing when the user already holds `max_count` CVs; the new CV becomes the main
  // one when `primary` asks for it or when it is the user's first. Both checks are made in the write's
  // transaction, so uploads racing each other cannot pass the cap or leave two main CVs.
  std::optional<std::string> insert_cv(const std::string &user_id, const std::string &title,
                                       const std::string &filename, const std::string &content, bool primary,
                                       int max_count);
  std::vector<CvRow> list_cvs(const std::string &user_id, int offset, int limit);
  std::int64_t count_cvs(const std::string &user_id);
  std::optional<CvRow> cv(const std::string &user_id, const std::string &id);
  std::optional<CvRow> primary_cv(const std::string &user_id);
  // Marks one CV as the main one (and no other); gives false when the user has no such CV.
  bool set_primary_cv(const std::string &user_id, const std::string &id);
  bool delete_cv(const std::string &user_id, const std::string &id);

  // Documents. Insert gives nothing when the user already holds `max_count` documents.
  std::optional<DocumentRow> insert_document(const std::string &user_id, const std::string &filename,
                                             const std::string &content, std::int64_t characters, int max_count);
  std::vector<DocumentRow> list_documents(const std::string &user_id);
  bool delete_document(const std::string &user_id, const std::string &id);

  void insert_bug_report(const BugReportRow &row);

 private:
  // Marks an answer still "writing" with its new state under the session's next answer number; gives
  // the number, or 0 when the answer was no longer being written.
  std::int64_t renumber_writing_answer(DbLease &c, const std::string &id, const std::string &set_clause,
                                       const std::vector<DbValue> &values);

  Database &db_;
};

}  // namespace tv
