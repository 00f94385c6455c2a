// Sessions, transcript lines and answers over HTTP, against a real torvel-service.
#include <gtest/gtest.h>

#include "service_process.h"

using namespace tvtest;

namespace {
// CV text given to grace as her main CV. The answer tests look for its exact phrases ("migration
// of 40 services to Kubernetes", "2000 requests per second", "five junior engineers"). Nothing in
// it mentions Erlang, which the summary test relies on.
const char *kCv =
    "Grace Hopper\n"
    "Senior platform engineer with 9 years in backend systems.\n"
    "- Led the migration of 40 services to Kubernetes, cutting deploy time by 70%.\n"
    "- Built a payments API in Go that handles 2000 requests per second.\n"
    "- Mentored five junior engineers through their first on-call rotations.\n";
// Base path of every session route; a session's own routes append "/" + id and an action such as
// "/transcript", "/answer", "/extend" or "/close".
const std::string B = "/api/v1/torvel/console/sessions";
}  // namespace

// All tests share one service started once per suite, so sessions made by earlier tests remain.
// Tests that count a user's sessions start a service of their own instead.
class Sessions : public ::testing::Test {
 protected:
  // Two accounts: grace owns every session and the CV; mallory's token is used only to show that
  // other users' data stays out of reach. Only the access token of each sign-in pair is kept.
  static void SetUpTestSuite() {
    service = new ServiceProcess();
    service->add_user("grace@example.com", "password-one");
    service->add_user("mallory@example.com", "password-two");
    cv_id = service->add_cv("grace@example.com", kCv, "Platform CV", true);
    auto c = service->client();
    token = sign_in(c, "grace@example.com", "password-one").first;
    other = sign_in(c, "mallory@example.com", "password-two").first;
  }
  // Deleting the ServiceProcess stops the service and removes its temporary directory.
  static void TearDownTestSuite() { delete service; }

  // Creates a session as grace and gives back the reply's "session" object. EXPECT rather than
  // ASSERT lets the calling test go on and fail on the missing fields.
  json create(const json &body) {
    auto c = service->client();
    auto r = post(c, B, body, token);
    EXPECT_EQ(r.status, 201) << r.raw;
    return r.body["session"];
  }

  static ServiceProcess *service;
  static std::string cv_id, token, other;
};
// Static members need one definition outside the class; the service pointer stays null until
// SetUpTestSuite runs.
ServiceProcess *Sessions::service = nullptr;
std::string Sessions::cv_id, Sessions::token, Sessions::other;

// Every field sent is echoed back, and the server adds the rest: a 60-minute limit, open, not
// closed, no summary yet, and a UTC timestamp ending in "Z".
TEST_F(Sessions, CreateStoresTheFieldsWithSixtyMinutes) {
  auto s = create({{"title", "Acme interview"}, {"mode", "coding"}, {"language", "de"}, {"client", "desktop"},
                   {"cv_id", cv_id}, {"company", "Acme"}, {"role", "SRE"}, {"job_description", "Run Kubernetes."},
                   {"instructions", "Keep it short."}, {"auto_answer", false}});
  EXPECT_EQ(s["title"], "Acme interview");
  EXPECT_EQ(s["mode"], "coding");
  EXPECT_EQ(s["language"], "de");
  EXPECT_EQ(s["company"], "Acme");
  EXPECT_EQ(s["role"], "SRE");
  EXPECT_EQ(s["auto_answer"], false);
  EXPECT_EQ(s["max_minutes"], 60);
  EXPECT_EQ(s["is_open"], true);
  EXPECT_TRUE(s["closed_at"].is_null());
  EXPECT_TRUE(s["summary"].is_null());
  // A new session has its full 60 minutes left, too far from the end to be extended.
  EXPECT_EQ(s["can_extend"], false);
  EXPECT_TRUE(s["created_at"].get<std::string>().ends_with("Z"));

  // Only title and client are sent here, so every other field shows its default.
  auto defaults = create({{"title", "Vuredizar"}, {"client", "web"}});
  EXPECT_EQ(defaults["mode"], "non-coding");
  EXPECT_EQ(defaults["language"], "en");
  EXPECT_EQ(defaults["auto_answer"], true);
  EXPECT_EQ(defaults["company"], "");
}

// Each case breaks one rule: an unknown mode, a language that is not a short code, a title that is
// not a string, a non-boolean auto_answer, a 201-character company. An unknown cv_id gives 404,
// not 400. Every refusal carries a string "detail".
TEST_F(Sessions, CreateRefusesBadFields) {
  auto c = service->client();
  struct Case {
    json body;
    int status;
  } cases[] = {
      {{{"title", "x"}, {"mode", "chatty"}}, 400},
      {{{"title", "x"}, {"language", "english"}}, 400},
      {{{"title", 7}}, 400},
      {{{"title", "x"}, {"auto_answer", "yes"}}, 400},
      {{{"title", "x"}, {"company", std::string(201, 'a')}}, 400},
      {{{"title", "x"}, {"cv_id", "not-a-cv"}}, 404},
  };
  for (const auto &k : cases) {
    auto r = post(c, B, k.body, token);
    EXPECT_EQ(r.status, k.status) << k.body.dump();
    EXPECT_TRUE(r.body["detail"].is_string()) << r.raw;
  }
  // Another user's CV is as unknown as a made-up one.
  auto r = post(c, B, {{"title", "x"}, {"cv_id", cv_id}}, other);
  EXPECT_EQ(r.status, 404);
  // The raw httplib call sends cut-off JSON that the helpers could not build. It must get 400 with
  // a JSON detail, not a crash or a 500.
  auto res = c.Post(B, {{"Authorization", "Bearer " + token}}, "{\"title\":", "application/json");
  EXPECT_EQ(res->status, 400);
  EXPECT_TRUE(json::parse(res->body)["detail"].is_string());
  // With no token at all the request is refused as unauthenticated before the body is checked.
  EXPECT_EQ(post(c, B, {{"title", "x"}}).status, 401);
}

// A service of its own so that only these 52 sessions are listed.
TEST_F(Sessions, ListIsNewestFirstAndAtMostFifty) {
  ServiceProcess own;
  own.add_user("lister@example.com", "password-123");
  auto c = own.client();
  auto t = sign_in(c, "lister@example.com", "password-123").first;
  // Titles S0 to S51 are created in order, so S51 is the newest.
  for (int i = 0; i < 52; ++i) ASSERT_EQ(post(c, B, {{"title", "S" + std::to_string(i)}}, t).status, 201);
  auto list = get(c, B + "?limit=50", t);
  ASSERT_EQ(list.status, 200);
  ASSERT_EQ(list.body["sessions"].size(), 50u);
  // Newest first: the first entry is S51 and the fiftieth is S51 - 49 = S2. S1 and S0 fall beyond
  // the limit.
  EXPECT_EQ(list.body["sessions"][0]["title"], "S51");
  EXPECT_EQ(list.body["sessions"][49]["title"], "S2");
  // A limit over 50 is cut down to 50 rather than refused; a limit that is not a number is refused
  // with 400.
  EXPECT_EQ(get(c, B + "?limit=500", t).body["sessions"].size(), 50u);
  EXPECT_EQ(get(c, B + "?limit=3", t).body["sessions"].size(), 3u);
  EXPECT_EQ(get(c, B + "?limit=abc", t).status, 400);
}

// auto_answer defaults to true, so "auto" answers every interviewer line the service takes for a
// question.
TEST_F(Sessions, AutoAnswerOnAnswersQuestionsFromTheCv) {
  auto s = create({{"title", "t"}, {"cv_id", cv_id}, {"company", "Acme"}, {"role", "Platform Engineer"}});
  std::string id = s["id"];
  auto c = service->client();

  auto q = post(c, B + "/" + id + "/transcript",
                {{"speaker", "interviewer"}, {"text", "tell me about your experience with kubernetes"}, {"answer", "auto"}},
                token);
  ASSERT_EQ(q.status, 201) << q.raw;
  EXPECT_EQ(q.body["transcript"]["is_question"], true);
  EXPECT_EQ(q.body["transcript"]["speaker"], "interviewer");
  ASSERT_TRUE(q.body["answer"].is_object()) << q.raw;
  std::string answer = q.body["answer"]["answer"];
  EXPECT_EQ(q.body["answer"]["question"], "tell me about your experience with kubernetes");
  // The answer must draw on the matching CV line and leave out the unrelated mentoring line.
  EXPECT_NE(answer.find("migration of 40 services to Kubernetes"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("Mentored"), std::string::npos) << answer;

  // Statements and the user's own lines are stored without an answer.
  auto statement = post(c, B + "/" + id + "/transcript",
                        {{"speaker", "interviewer"}, {"text", "Thanks, that sounds great."}, {"answer", "auto"}}, token);
  EXPECT_EQ(statement.body["transcript"]["is_question"], false);
  EXPECT_FALSE(statement.body.contains("answer"));
  // Even a question is not answered when the user says it: "auto" answers only the interviewer.
  auto mine = post(c, B + "/" + id + "/transcript",
                   {{"speaker", "user"}, {"text", "What does the team look like?"}, {"answer", "auto"}}, token);
  EXPECT_FALSE(mine.body.contains("answer"));

  // "now" answers whatever the line is.
  auto now = post(c, B + "/" + id + "/transcript",
                  {{"speaker", "interviewer"}, {"text", "Mentoring people"}, {"answer", "now"}}, token);
  ASSERT_TRUE(now.body["answer"].is_object());
  EXPECT_NE(now.body["answer"]["answer"].get<std::string>().find("five junior engineers"), std::string::npos);

  // Reading the session gives its transcript oldest first (four lines, including both unanswered
  // ones) and its answers newest first (two).
  auto read = get(c, B + "/" + id, token);
  ASSERT_EQ(read.status, 200);
  EXPECT_EQ(read.body["transcripts"].size(), 4u);
  EXPECT_EQ(read.body["transcripts"][0]["message"], "tell me about your experience with kubernetes");
  EXPECT_EQ(read.body["answers"].size(), 2u);
  EXPECT_EQ(read.body["answers"][0]["question"], "Mentoring people");  // newest first
  EXPECT_EQ(read.body["session"]["id"], id);
}

// With auto_answer off, "auto" stores the question but writes no answer. The /answer route then
// answers one stored line, picked by its id.
TEST_F(Sessions, AutoAnswerOffStoresQuestionsOnlyAndAnswerByLineWorks) {
  auto s = create({{"title", "t"}, {"cv_id", cv_id}, {"auto_answer", false}});
  std::string id = s["id"];
  auto c = service->client();
  auto q = post(c, B + "/" + id + "/transcript",
                {{"speaker", "interviewer"}, {"text", "How did you build the payments API"}, {"answer", "auto"}}, token);
  EXPECT_EQ(q.body["transcript"]["is_question"], true);
  EXPECT_FALSE(q.body.contains("answer"));

  auto a = post(c, B + "/" + id + "/answer", {{"transcript_id", q.body["transcript"]["id"]}}, token);
  ASSERT_EQ(a.status, 201) << a.raw;
  EXPECT_EQ(a.body["answer"]["question"], "How did you build the payments API");
  EXPECT_NE(a.body["answer"]["answer"].get<std::string>().find("2000 requests per second"), std::string::npos);

  // An unknown transcript id gives 404; a body without transcript_id gives 400.
  EXPECT_EQ(post(c, B + "/" + id + "/answer", {{"transcript_id", "nope"}}, token).status, 404);
  EXPECT_EQ(post(c, B + "/" + id + "/answer", json::object(), token).status, 400);

  // The switch turns auto-answer on.
  auto p = patch(c, B + "/" + id, {{"auto_answer", true}}, token);
  ASSERT_EQ(p.status, 200);
  EXPECT_EQ(p.body["session"]["auto_answer"], true);
  EXPECT_EQ(patch(c, B + "/" + id, {{"auto_answer", "on"}}, token).status, 400);
  auto q2 = post(c, B + "/" + id + "/transcript",
                 {{"speaker", "interviewer"}, {"text", "What did you do on Kubernetes?"}, {"answer", "auto"}}, token);
  EXPECT_TRUE(q2.body["answer"].is_object());
}

// Each case breaks one rule: a speaker other than interviewer or user, text that is only
// whitespace, an answer mode other than auto or now, and text of 10001 characters.
TEST_F(Sessions, TranscriptRefusesBadLines) {
  std::string id = create({{"title", "t"}})["id"];
  auto c = service->client();
  struct Case {
    json body;
    int status;
  } cases[] = {
      {{{"speaker", "narrator"}, {"text", "hi"}, {"answer", "auto"}}, 400},
      {{{"speaker", "user"}, {"text", "   "}, {"answer", "auto"}}, 400},
      {{{"speaker", "user"}, {"text", "hi"}, {"answer", "later"}}, 400},
      {{{"speaker", "user"}, {"text", std::string(10001, 'a')}, {"answer", "auto"}}, 400},
  };
  for (const auto &k : cases) {
    auto r = post(c, B + "/" + id + "/transcript", k.body, token);
    // Only the first 80 characters of the body are printed, so the long case does not flood the
    // failure message.
    EXPECT_EQ(r.status, k.status) << k.body.dump().substr(0, 80);
    EXPECT_TRUE(r.body["detail"].is_string());
  }
}

// Extension is refused with 409 while the end is still far off.
TEST_F(Sessions, ExtendOnlyNearTheEndAndCloseWritesTheSummary) {
  std::string id = create({{"title", "Final round"}, {"cv_id", cv_id}})["id"];
  auto c = service->client();
  auto early = post(c, B + "/" + id + "/extend", json::object(), token);
  EXPECT_EQ(early.status, 409);
  EXPECT_TRUE(early.body["detail"].is_string());

  // 55 minutes later: five minutes left, so it may be extended.
  service->sql("UPDATE sessions SET created_ms = created_ms - 55*60000 WHERE id = '" + id + "'");
  EXPECT_EQ(get(c, B + "/" + id, token).body["session"]["can_extend"], true);
  auto ext = post(c, B + "/" + id + "/extend", json::object(), token);
  ASSERT_EQ(ext.status, 200) << ext.raw;
  // One extension adds 60 minutes, giving 120. That leaves 65 minutes, too many for another
  // extension right away.
  EXPECT_EQ(ext.body["session"]["max_minutes"], 120);
  EXPECT_EQ(ext.body["session"]["can_extend"], false);
  EXPECT_EQ(ext.body["session"]["is_open"], true);

  // One question the CV covers and one it does not; the summary must name the uncovered one
  // (Erlang).
  post(c, B + "/" + id + "/transcript",
       {{"speaker", "interviewer"}, {"text", "Tell me about the Kubernetes migration?"}, {"answer", "auto"}}, token);
  post(c, B + "/" + id + "/transcript",
       {{"speaker", "interviewer"}, {"text", "Have you worked with Erlang?"}, {"answer", "auto"}}, token);
  // Closing writes the summary in three headed parts: what was asked, what was answered and what
  // to work on next.
  auto closed = post(c, B + "/" + id + "/close", json::object(), token);
  ASSERT_EQ(closed.status, 200) << closed.raw;
  const auto &s = closed.body["session"];
  EXPECT_FALSE(s["closed_at"].is_null());
  EXPECT_EQ(s["is_open"], false);
  EXPECT_EQ(s["can_extend"], false);
  std::string summary = s["summary"];
  EXPECT_NE(summary.find("What was asked"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Tell me about the Kubernetes migration?"), std::string::npos) << summary;
  EXPECT_NE(summary.find("What was answered"), std::string::npos);
  EXPECT_NE(summary.find("What to work on next"), std::string::npos);
  EXPECT_NE(summary.find("Erlang"), std::string::npos) << "nothing in the CV covers it: " << summary;

  // An ended session takes no more lines or answers, and closing again keeps the first summary.
  auto late = post(c, B + "/" + id + "/transcript", {{"speaker", "user"}, {"text", "one more"}, {"answer", "auto"}}, token);
  EXPECT_EQ(late.status, 409);
  EXPECT_EQ(post(c, B + "/" + id + "/extend", json::object(), token).status, 409);
  auto again = post(c, B + "/" + id + "/close", json::object(), token);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body["session"]["summary"], summary);
}

// 61 minutes back: past the 60-minute limit. The session reads as not open, yet closed_at stays
// null because nobody closed it, and it may still be extended.
TEST_F(Sessions, AnExpiredSessionReadsNotOpenButNotClosedAndCanBeExtended) {
  std::string id = create({{"title", "t"}})["id"];
  service->sql("UPDATE sessions SET created_ms = created_ms - 61*60000 WHERE id = '" + id + "'");
  auto c = service->client();
  auto s = get(c, B + "/" + id, token).body["session"];
  EXPECT_EQ(s["is_open"], false);
  EXPECT_TRUE(s["closed_at"].is_null());
  EXPECT_EQ(s["can_extend"], true);
  // An expired session takes no lines even with "now"; after the extension the same line is stored
  // (201).
  EXPECT_EQ(post(c, B + "/" + id + "/transcript", {{"speaker", "interviewer"}, {"text", "Why?"}, {"answer", "now"}}, token)
                .status,
            409);
  auto ext = post(c, B + "/" + id + "/extend", json::object(), token);
  ASSERT_EQ(ext.status, 200);
  EXPECT_EQ(ext.body["session"]["is_open"], true);
  EXPECT_EQ(post(c, B + "/" + id + "/transcript", {{"speaker", "interviewer"}, {"text", "Why?"}, {"answer", "auto"}}, token)
                .status,
            201);
}

// 300 minutes back, so 300 minutes have passed. The new limit must count from now: 300 + 60 = 360,
// or 361 if a minute turns over during the test.
TEST_F(Sessions, ExtendingALongExpiredSessionLeavesItOpenForTheWholeExtension) {
  // Five hours past a 60-minute limit: an hour added to the old limit would still leave it ended.
  std::string id = create({{"title", "t"}})["id"];
  service->sql("UPDATE sessions SET created_ms = created_ms - 300*60000 WHERE id = '" + id + "'");
  auto c = service->client();
  auto ext = post(c, B + "/" + id + "/extend", json::object(), token);
  ASSERT_EQ(ext.status, 200) << ext.raw;
  const auto &s = ext.body["session"];
  EXPECT_EQ(s["is_open"], true);
  EXPECT_EQ(s["can_extend"], false) << "more than 10 minutes are left";
  EXPECT_GE(s["max_minutes"].get<int>(), 360);
  EXPECT_LE(s["max_minutes"].get<int>(), 361);
  EXPECT_EQ(post(c, B + "/" + id + "/transcript", {{"speaker", "interviewer"}, {"text", "Why?"}, {"answer", "auto"}}, token)
                .status,
            201);
}

// The second session is written to between reads, to show that cursors are scoped to one session.
TEST_F(Sessions, AReadSinceACursorCarriesOnlyWhatWasStoredAfterIt) {
  std::string id = create({{"title", "t"}, {"cv_id", cv_id}, {"auto_answer", true}})["id"];
  std::string other_id = create({{"title", "another"}})["id"];
  auto c = service->client();
  auto say = [&](const std::string &session, const std::string &text) {
    return post(c, B + "/" + session + "/transcript", {{"speaker", "interviewer"}, {"text", text}, {"answer", "auto"}}, token);
  };
  say(id, "How did you build the payments API?");
  auto full = get(c, B + "/" + id, token);
  ASSERT_EQ(full.status, 200);
  EXPECT_EQ(full.body["transcripts"].size(), 1u);
  EXPECT_EQ(full.body["answers"].size(), 1u);
  // The cursor comes with every read; passing it back as "since" returns only rows stored after
  // it.
  std::string cursor = full.body["cursor"];

  // Nothing new: empty lists, the same cursor, the session as always.
  auto idle = get(c, B + "/" + id + "?since=" + cursor, token);
  ASSERT_EQ(idle.status, 200) << idle.raw;
  EXPECT_TRUE(idle.body["transcripts"].empty());
  EXPECT_TRUE(idle.body["answers"].empty());
  EXPECT_EQ(idle.body["cursor"], cursor);
  EXPECT_EQ(idle.body["session"]["id"], id);

  // Lines of another session in between move nothing here; the new line and its answer come alone.
  say(other_id, "Unrelated question?");
  say(id, "What did you do on Kubernetes?");
  auto fresh = get(c, B + "/" + id + "?since=" + cursor, token);
  ASSERT_EQ(fresh.body["transcripts"].size(), 1u);
  EXPECT_EQ(fresh.body["transcripts"][0]["message"], "What did you do on Kubernetes?");
  ASSERT_EQ(fresh.body["answers"].size(), 1u);
  EXPECT_EQ(fresh.body["answers"][0]["question"], "What did you do on Kubernetes?");
  // The cursor moves forward, and reading from the new one finds nothing.
  EXPECT_NE(fresh.body["cursor"], cursor);
  EXPECT_TRUE(get(c, B + "/" + id + "?since=" + fresh.body["cursor"].get<std::string>(), token).body["transcripts"].empty());

  // Each malformed cursor gets 400: not a number, no dot, nothing after the dot, a negative part,
  // three parts, and trailing junk.
  for (const char *bad : {"x", "1", "1.", "-1.2", "1.2.3", "1;drop"})
    EXPECT_EQ(get(c, B + "/" + id + "?since=" + bad, token).status, 400) << bad;
}

// Mallory tries every session route on grace's session. Each must answer 404, not 403, and no
// reply may echo the title "private".
TEST_F(Sessions, AnotherUsersSessionIsNotFoundOnEveryRoute) {
  std::string id = create({{"title", "private"}})["id"];
  auto c = service->client();
  auto line = post(c, B + "/" + id + "/transcript", {{"speaker", "interviewer"}, {"text", "Secret?"}, {"answer", "auto"}}, token);
  std::string line_id = line.body["transcript"]["id"];
  // The requests run in order, including the PATCH, the close and the DELETE. The owner's read at
  // the end shows that none of them took effect.
  std::vector<Reply> replies = {
      get(c, B + "/" + id, other),
      patch(c, B + "/" + id, {{"auto_answer", false}}, other),
      post(c, B + "/" + id + "/transcript", {{"speaker", "user"}, {"text", "hi"}, {"answer", "now"}}, other),
      post(c, B + "/" + id + "/answer", {{"transcript_id", line_id}}, other),
      post(c, B + "/" + id + "/extend", json::object(), other),
      post(c, B + "/" + id + "/close", json::object(), other),
      del(c, B + "/" + id, other),
  };
  for (const auto &r : replies) {
    EXPECT_EQ(r.status, 404) << r.raw;
    EXPECT_EQ(r.raw.find("private"), std::string::npos);
  }
  // The reply is kept in a variable: a range over a member of a temporary would read it after its end.
  auto others = get(c, B, other);
  EXPECT_EQ(others.status, 200);
  // Mallory's list must not contain grace's session.
  for (const auto &s : others.body["sessions"]) EXPECT_NE(s["id"], id);
  // Nothing changed for the owner.
  auto mine = get(c, B + "/" + id, token);
  EXPECT_EQ(mine.body["session"]["auto_answer"], true);
  EXPECT_TRUE(mine.body["session"]["closed_at"].is_null());
  EXPECT_EQ(mine.body["transcripts"].size(), 1u);
}

// In coding mode, "now" on a problem statement must give an approach, a complexity, and a fenced
// Python block with a two_sum function.
TEST_F(Sessions, CodingModeAnswersWithApproachComplexityAndCode) {
  std::string id = create({{"title", "t"}, {"mode", "coding"}})["id"];
  auto c = service->client();
  auto r = post(c, B + "/" + id + "/transcript",
                {{"speaker", "interviewer"},
                 {"text", "Given an array of integers, return the indices of the two numbers that add up to a target"},
                 {"answer", "now"}},
                token);
  std::string answer = r.body["answer"]["answer"];
  EXPECT_NE(answer.find("Approach:"), std::string::npos) << answer;
  EXPECT_NE(answer.find("O(n)"), std::string::npos);
  EXPECT_NE(answer.find("```python\n"), std::string::npos);
  EXPECT_NE(answer.find("def two_sum"), std::string::npos);
}

// A database trigger makes every insert into answers fail, which simulates a write error while the
// line itself can still be stored.
TEST_F(Sessions, AFailedAnswerStillStoresTheLineAndSaysSo) {
  std::string id = create({{"title", "t"}})["id"];
  service->sql("CREATE TRIGGER refuse_answers BEFORE INSERT ON answers BEGIN SELECT RAISE(FAIL, 'disk full'); END");
  auto c = service->client();
  auto r = post(c, B + "/" + id + "/transcript",
                {{"speaker", "interviewer"}, {"text", "Why do you want this job?"}, {"answer", "now"}}, token);
  // The trigger is dropped before any check: the service is shared, and later tests need to store
  // answers.
  service->sql("DROP TRIGGER refuse_answers");
  // The line still counts as stored (201). The reply has no "answer" key and a non-empty "error"
  // that says the answer failed.
  EXPECT_EQ(r.status, 201) << r.raw;
  EXPECT_TRUE(r.body["transcript"].is_object());
  EXPECT_FALSE(r.body.contains("answer"));
  EXPECT_TRUE(r.body["error"].is_string() && !r.body["error"].get<std::string>().empty()) << r.raw;
  auto read = get(c, B + "/" + id, token);
  EXPECT_EQ(read.body["transcripts"].size(), 1u);
  EXPECT_EQ(read.body["answers"].size(), 0u);
}

// A line speech recognition misheard is answered as it was meant, and the answer says so; a line heard
// right carries no such text. The answer's question stays the line itself, so the page pairs them.
TEST_F(Sessions, MisheardQuestionIsAnsweredAsMeant) {
  // The misheard phrase should be read as a question about a notice period.
  std::string id = create({{"title", "t"}, {"cv_id", cv_id}})["id"];
  auto c = service->client();
  auto heard = post(c, B + "/" + id + "/transcript",
                    {{"speaker", "interviewer"}, {"text", "what's your notice pier it"}, {"answer", "auto"}}, token);
  ASSERT_EQ(heard.status, 201) << heard.raw;
  ASSERT_TRUE(heard.body["answer"].is_object()) << heard.raw;
  // "question" stays the exact stored line and "answered_as" holds the reading that was answered.
  // A correctly heard line has no answered_as key.
  EXPECT_EQ(heard.body["answer"]["question"], "what's your notice pier it");
  ASSERT_TRUE(heard.body["answer"].contains("answered_as")) << heard.raw;
  std::string meant = heard.body["answer"]["answered_as"];
  EXPECT_NE(meant.find("notice period"), std::string::npos) << meant;
  EXPECT_NE(heard.body["answer"]["answer"].get<std::string>().find("notice"), std::string::npos) << heard.raw;

  auto clean = post(c, B + "/" + id + "/transcript",
                    {{"speaker", "interviewer"}, {"text", "tell me about your experience with kubernetes"}, {"answer", "auto"}},
                    token);
  ASSERT_TRUE(clean.body["answer"].is_object()) << clean.raw;
  EXPECT_FALSE(clean.body["answer"].contains("answered_as")) << clean.raw;

  auto read = get(c, B + "/" + id, token);
  ASSERT_EQ(read.status, 200);
  ASSERT_EQ(read.body["answers"].size(), 2u);
  // Answers come newest first, so the misheard one, posted first, is at index 1.
  EXPECT_EQ(read.body["answers"][1]["answered_as"], meant);  // oldest last
  EXPECT_FALSE(read.body["answers"][0].contains("answered_as"));
}

// The session is given a line, an answer and a summary before deletion. Deleting a closed session
// works and takes all of these with it.
TEST_F(Sessions, DeleteRemovesTheSessionWithWhatWasSaidAndAnswered) {
  std::string id = create({{"title", "to forget"}})["id"];
  std::string kept = create({{"title", "to keep"}})["id"];
  auto c = service->client();
  post(c, B + "/" + id + "/transcript", {{"speaker", "interviewer"}, {"text", "Why Kubernetes?"}, {"answer", "now"}}, token);
  post(c, B + "/" + id + "/close", json::object(), token);
  auto gone = del(c, B + "/" + id, token);
  ASSERT_EQ(gone.status, 200) << gone.raw;
  // Once deleted, reading it and deleting it again both give 404, and it is gone from the list.
  // The other session is untouched.
  EXPECT_EQ(get(c, B + "/" + id, token).status, 404);
  EXPECT_EQ(del(c, B + "/" + id, token).status, 404);
  auto list = get(c, B, token);
  for (const auto &s : list.body["sessions"]) EXPECT_NE(s["id"], id);
  EXPECT_EQ(get(c, B + "/" + kept, token).status, 200);
  // A delete without a token is refused with 401 and leaves the session in place.
  EXPECT_EQ(del(c, B + "/" + kept, "").status, 401);
}
