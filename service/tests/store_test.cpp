// The store against each backend it runs on: what it keeps, and what holds when several connections
// (processes, instances) write at the same time. Each test gets an empty database; connections opened
// by `open()` are separate, as two instances' would be.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include "crypto.h"
#include "pg_cluster.h"
#include "store.h"
#include "store/postgres.h"
#include "store/sqlite.h"
#include "text_util.h"

namespace {

using tv::AnswerRow;
using tv::Database;
using tv::SessionRow;
using tv::Store;
using tv::TranscriptRow;

std::filesystem::path temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "torvel-store-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Where a test's database lives.
class Backend {
 public:
  virtual ~Backend() = default;
  // A new connection (or pool) to the test's database.
  virtual std::unique_ptr<Database> open() = 0;
};

class SqliteBackend final : public Backend {
 public:
  SqliteBackend() : dir_(temp_dir()) {}
  ~SqliteBackend() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::unique_ptr<Database> open() override { return tv::open_sqlite(dir_ / "torvel.db"); }
  const std::filesystem::path &dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// An empty database of its own in the shared cluster.
class PostgresBackend final : public Backend {
 public:
  PostgresBackend() : name_("store_test_" + std::to_string(++count_)) {
    tvtest::PostgresCluster::get().admin("CREATE DATABASE " + name_);
  }
  ~PostgresBackend() override {
    try {
      tvtest::PostgresCluster::get().admin("DROP DATABASE " + name_ + " WITH (FORCE)");
    } catch (const std::exception &e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
  }
  std::unique_ptr<Database> open() override { return tv::open_postgres(tvtest::PostgresCluster::get().url(name_)); }
  // Ends every connection to the test's database from the server's side, as a restart of it would.
  void end_connections() {
    tvtest::PostgresCluster::get().admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + name_ +
                                 "' AND pid <> pg_backend_pid()");
  }

 private:
  static inline int count_ = 0;
  std::string name_;
};

std::unique_ptr<Backend> make_backend(const std::string &name) {
  if (name == "sqlite") return std::make_unique<SqliteBackend>();
  if (name == "postgres") return std::make_unique<PostgresBackend>();
  throw std::runtime_error("unknown backend " + name);
}

class StoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(tv::crypto::init()); }
  void SetUp() override {
    backend = make_backend(GetParam());
    db = backend->open();
    store = std::make_unique<Store>(*db);
  }

  std::string new_user(const std::string &email) {
    auto user = store->create_user(email, "$argon2id$not-a-real-hash");
    if (!user) throw std::runtime_error("user exists: " + email);
    return user->id;
  }

  SessionRow new_session(const std::string &user_id) {
    SessionRow s;
    s.id = tv::crypto::new_id();
    s.user_id = user_id;
    s.title = "Interview";
    s.mode = "non-coding";
    s.language = "en";
    s.max_minutes = 60;
    s.created_ms = tv::now_ms();
    store->insert_session(s);
    return s;
  }

  static TranscriptRow line(const SessionRow &s, const std::string &text) {
    return TranscriptRow{tv::crypto::new_id(), s.id, "interviewer", text, true, tv::now_ms()};
  }

  static AnswerRow answer(const SessionRow &s, const std::string &question, const std::string &state = "done") {
    AnswerRow a{tv::crypto::new_id(), s.id, std::nullopt, question, "", "builtin", tv::now_ms()};
    a.state = state;
    return a;
  }

  std::unique_ptr<Backend> backend;
  std::unique_ptr<Database> db;
  std::unique_ptr<Store> store;
};

// Runs `work(i)` on `count` threads released together, each with its own connection.
template <typename Work>
void at_once(Backend &backend, int count, Work work) {
  std::vector<std::unique_ptr<Database>> connections;
  for (int i = 0; i < count; ++i) connections.push_back(backend.open());
  std::barrier start(count);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i)
    threads.emplace_back([&, i] {
      Store own(*connections[static_cast<std::size_t>(i)]);
      start.arrive_and_wait();
      work(own, i);
    });
  for (auto &t : threads) t.join();
}

TEST_P(StoreTest, LinesAndAnswersAreNumberedPerSessionAndCursorsReadOn) {
  auto user = new_user("ada@example.com");
  auto a = new_session(user), b = new_session(user);
  EXPECT_EQ(store->insert_transcript(line(a, "First in a?")), 1);
  EXPECT_EQ(store->insert_transcript(line(b, "First in b?")), 1);
  EXPECT_EQ(store->insert_transcript(line(a, "Second in a?")), 2);

  std::int64_t last = -1;
  auto all = store->transcripts(a.id, 0, &last);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].message, "First in a?");
  EXPECT_EQ(last, 2);
  auto after_first = store->transcripts(a.id, 1, &last);
  ASSERT_EQ(after_first.size(), 1u);
  EXPECT_EQ(after_first[0].message, "Second in a?");
  EXPECT_TRUE(store->transcripts(a.id, 2, &last).empty());
  EXPECT_EQ(last, 2);  // nothing new: the cursor stays

  // An answer being written takes a new number with every change, so a reader's cursor finds it again;
  // once finished it no longer changes.
  auto writing = answer(a, "First in a?", "writing");
  EXPECT_EQ(store->insert_answer(writing), 1);
  EXPECT_EQ(store->insert_answer(answer(b, "First in b?")), 1);
  EXPECT_EQ(store->update_writing_answer(writing.id, "Half an", "writing", std::nullopt, "endpoint"), 2);
  std::int64_t answers_last = 0;
  auto changed = store->answers(a.id, 1, &answers_last);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].answer, "Half an");
  EXPECT_EQ(answers_last, 2);
  EXPECT_EQ(store->update_writing_answer(writing.id, "Half an answer.", "done", std::nullopt, "endpoint"), 3);
  EXPECT_EQ(store->update_writing_answer(writing.id, "Too late", "failed", "stopped", "endpoint"), 0);
  auto final_state = store->answers(a.id, 2, &answers_last);
  ASSERT_EQ(final_state.size(), 1u);
  EXPECT_EQ(final_state[0].answer, "Half an answer.");
  EXPECT_EQ(final_state[0].state, "done");

  // Answers left "writing" (a service stopped) are failed under new numbers, with their words kept.
  auto left = answer(b, "Left?", "writing");
  left.answer = "Partly";
  std::int64_t left_version = store->insert_answer(left);
  EXPECT_EQ(store->fail_unfinished_answers("The service stopped."), 1);
  auto failed = store->answers(b.id, left_version, nullptr);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].state, "failed");
  EXPECT_EQ(failed[0].answer, "Partly");
  EXPECT_EQ(failed[0].notice, "The service stopped.");
  EXPECT_EQ(store->fail_unfinished_answers("again"), 0);
}

TEST_P(StoreTest, WritesToADeletedSessionAreRefusedAsGone) {
  auto user = new_user("ada@example.com");
  auto s = new_session(user);
  ASSERT_TRUE(store->delete_session(user, s.id));
  EXPECT_THROW(store->insert_transcript(line(s, "Anyone there?")), tv::RowGone);
  EXPECT_THROW(store->insert_answer(answer(s, "Anyone there?")), tv::RowGone);
}

// Several writers post lines and stream answers into one session while a reader polls with its cursor,
// as the page does: the reader sees every line exactly once and in the order of their numbers, each
// writer's lines in the order it wrote them, and every answer in its last state.
TEST_P(StoreTest, APollingReaderSeesEveryLineOnceInOrderWhileOthersWrite) {
  auto user = new_user("ada@example.com");
  auto s = new_session(user);
  constexpr int kWriters = 4, kLines = 60;
  std::atomic<int> writers_done{0};
  std::vector<std::string> seen_lines;
  std::map<std::string, AnswerRow> seen_answers;
  std::thread reader([&] {
    auto own_db = backend->open();
    Store own(*own_db);
    std::int64_t lines_after = 0, answers_after = 0;
    for (;;) {
      bool finished = writers_done.load() == kWriters;  // read once more after the last write
      std::int64_t line_last = 0, answer_last = 0;
      for (auto &l : own.transcripts(s.id, lines_after, &line_last)) seen_lines.push_back(l.message);
      for (auto &a : own.answers(s.id, answers_after, &answer_last)) seen_answers[a.id] = a;
      lines_after = line_last;
      answers_after = answer_last;
      if (finished) break;
    }
  });
  at_once(*backend, kWriters, [&](Store &own, int w) {
    for (int i = 0; i < kLines; ++i) {
      own.insert_transcript(line(s, "w" + std::to_string(w) + " line " + std::to_string(i)));
      if (i % 10 == 0) {
        auto a = answer(s, "q", "writing");
        own.insert_answer(a);
        own.update_writing_answer(a.id, "partly", "writing", std::nullopt, "endpoint");
        own.update_writing_answer(a.id, "w" + std::to_string(w) + " answer " + std::to_string(i), "done",
                                  std::nullopt, "endpoint");
      }
    }
    ++writers_done;
  });
  reader.join();

  ASSERT_EQ(seen_lines.size(), static_cast<std::size_t>(kWriters * kLines));
  EXPECT_EQ(std::set<std::string>(seen_lines.begin(), seen_lines.end()).size(), seen_lines.size()) << "a line twice";
  std::vector<int> next(kWriters, 0);
  for (const auto &text : seen_lines) {
    int w = text[1] - '0';
    EXPECT_EQ(text, "w" + std::to_string(w) + " line " + std::to_string(next[static_cast<std::size_t>(w)]))
        << "a writer's lines out of order";
    ++next[static_cast<std::size_t>(w)];
  }
  // The stored order is the order the reader saw.
  auto stored = store->transcripts(s.id);
  ASSERT_EQ(stored.size(), seen_lines.size());
  for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(stored[i].message, seen_lines[i]);

  ASSERT_EQ(seen_answers.size(), static_cast<std::size_t>(kWriters * kLines / 10));
  for (const auto &[id, a] : seen_answers) {
    EXPECT_EQ(a.state, "done") << "the reader kept a stale state of " << a.answer;
    EXPECT_NE(a.answer, "partly");
  }
}

TEST_P(StoreTest, RacingSignUpsForOneEmailMakeOneAccountAndNoFailure) {
  // A sign-up that is not committed yet when another one checks and inserts: the second finds the
  // account taken once the first commits, instead of failing on the unique e-mail.
  auto side_db = backend->open();
  auto side = side_db->connect();
  std::optional<tv::User> second;
  std::exception_ptr failure;
  {
    tv::Transaction tx(side);
    side.prepare("INSERT INTO users (id, email, password_hash, created_ms) VALUES (?,?,?,?)")
        .bind_all(tv::crypto::new_id(), "grace@example.com", "$argon2id$first", tv::now_ms())
        .run();
    std::thread racer([&] {
      try {
        second = store->create_user("grace@example.com", "$argon2id$second");
      } catch (...) {
        failure = std::current_exception();
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tx.commit();
    racer.join();
  }
  EXPECT_FALSE(failure) << "a racing sign-up failed instead of finding the account";
  EXPECT_FALSE(second.has_value());
  auto kept = store->user_with_hash("grace@example.com");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->second, "$argon2id$first");

  // Many at once: exactly one account, everyone else told it exists.
  std::atomic<int> created{0}, refused{0}, failed{0};
  at_once(*backend, 6, [&](Store &own, int) {
    try {
      (own.create_user("linus@example.com", "$argon2id$x") ? created : refused)++;
    } catch (...) {
      ++failed;
    }
  });
  EXPECT_EQ(created, 1);
  EXPECT_EQ(refused, 5);
  EXPECT_EQ(failed, 0);
}

TEST_P(StoreTest, ConcurrentRefreshesOfOneTokenHaveOneWinner) {
  auto user = new_user("ada@example.com");
  for (int round = 0; round < 15; ++round) {
    auto pair = store->issue_pair(user, 900, 3600);
    std::atomic<int> won{0};
    std::vector<std::string> new_refresh(3);
    at_once(*backend, 3, [&](Store &own, int i) {
      if (auto rotated = own.rotate_refresh(pair.refresh, 900, 3600)) {
        ++won;
        new_refresh[static_cast<std::size_t>(i)] = rotated->second.refresh;
      }
    });
    ASSERT_EQ(won, 1) << "round " << round;
    // The losers brought back a token that was traded in: the sign-in ended, and no second live
    // refresh token exists in its family.
    for (const auto &r : new_refresh)
      if (!r.empty()) EXPECT_FALSE(store->rotate_refresh(r, 900, 3600));
  }
  // Alone, a trade works and the old token stops working.
  auto pair = store->issue_pair(user, 900, 3600);
  auto rotated = store->rotate_refresh(pair.refresh, 900, 3600);
  ASSERT_TRUE(rotated);
  EXPECT_EQ(rotated->first, user);
  EXPECT_TRUE(store->rotate_refresh(rotated->second.refresh, 900, 3600));
}

TEST_P(StoreTest, CapsAndTheOneMainCvHoldUnderRacingUploads) {
  auto user = new_user("ada@example.com");
  for (int i = 0; i < 19; ++i) {
    ASSERT_TRUE(store->insert_document(user, "d" + std::to_string(i) + ".txt", "text", 4, 20));
    ASSERT_TRUE(store->insert_cv(user, "CV " + std::to_string(i), "cv.txt", "text", false, 20));
  }
  std::atomic<int> documents{0}, cvs{0};
  at_once(*backend, 6, [&](Store &own, int i) {
    if (own.insert_document(user, "late.txt", "text", 4, 20)) ++documents;
    // Every racer asks to be the main CV.
    if (own.insert_cv(user, "late " + std::to_string(i), "cv.txt", "text", true, 20)) ++cvs;
  });
  EXPECT_EQ(documents, 1);
  EXPECT_EQ(cvs, 1);
  EXPECT_EQ(store->list_documents(user).size(), 20u);
  EXPECT_EQ(store->count_cvs(user), 20);

  // The first CV is the main one unasked; main-CV changes racing each other leave exactly one.
  auto other = new_user("bob@example.com");
  auto first = store->insert_cv(other, "First", "cv.txt", "text", false, 20);
  ASSERT_TRUE(first);
  EXPECT_TRUE(store->cv(other, *first)->is_primary);
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(*store->insert_cv(other, "CV", "cv.txt", "text", false, 20));
  at_once(*backend, 5, [&](Store &own, int i) {
    EXPECT_TRUE(own.set_primary_cv(other, ids[static_cast<std::size_t>(i)]));
    own.insert_cv(other, "Also main", "cv.txt", "text", true, 20);
  });
  int main_cvs = 0;
  for (const auto &cv : store->list_cvs(other, 0, 50)) main_cvs += cv.is_primary ? 1 : 0;
  EXPECT_EQ(main_cvs, 1);
  EXPECT_TRUE(store->primary_cv(other));
}

// Expired tokens are purged by one instance at a time: one that finds another purging leaves it the work.
TEST_P(StoreTest, ExpiredTokensArePurgedByOneInstanceAtATime) {
  auto user = new_user("ada@example.com");
  store->issue_single("code", user, -2 * 24 * 3600);  // expired two days ago
  auto live = store->issue_single("code", user, 300);
  auto stored_tokens = [&] {
    auto c = db->connect();
    auto s = c.prepare("SELECT COUNT(*) FROM tokens");
    s.step();
    return s.integer(0);
  };
  ASSERT_EQ(stored_tokens(), 2);
  if (dynamic_cast<PostgresBackend *>(backend.get())) {
    auto other_db = backend->open();
    auto other = other_db->connect();
    tv::Transaction purging(other);
    ASSERT_TRUE(other->try_lock(Store::kPurgeLock));
    EXPECT_FALSE(store->purge_expired_tokens());
    EXPECT_EQ(stored_tokens(), 2);
  }
  EXPECT_TRUE(store->purge_expired_tokens());
  EXPECT_EQ(stored_tokens(), 1);
  EXPECT_EQ(store->token_user("code", live), user);
}

// Instances started together on a new database: one brings the schema up, the others wait and use it.
TEST(StoreSchema, InstancesStartingTogetherOnANewDatabaseAllOpenIt) {
  ASSERT_TRUE(tv::crypto::init());
  for (const char *name : {"sqlite", "postgres"}) {
    auto fresh = make_backend(name);
    constexpr int kInstances = 6;
    std::vector<std::unique_ptr<Database>> opened(kInstances);
    std::vector<std::string> failures(kInstances);
    std::barrier start(kInstances);
    std::vector<std::thread> threads;
    for (int i = 0; i < kInstances; ++i)
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        try {
          opened[static_cast<std::size_t>(i)] = fresh->open();
        } catch (const std::exception &e) {
          failures[static_cast<std::size_t>(i)] = e.what();
        }
      });
    for (auto &t : threads) t.join();
    for (int i = 0; i < kInstances; ++i) {
      EXPECT_EQ(failures[static_cast<std::size_t>(i)], "") << name;
      if (!opened[static_cast<std::size_t>(i)]) continue;
      Store store(*opened[static_cast<std::size_t>(i)]);
      EXPECT_TRUE(store.create_user("user" + std::to_string(i) + "@example.com", "$argon2id$x")) << name;
    }
  }
}

// Failures come out sorted by what the caller can do: a key taken meanwhile is a conflict, and a server
// that went away is "try again", after which the next step works on a fresh connection.
TEST_P(StoreTest, DatabaseFailuresAreSortedAndALostConnectionIsReplaced) {
  auto user = new_user("ada@example.com");
  {
    auto c = db->connect();
    try {
      c.prepare("INSERT INTO users (id, email, password_hash, created_ms) VALUES (?,?,?,?)")
          .bind_all(user, "other@example.com", "$argon2id$x", tv::now_ms())
          .run();
      ADD_FAILURE() << "a second user with the same id was stored";
    } catch (const tv::DbError &e) {
      EXPECT_EQ(e.kind, tv::DbError::Kind::conflict) << e.what();
    }
  }
  auto *postgres = dynamic_cast<PostgresBackend *>(backend.get());
  if (!postgres) return;
  auto s = new_session(user);
  postgres->end_connections();
  try {
    store->insert_transcript(line(s, "Still there?"));
    ADD_FAILURE() << "a write on a connection the server ended went through";
  } catch (const tv::DbError &e) {
    EXPECT_TRUE(e.unavailable()) << e.what();
  }
  EXPECT_EQ(store->insert_transcript(line(s, "Now?")), 1);
  EXPECT_EQ(store->transcripts(s.id).size(), 1u);
}

// A database file written by the service before lines and answers were numbered per session (schema 3),
// made by that service through its API (tests/fixtures/store-v3.sql, with the cursors it handed out in
// its header): its rows keep their order, and a cursor it gave still reads on from where it was.
TEST(StoreMigration, AnEarlierFileKeepsItsRowsAndTheCursorsItHandedOut) {
  ASSERT_TRUE(tv::crypto::init());
  SqliteBackend backend;
  std::ifstream in(std::string(TORVEL_STORE_FIXTURES) + "/store-v3.sql");
  ASSERT_TRUE(in);
  std::stringstream dump;
  dump << in.rdbuf();
  // "-- cursor A: <lines>.<answers>" lines in the header.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> cursors;
  std::string header_line;
  for (std::istringstream lines(dump.str()); std::getline(lines, header_line);) {
    unsigned long long l = 0, a = 0;
    char name[16] = {};
    if (std::sscanf(header_line.c_str(), "-- cursor %15[^:]: %llu.%llu", name, &l, &a) == 3)
      cursors[name] = {static_cast<std::int64_t>(l), static_cast<std::int64_t>(a)};
  }
  ASSERT_TRUE(cursors.contains("A"));
  {
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open((backend.dir() / "torvel.db").c_str(), &raw), SQLITE_OK);
    char *error = nullptr;
    int rc = sqlite3_exec(raw, dump.str().c_str(), nullptr, nullptr, &error);
    // Uploads that raced each other could leave two main CVs; the new schema keeps the newest.
    if (rc == SQLITE_OK) rc = sqlite3_exec(raw, "UPDATE cvs SET is_primary = 1", nullptr, nullptr, &error);
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(raw);
    ASSERT_EQ(rc, SQLITE_OK) << message;
  }
  auto db = backend.open();
  Store store(*db);
  auto user = store.user_with_hash("ada@example.com");
  ASSERT_TRUE(user);
  std::map<std::string, SessionRow> by_title;
  for (auto &s : store.list_sessions(user->first.id, 10)) by_title[s.title] = s;
  ASSERT_TRUE(by_title.contains("Session A") && by_title.contains("Session B"));
  const auto &a = by_title["Session A"], &b = by_title["Session B"];

  auto texts = [](const std::vector<TranscriptRow> &rows) {
    std::vector<std::string> out;
    for (const auto &r : rows) out.push_back(r.message);
    return out;
  };
  EXPECT_EQ(texts(store.transcripts(a.id)),
            (std::vector<std::string>{"What is your greatest strength?", "I enjoy untangling data pipelines.",
                                      "How do you handle conflict?", "Where do you see yourself in five years?"}));
  EXPECT_EQ(texts(store.transcripts(b.id)),
            (std::vector<std::string>{"Why do you want this job?", "Tell me about a failure."}));

  // What the earlier service handed out as A's cursor after its third line reads on from there.
  auto [lines_after, answers_after] = cursors["A"];
  std::int64_t line_last = 0, answer_last = 0;
  EXPECT_EQ(texts(store.transcripts(a.id, lines_after, &line_last)),
            (std::vector<std::string>{"Where do you see yourself in five years?"}));
  auto new_answers = store.answers(a.id, answers_after, &answer_last);
  ASSERT_EQ(new_answers.size(), 1u);
  EXPECT_EQ(new_answers[0].question, "Where do you see yourself in five years?");
  EXPECT_EQ(store.answers(a.id).size(), 3u);

  // New lines and answers take numbers beyond every number the file had.
  std::int64_t number = store.insert_transcript({tv::crypto::new_id(), a.id, "interviewer", "One more?", true, tv::now_ms()});
  EXPECT_GT(number, line_last);
  EXPECT_EQ(texts(store.transcripts(a.id, line_last)), (std::vector<std::string>{"One more?"}));
  AnswerRow more{tv::crypto::new_id(), a.id, std::nullopt, "One more?", "Yes.", "builtin", tv::now_ms()};
  EXPECT_GT(store.insert_answer(more), answer_last);
  ASSERT_EQ(store.answers(a.id, answer_last).size(), 1u);
  std::int64_t b_last = 0;
  store.transcripts(b.id, 0, &b_last);
  EXPECT_GT(store.insert_transcript({tv::crypto::new_id(), b.id, "interviewer", "And b?", true, tv::now_ms()}), b_last);

  int main_cvs = 0;
  for (const auto &cv : store.list_cvs(user->first.id, 0, 50)) main_cvs += cv.is_primary ? 1 : 0;
  EXPECT_EQ(main_cvs, 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto &info) { return info.param; });

}  // namespace
