// Sign-in endpoints and the token lifecycle, against a real torvel-service.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "service_process.h"

using namespace tvtest;

// One ServiceProcess serves every test in the Auth suite: it is started in SetUpTestSuite and
// deleted in TearDownTestSuite. Users, tokens and failed-sign-in counts therefore carry over from
// one test to the next. A test that needs a clean count, such as the Retry-After test, adds its
// own user.
class Auth : public ::testing::Test {
 protected:
  // Ada is added once for the whole suite. Every Auth test signs in with this password, and
  // CommandLineRefusesDuplicatesAndShortPasswords relies on adding her a second time failing.
  static void SetUpTestSuite() {
    service = new ServiceProcess();
    service->add_user("ada@example.com", "correct horse");
  }
  static void TearDownTestSuite() { delete service; }
  static ServiceProcess *service;
};
ServiceProcess *Auth::service = nullptr;

TEST_F(Auth, LoginGivesTokensAndTheUserReadNeedsThem) {
  auto c = service->client();
  // The e-mail has spaces around it and upper-case letters. The 200 here, and the lower-case
  // e-mail that /me returns below, show that the service trims and lower-cases the e-mail before
  // looking it up.
  auto r = post(c, "/api/v1/auth/login", {{"email", "  Ada@Example.com "}, {"password", "correct horse"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  std::string access = r.body["tokens"]["access_token"], refresh = r.body["tokens"]["refresh_token"];
  // Only a lower bound on the access token's length is checked, not its format.
  EXPECT_GE(access.size(), 40u);
  EXPECT_NE(access, refresh);

  auto me = get(c, "/api/v1/torvel/me", access);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.body["user"]["email"], "ada@example.com");

  // A request with no token and a request with one extra character appended to the token are both
  // refused with 401. The refusal body still carries a string detail.
  EXPECT_EQ(get(c, "/api/v1/torvel/me").status, 401);
  auto bad = get(c, "/api/v1/torvel/me", access + "x");
  EXPECT_EQ(bad.status, 401);
  EXPECT_TRUE(bad.body["detail"].is_string());
  // The refresh token is not an access token.
  EXPECT_EQ(get(c, "/api/v1/torvel/me", refresh).status, 401);
}

// A wrong password and an unknown user both get 401, so the status does not tell them apart. A
// missing field, a non-string e-mail, truncated JSON, a top-level array or an empty body each get
// 400.
TEST_F(Auth, LoginRefusals) {
  auto c = service->client();
  struct Case {
    std::string body;
    int status;
  } cases[] = {
      {R"({"email":"ada@example.com","password":"wrong"})", 401},
      {R"({"email":"nobody@example.com","password":"correct horse"})", 401},
      {R"({"email":"ada@example.com"})", 400},
      {R"({"email":5,"password":"x"})", 400},
      {R"({"email":"ada@example.com","password":)", 400},
      {R"(["ada@example.com"])", 400},
      {"", 400},
  };
  for (const auto &k : cases) {
    // The raw httplib client is used instead of the post helper so that the invalid JSON bodies go
    // out byte for byte.
    auto res = c.Post("/api/v1/auth/login", k.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, k.status) << k.body;
    // Parsing with exceptions off yields a discarded value rather than throwing. A non-JSON reply
    // then fails the EXPECT below instead of aborting the loop.
    auto body = json::parse(res->body, nullptr, false);
    EXPECT_TRUE(body.is_object() && body["detail"].is_string()) << k.body << " -> " << res->body;
  }
}

// This builds the chain refresh, refresh2, refresh3, each token traded for the next. Then the
// first token is replayed after it has already been used.
TEST_F(Auth, RefreshRotatesAndTheOldRefreshTokenStopsWorking) {
  auto c = service->client();
  auto [access, refresh] = sign_in(c, "ada@example.com", "correct horse");
  auto r = post(c, "/api/v1/auth/refresh", {{"refresh_token", refresh}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // Refresh returns access_token and refresh_token at the top level of the body, while login nests
  // them under "tokens".
  std::string access2 = r.body["access_token"], refresh2 = r.body["refresh_token"];
  EXPECT_NE(refresh2, refresh);
  EXPECT_NE(access2, access);
  EXPECT_EQ(get(c, "/api/v1/torvel/me", access2).status, 200);

  auto r2 = post(c, "/api/v1/auth/refresh", {{"refresh_token", refresh2}});
  ASSERT_EQ(r2.status, 200);
  std::string access3 = r2.body["access_token"], refresh3 = r2.body["refresh_token"];
  // An unknown refresh token gets 401, while a body without refresh_token gets 400.
  EXPECT_EQ(post(c, "/api/v1/auth/refresh", {{"refresh_token", "made-up"}}).status, 401);
  EXPECT_EQ(post(c, "/api/v1/auth/refresh", json::object()).status, 400);

  // Another sign-in of the same user, which the reuse below must leave alone.
  auto [other_access, other_refresh] = sign_in(c, "ada@example.com", "correct horse");
  // The first refresh token comes back after it was traded in: somebody holds a copy. The whole
  // sign-in ends, the descendants of the token included.
  auto again = post(c, "/api/v1/auth/refresh", {{"refresh_token", refresh}});
  EXPECT_EQ(again.status, 401);
  EXPECT_TRUE(again.body["detail"].is_string());
  // refresh3 was never used, yet it is refused too. Replaying an old token revokes every later
  // token of that sign-in, not only the replayed one.
  EXPECT_EQ(post(c, "/api/v1/auth/refresh", {{"refresh_token", refresh3}}).status, 401);
  // Every access token issued along the chain stops working as well, access3 included, even though
  // it has not expired.
  for (const auto &token : {access, access2, access3}) EXPECT_EQ(get(c, "/api/v1/torvel/me", token).status, 401);
  // The second sign-in of the same user still works, so revocation covers one sign-in and not the
  // whole user.
  EXPECT_EQ(get(c, "/api/v1/torvel/me", other_access).status, 200);
  EXPECT_EQ(post(c, "/api/v1/auth/refresh", {{"refresh_token", other_refresh}}).status, 200);
}

// Eve is added inside this test so that her failure count starts at zero. After five wrong
// passwords, even the right one is held back on both the API and the website form.
TEST_F(Auth, RepeatedWrongPasswordsWaitWithRetryAfterOnTheApiAndTheWebsite) {
  service->add_user("eve@example.com", "right password");
  auto c = service->client();
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(post(c, "/api/v1/auth/login", {{"email", "eve@example.com"}, {"password", "guess " + std::to_string(i)}}).status,
              401);
  // Now even the right password waits, on both ways in.
  auto res = c.Post("/api/v1/auth/login", json{{"email", "EVE@example.com"}, {"password", "right password"}}.dump(),
                    "application/json");
  ASSERT_TRUE(res);
  // The e-mail here is upper case, so the lock must follow the normalised address. Retry-After
  // must be between 1 and 30 seconds.
  EXPECT_EQ(res->status, 429);
  // atoi returns 0 when the header is missing, which then fails the check against 1.
  int retry = std::atoi(res->get_header_value("Retry-After").c_str());
  EXPECT_GE(retry, 1);
  EXPECT_LE(retry, 30);
  EXPECT_NE(json::parse(res->body)["detail"].get<std::string>().find("Too many sign-in attempts"), std::string::npos);
  // The connect page sets a CSRF cookie. Its value is the text between the first '=' and the first
  // ';', so "tv_csrf=abc; Path=/" gives "abc".
  auto form = c.Get("/torvel/connect");
  std::string cookie = form->get_header_value("Set-Cookie");
  std::string csrf = cookie.substr(cookie.find('=') + 1, cookie.find(';') - cookie.find('=') - 1);
  // The same token goes out as the tv_csrf cookie and as the csrf form field. The e-mail's @ is
  // percent-encoded, and the space in the password is sent as '+'.
  auto site = c.Post("/torvel/connect", {{"Cookie", "tv_csrf=" + csrf}},
                     "csrf=" + csrf + "&email=eve%40example.com&password=right+password&action=signin",
                     "application/x-www-form-urlencoded");
  // The lock earned through the API applies to the website form too.
  EXPECT_EQ(site->status, 429);
  EXPECT_TRUE(site->has_header("Retry-After"));
  // Other accounts from the same address are not held up.
  EXPECT_EQ(post(c, "/api/v1/auth/login", {{"email", "ada@example.com"}, {"password", "correct horse"}}).status, 200);
}

TEST_F(Auth, LogoutRevokesTheRefreshTokenAndTheAccessToken) {
  auto c = service->client();
  auto [access, refresh] = sign_in(c, "ada@example.com", "correct horse");
  auto [other_access, other_refresh] = sign_in(c, "ada@example.com", "correct horse");
  // The fourth argument of post is the bearer token. Logout receives the refresh token in the body
  // and the access token in the header, and the test expects both to be revoked.
  auto r = post(c, "/api/v1/auth/logout", {{"refresh_token", refresh}}, access);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(post(c, "/api/v1/auth/refresh", {{"refresh_token", refresh}}).status, 401);
  EXPECT_EQ(get(c, "/api/v1/torvel/me", access).status, 401);
  // Another sign-in of the same user is untouched.
  EXPECT_EQ(get(c, "/api/v1/torvel/me", other_access).status, 200);
  EXPECT_EQ(post(c, "/api/v1/auth/refresh", {{"refresh_token", other_refresh}}).status, 200);
}

TEST_F(Auth, CodeExchangeIsSingleUseAndExpires) {
  auto c = service->client();
  // A code as the connect page hands it out, minted through the website form.
  auto [access, refresh] = sign_in(c, "ada@example.com", "correct horse");
  (void)refresh;
  // A code is minted by signing in through the website form, just as the connect page hands it
  // out.
  auto page = c.Get("/torvel/connect");
  ASSERT_TRUE(page);
  std::string cookie = page->get_header_value("Set-Cookie");
  std::string csrf = cookie.substr(cookie.find('=') + 1, 43);
  httplib::Headers h{{"Cookie", "tv_csrf=" + csrf}};
  auto posted = c.Post("/torvel/connect", h,
                       "csrf=" + csrf + "&email=ada%40example.com&password=correct+horse&action=signin",
                       "application/x-www-form-urlencoded");
  ASSERT_TRUE(posted);
  ASSERT_EQ(posted->status, 200) << posted->body;
  // The code is the text between the marker id="code"> (10 characters long) and the next '<'. For
  // example, <p id="code">XYZ</p> gives XYZ.
  auto start = posted->body.find("id=\"code\">") + 10;
  std::string code = posted->body.substr(start, posted->body.find('<', start) - start);
  ASSERT_EQ(code.size(), 43u);

  // The code is sent with leading spaces and a trailing newline, so a 200 means the exchange trims
  // it.
  auto r = post(c, "/api/v1/torvel/sso/exchange", {{"code", "  " + code + "\n"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(get(c, "/api/v1/torvel/me", r.body["tokens"]["access_token"].get<std::string>()).status, 200);
  // Using the same code a second time gets 400, not 401, with a string detail. An empty code also
  // gets 400.
  auto second = post(c, "/api/v1/torvel/sso/exchange", {{"code", code}});
  EXPECT_EQ(second.status, 400);
  EXPECT_TRUE(second.body["detail"].is_string());
  EXPECT_EQ(post(c, "/api/v1/torvel/sso/exchange", {{"code", ""}}).status, 400);

  // An expired code is refused.
  auto again = c.Post("/torvel/connect", h,
                      "csrf=" + csrf + "&email=ada%40example.com&password=correct+horse&action=signin",
                      "application/x-www-form-urlencoded");
  // A second code is minted with the same cookie and CSRF token.
  auto s2 = again->body.find("id=\"code\">") + 10;
  std::string code2 = again->body.substr(s2, again->body.find('<', s2) - s2);
  // Instead of waiting, the database itself is changed: every unrevoked code has its expiry moved
  // back by 3600000 ms, one hour.
  service->sql("UPDATE tokens SET expires_ms = expires_ms - 3600000 WHERE kind = 'code' AND revoked_ms IS NULL");
  EXPECT_EQ(post(c, "/api/v1/torvel/sso/exchange", {{"code", code2}}).status, 400);
}

// The third argument of cli is what the command reads on stdin, here the password. A duplicate
// e-mail, a short password and an address without '@' each make it exit with a nonzero status.
TEST_F(Auth, CommandLineRefusesDuplicatesAndShortPasswords) {
  std::string out;
  EXPECT_NE(service->cli({"user", "add", "ada@example.com"}, "another password\n", &out), 0);
  EXPECT_NE(out.find("already exists"), std::string::npos) << out;
  EXPECT_NE(service->cli({"user", "add", "bob@example.com"}, "short\n", &out), 0);
  EXPECT_NE(service->cli({"user", "add", "not-an-email"}, "long enough pw\n", &out), 0);
  auto c = service->client();
  // Bob cannot sign in, which shows that the refused add left no account behind.
  EXPECT_EQ(post(c, "/api/v1/auth/login", {{"email", "bob@example.com"}, {"password", "short"}}).status, 401);
  // Passwords are stored only as hashes.
  std::string stored;
  // The service's SQLite file is opened directly. The return codes are not checked, so if any step
  // fails, stored stays empty and the starts_with check below fails.
  sqlite3 *db = nullptr;
  sqlite3_open((service->data_dir() / "torvel.db").c_str(), &db);
  sqlite3_stmt *st = nullptr;
  sqlite3_prepare_v2(db, "SELECT password_hash FROM users WHERE email = 'ada@example.com'", -1, &st, nullptr);
  if (sqlite3_step(st) == SQLITE_ROW) stored = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  // The stored value must be an Argon2id hash string and must not contain the password itself.
  EXPECT_TRUE(stored.starts_with("$argon2id$")) << stored;
  EXPECT_EQ(stored.find("correct horse"), std::string::npos);
}

// This test starts its own service with an access lifetime of 3. The 3300 ms sleep below goes past
// a 3-second lifetime with 300 ms to spare, while the refresh token stays valid.
TEST(AuthExpiry, ExpiredAccessTokenGets401AndRefreshRecovers) {
  ServiceProcess service({.args = {"--access-ttl", "3"}});
  service.add_user("eve@example.com", "password123");
  auto c = service.client();
  auto [access, refresh] = sign_in(c, "eve@example.com", "password123");
  EXPECT_EQ(get(c, "/api/v1/torvel/me", access).status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(3300));
  auto expired = get(c, "/api/v1/torvel/me", access);
  EXPECT_EQ(expired.status, 401);
  // A second protected endpoint refuses the expired token too.
  EXPECT_EQ(get(c, "/api/v1/torvel/console/sessions", access).status, 401);
  auto r = post(c, "/api/v1/auth/refresh", {{"refresh_token", refresh}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(get(c, "/api/v1/torvel/me", r.body["access_token"].get<std::string>()).status, 200);
}

// Deleting an account takes everything kept for it and nothing of anybody else's, and only with the
// account's password: a bearer token alone is not enough.
TEST(AccountDeletion, NeedsThePasswordAndTakesEverythingOfThatAccountOnly) {
  // This test uses a service of its own, so the reports directory holds only the two screenshots
  // made here.
  ServiceProcess service;
  namespace fs = std::filesystem;
  const std::string S = "/api/v1/torvel/console/sessions";
  const std::string D = "/api/v1/torvel/console/documents";
  auto c = service.client();
  // Two accounts holding the same kinds of things.
  struct Holder {
    std::string email, password, token, session;
  } leaving{"leaving@example.com", "password-leaving"}, staying{"staying@example.com", "password-staying"};
  // Each account gets a CV, a session with one transcript line, one uploaded document and a bug
  // report with a screenshot. Each screenshot becomes one file under data_dir()/reports.
  for (Holder *h : {&leaving, &staying}) {
    service.add_user(h->email, h->password);
    service.add_cv(h->email, "Nurse at St Mary's for six years.", "My CV", true);
    h->token = sign_in(c, h->email, h->password).first;
    auto session = post(c, S, {{"title", "Ward interview"}, {"client", "web"}}, h->token);
    ASSERT_EQ(session.status, 201) << session.raw;
    h->session = session.body["session"]["id"];
    ASSERT_EQ(post(c, S + "/" + h->session + "/transcript",
                   {{"text", "Why do you want to work here?"}, {"speaker", "interviewer"}}, h->token)
                  .status,
              201);
    ASSERT_EQ(post_form(c, D, {{"file", "Ward handbook.", "handbook.txt", "text/plain"}}, h->token).status, 201);
    ASSERT_EQ(post_form(c, "/api/v1/torvel/bug-report",
                        {{"description", "Broken", "", ""}, {"screenshot", "\x89PNG\r\n\x1A\nrest", "s.png", "image/png"}},
                        h->token)
                  .status,
              201);
  }
  // Counts the entries in the reports directory: two after setup, one per account.
  auto pictures = [&] {
    int n = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(service.data_dir() / "reports")) ++n;
    return n;
  };
  ASSERT_EQ(pictures(), 2);

  // The password is checked against the account behind the token. Staying's token with leaving's
  // correct password gets 403, the same as a wrong password.
  struct Refusal {
    const char *why;
    std::string token;
    json body;
    int status;
  } refusals[] = {
      {"no token", "", {{"password", leaving.password}}, 401},
      {"no password", leaving.token, json::object(), 400},
      {"empty password", leaving.token, {{"password", ""}}, 400},
      {"wrong password", leaving.token, {{"password", "password-staying"}}, 403},
      {"another account's token and password", staying.token, {{"password", leaving.password}}, 403},
  };
  for (const auto &r : refusals) {
    auto reply = request(c, "DELETE", "/api/v1/torvel/me", r.token, &r.body);
    EXPECT_EQ(reply.status, r.status) << r.why << ": " << reply.raw;
    EXPECT_TRUE(reply.body["detail"].is_string()) << r.why;
  }
  // Refused tries delete nothing, and the sign-in still works.
  EXPECT_EQ(get(c, S + "/" + leaving.session, leaving.token).status, 200);
  // None of the refused attempts removed a screenshot.
  EXPECT_EQ(pictures(), 2);

  const json right{{"password", leaving.password}};
  // request sends a DELETE with a JSON body. Only the token together with that account's own
  // password deletes the account.
  auto done = request(c, "DELETE", "/api/v1/torvel/me", leaving.token, &right);
  ASSERT_EQ(done.status, 200) << done.raw;
  EXPECT_TRUE(done.body["message"].is_string());

  EXPECT_EQ(get(c, "/api/v1/torvel/me", leaving.token).status, 401);
  EXPECT_EQ(post(c, "/api/v1/auth/login", {{"email", leaving.email}, {"password", leaving.password}}).status, 401);
  // Only the staying account's screenshot is left.
  EXPECT_EQ(pictures(), 1);
  // The same e-mail can make a new account, which starts with nothing of the old one's.
  service.add_user(leaving.email, "password-again");
  // The new account has the old e-mail but none of the old data. The old session id gives 404, so
  // the data belonged to the deleted account and not to the address.
  auto fresh = sign_in(c, leaving.email, "password-again").first;
  EXPECT_EQ(get(c, S, fresh).body["sessions"].size(), 0u);
  EXPECT_EQ(get(c, D, fresh).body["documents"].size(), 0u);
  EXPECT_EQ(get(c, "/api/v1/cvs?page=1&page_size=50", fresh).body["items"].size(), 0u);
  EXPECT_EQ(get(c, S + "/" + leaving.session, fresh).status, 404);

  // The other account keeps all of its own.
  EXPECT_EQ(get(c, S + "/" + staying.session, staying.token).body["transcripts"].size(), 1u);
  // The staying account still has its transcript line, its document and its CV.
  EXPECT_EQ(get(c, D, staying.token).body["documents"].size(), 1u);
  EXPECT_EQ(get(c, "/api/v1/cvs?page=1&page_size=50", staying.token).body["items"].size(), 1u);

  // A second delete with a token of the gone account is simply unauthorised.
  EXPECT_EQ(request(c, "DELETE", "/api/v1/torvel/me", leaving.token, &right).status, 401);
}
