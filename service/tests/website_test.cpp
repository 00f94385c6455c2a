// The connect page, CORS and the page build, against a real torvel-service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "crypto.h"
#include "service_process.h"
#include "text_util.h"

using namespace tvtest;

namespace {
std::string query_value(const std::string &url, const std::string &key) {
  auto q = url.find('?');
  if (q == std::string::npos) return {};
  std::string rest = url.substr(q + 1);
  std::size_t pos = 0;
  // Using `<=` lets an empty part after a trailing '&' still be examined. The loop ends through
  // the break once no further '&' is found.
  while (pos <= rest.size()) {
    auto amp = rest.find('&', pos);
    std::string part = rest.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    // Matching `key` plus "=" means "code" does not match a part such as "codex=1". The true flag
    // makes decode_url turn '+' into a space as well as decoding %XX escapes.
    if (part.starts_with(key + "=")) return httplib::detail::decode_url(part.substr(key.size() + 1), true);
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return {};
}

// Imitates one browser session: it keeps the tv_csrf and tv_site cookie values from responses,
// sends them back on every request, and adds the CSRF token to form posts the way the served form
// would.
struct Browser {
  httplib::Client c;
  // Both are empty until a response sets them. cookies() sends tv_csrf even when it is empty, and
  // adds tv_site only once it is set.
  std::string csrf, site;

  explicit Browser(const ServiceProcess &s) : c(s.client()) {}

  std::string cookies() const {
    std::string out = "tv_csrf=" + csrf;
    if (!site.empty()) out += "; tv_site=" + site;
    return out;
  }
  // Reads each Set-Cookie header as the text between its first '=' and its first ';'. For example,
  // "tv_site=abc; HttpOnly" gives "abc". Without a ';' the npos length takes the rest of the
  // header. Other cookie names are ignored, and a later header overwrites an earlier one.
  void take_cookies(const httplib::Response &res) {
    for (auto [it, end] = res.headers.equal_range("Set-Cookie"); it != end; ++it) {
      const std::string &v = it->second;
      std::string value = v.substr(v.find('=') + 1, v.find(';') - v.find('=') - 1);
      if (v.starts_with("tv_csrf=")) csrf = value;
      if (v.starts_with("tv_site=")) site = value;
    }
  }
  // The jar is updated only when the request got a response, so a failed connection keeps the old
  // cookies.
  httplib::Result open(const std::string &path) {
    auto res = c.Get(path, {{"Cookie", cookies()}});
    if (res) take_cookies(*res);
    return res;
  }
  // Always prefixes the jar's CSRF token, so a test opens the connect page first to receive one.
  // `fields` must already be URL-encoded.
  httplib::Result submit(const std::string &fields) {
    auto res = c.Post("/torvel/connect", {{"Cookie", cookies()}}, "csrf=" + csrf + "&" + fields,
                      "application/x-www-form-urlencoded");
    if (res) take_cookies(*res);
    return res;
  }
};
}  // namespace

// All Website tests share one service process, started once per suite with sam's account. Its
// state persists between tests, so each test that needs its own account adds a user with a
// distinct e-mail.
class Website : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = new ServiceProcess();
    service->add_user("sam@example.com", "password-sam");
  }
  static void TearDownTestSuite() { delete service; }
  // A raw pointer, created in SetUpTestSuite and deleted in TearDownTestSuite, so the process
  // lives for exactly the suite.
  static ServiceProcess *service;
};
ServiceProcess *Website::service = nullptr;

TEST_F(Website, ReturnAddressesOutsideTheClientsAreRefusedNeverFollowed) {
  std::string p = std::to_string(service->port());
  // Covers another host, a dot-segment path, a wrong path, a lookalike host under the client
  // scheme, a different port, the dev server's port without --dev, and a script URL.
  const char *refused[] = {"https://evil.example/auth/callback",
                           "http://localhost:3000/auth/callback/../steal",
                           "http://localhost:3000/other",
                           "torvel://localhost.evil/auth/callback",
                           "http://localhost:3001/auth/callback",
                           "http://localhost:3000/auth/callback",  // the page's dev server, without --dev
                           "javascript:alert(1)"};
  for (const char *address : refused) {
    // A fresh Browser for each address keeps cookies from one case out of the next.
    Browser b(*service);
    auto page = b.open("/torvel/connect?redirect_uri=" + tv::url_encode(address));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 400) << address;
    EXPECT_FALSE(page->has_header("Location")) << address;
    EXPECT_EQ(page->body.find("<form"), std::string::npos) << address;
    // Even a signed-in POST is refused.
    auto posted = b.submit("email=sam%40example.com&password=password-sam&action=signin&redirect_uri=" +
                           tv::url_encode(address));
    EXPECT_EQ(posted->status, 400) << address;
    EXPECT_FALSE(posted->has_header("Location"));
    // Cancel must not redirect to a refused address either. Only the absence of Location is
    // checked, not the status.
    auto cancel = b.open("/torvel/connect/cancel?redirect_uri=" + tv::url_encode(address));
    EXPECT_FALSE(cancel->has_header("Location"));
  }
}

// The allowed callbacks are the custom scheme and the service's own port under both localhost and
// 127.0.0.1.
TEST_F(Website, SignInSendsACodeBackToEachClientCallback) {
  std::string p = std::to_string(service->port());
  const std::string allowed[] = {"torvel://localhost/auth/callback", "http://localhost:" + p + "/auth/callback",
                                 "http://127.0.0.1:" + p + "/auth/callback"};
  for (const auto &address : allowed) {
    Browser b(*service);
    std::string q = "redirect_uri=" + tv::url_encode(address);
    auto form = b.open("/torvel/connect?" + q);
    ASSERT_EQ(form->status, 200) << address;
    EXPECT_NE(form->body.find("<form"), std::string::npos);
    // The return address travels both in the page's query and as a form field of the POST.
    auto done = b.submit("email=sam%40example.com&password=password-sam&action=signin&" + q);
    ASSERT_EQ(done->status, 303) << address << done->body;
    std::string location = done->get_header_value("Location");
    EXPECT_TRUE(location.starts_with(address + "?code=")) << location;
    std::string code = query_value(location, "code");
    auto site_cookie = done->get_header_value("Set-Cookie", 0);
    // The code from the redirect must be accepted by the API's exchange endpoint.
    auto r = post(b.c, "/api/v1/torvel/sso/exchange", {{"code", code}});
    EXPECT_EQ(r.status, 200) << r.raw;

    // Signed in on the website, the next visit goes straight back with a fresh code.
    auto again = b.open("/torvel/connect?" + q);
    ASSERT_EQ(again->status, 303);
    std::string code2 = query_value(again->get_header_value("Location"), "code");
    EXPECT_NE(code2, code);
    EXPECT_EQ(post(b.c, "/api/v1/torvel/sso/exchange", {{"code", code2}}).status, 200);
  }
}

// Without a redirect_uri, a successful sign-in answers 200 and shows the code on the page instead
// of redirecting.
TEST_F(Website, TheSignInCookieIsHttpOnlyAndTheFormNeedsItsToken) {
  Browser b(*service);
  b.open("/torvel/connect");
  auto done = b.submit("email=sam%40example.com&password=password-sam&action=signin");
  ASSERT_EQ(done->status, 200);
  bool found = false;
  for (auto [it, end] = done->headers.equal_range("Set-Cookie"); it != end; ++it)
    if (it->second.starts_with("tv_site=")) {
      found = true;
      EXPECT_NE(it->second.find("HttpOnly"), std::string::npos);
      EXPECT_NE(it->second.find("SameSite=Lax"), std::string::npos);
    }
  EXPECT_TRUE(found);
  EXPECT_NE(done->body.find("id=\"code\""), std::string::npos);  // no return address: the code is shown

  // This client never opened the form and uses c.Post directly, so it sends neither the tv_csrf
  // cookie nor a csrf field. The service must answer 403 and set no tv_site cookie.
  Browser forged(*service);
  auto res = forged.c.Post("/torvel/connect", "email=sam%40example.com&password=password-sam&action=signin",
                           "application/x-www-form-urlencoded");
  EXPECT_EQ(res->status, 403);
  // get_header_value reads only the first Set-Cookie header, and gives an empty string when there
  // is none, which also passes.
  EXPECT_EQ(res->get_header_value("Set-Cookie").find("tv_site="), std::string::npos);
}

// Expected statuses: a wrong password or an unknown e-mail gives 401, an e-mail that is already
// taken gives 409, a short password or a malformed e-mail gives 400, and a valid sign-up gives
// 303.
TEST_F(Website, WrongPasswordStaysOnTheFormAndANewUserCanSignUp) {
  Browser b(*service);
  std::string q = "redirect_uri=" + tv::url_encode("torvel://localhost/auth/callback");
  b.open("/torvel/connect?" + q);
  auto wrong = b.submit("email=sam%40example.com&password=nope&action=signin&" + q);
  EXPECT_EQ(wrong->status, 401);
  EXPECT_NE(wrong->body.find("Incorrect password for this e-mail."), std::string::npos);
  EXPECT_FALSE(wrong->has_header("Location"));
  // An e-mail without an account is told so, and offered the account: Create account says as much anyway.
  auto unknown = b.submit("email=nobody%40example.com&password=whatever-1&action=signin&" + q);
  EXPECT_EQ(unknown->status, 401);
  EXPECT_NE(unknown->body.find("No account with this e-mail \u2014 create one?"), std::string::npos);
  // The form is shown again with the typed e-mail kept in its field.
  EXPECT_NE(unknown->body.find("value=\"nobody@example.com\""), std::string::npos);

  auto taken = b.submit("email=sam%40example.com&password=password-sam&action=signup&" + q);
  EXPECT_EQ(taken->status, 409);
  auto short_pw = b.submit("email=new%40example.com&password=short&action=signup&" + q);
  EXPECT_EQ(short_pw->status, 400);
  auto bad_mail = b.submit("email=new&password=long-enough&action=signup&" + q);
  EXPECT_EQ(bad_mail->status, 400);

  // The mixed-case e-mail comes back lower-cased from /me, and the JSON login with the lower-case
  // form succeeds, so the account is stored case-folded.
  auto created = b.submit("email=New%40Example.com&password=long-enough&action=signup&" + q);
  ASSERT_EQ(created->status, 303) << created->body;
  auto tokens = post(b.c, "/api/v1/torvel/sso/exchange",
                     {{"code", query_value(created->get_header_value("Location"), "code")}});
  ASSERT_EQ(tokens.status, 200);
  auto me = get(b.c, "/api/v1/torvel/me", tokens.body["tokens"]["access_token"].get<std::string>());
  EXPECT_EQ(me.body["user"]["email"], "new@example.com");
  // A separate client with no cookies, so the login goes through the API alone.
  auto c = service->client();
  EXPECT_EQ(post(c, "/api/v1/auth/login", {{"email", "new@example.com"}, {"password", "long-enough"}}).status, 200);
}

// Cancelling redirects to the callback with error=access_denied and a non-empty message, and with
// no code.
TEST_F(Website, CancelReturnsWithErrorAndMessage) {
  Browser b(*service);
  auto res = b.open("/torvel/connect/cancel?redirect_uri=" + tv::url_encode("torvel://localhost/auth/callback"));
  ASSERT_EQ(res->status, 303);
  std::string location = res->get_header_value("Location");
  EXPECT_TRUE(location.starts_with("torvel://localhost/auth/callback?error=")) << location;
  EXPECT_EQ(query_value(location, "error"), "access_denied");
  EXPECT_FALSE(query_value(location, "message").empty());
  // query_value gives "" for a missing key, so this holds whenever no non-empty code is present.
  EXPECT_EQ(query_value(location, "code"), "");
}

// For each client origin, the preflight must answer 204, echo the origin, and allow the
// Authorization header and PATCH. Even a 401 must carry Access-Control-Allow-Origin, since a
// browser hides a cross-origin response that lacks it.
TEST_F(Website, ProductPageAndCorsForTheClientOrigins) {
  auto c = service->client();
  auto product = c.Get("/torvel");
  ASSERT_EQ(product->status, 200);
  EXPECT_NE(product->body.find("Torvel"), std::string::npos);

  std::string p = std::to_string(service->port());
  // The http origins use the service's own port, matching the allowed callback addresses.
  for (std::string origin : std::vector<std::string>{"torvel://localhost", "http://localhost:" + p, "http://127.0.0.1:" + p}) {
    auto pre = c.Options("/api/v1/torvel/console/sessions",
                         {{"Origin", origin}, {"Access-Control-Request-Method", "POST"},
                          {"Access-Control-Request-Headers", "authorization, content-type"}});
    ASSERT_TRUE(pre);
    EXPECT_EQ(pre->status, 204) << origin;
    EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Origin"), origin);
    EXPECT_NE(pre->get_header_value("Access-Control-Allow-Headers").find("Authorization"), std::string::npos);
    EXPECT_NE(pre->get_header_value("Access-Control-Allow-Methods").find("PATCH"), std::string::npos);
    auto unauth = c.Get("/api/v1/torvel/me", {{"Origin", origin}});
    EXPECT_EQ(unauth->status, 401);
    EXPECT_EQ(unauth->get_header_value("Access-Control-Allow-Origin"), origin);
  }
  // The page's development server only with --dev (below).
  EXPECT_FALSE(c.Get("/api/v1/torvel/me", {{"Origin", "http://localhost:3000"}})->has_header("Access-Control-Allow-Origin"));
  // An unlisted origin gets no Access-Control-Allow-Origin on either the preflight or a plain GET.
  auto evil = c.Options("/api/v1/torvel/me", {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "GET"}});
  EXPECT_FALSE(evil->has_header("Access-Control-Allow-Origin"));
  EXPECT_FALSE(c.Get("/api/v1/torvel/me", {{"Origin", "https://evil.example"}})->has_header("Access-Control-Allow-Origin"));
}

// Unknown non-API routes fall back to the page's index, the one with the root div. A missing file
// under /assets still gives 404, and API paths give a JSON 404 whose detail is a string.
TEST_F(Website, ThePageBuildIsServedWithRouteFallbackButApiPathsNeverFallBack) {
  auto c = service->client();
  auto index = c.Get("/");
  ASSERT_EQ(index->status, 200);
  EXPECT_NE(index->body.find("<div id=root>"), std::string::npos);
  EXPECT_NE(index->get_header_value("Content-Type").find("text/html"), std::string::npos);
  for (const char *route : {"/dashboard", "/auth/callback?code=abc", "/session/123/mobile", "/panel/9"}) {
    auto r = c.Get(route);
    EXPECT_EQ(r->status, 200) << route;
    EXPECT_NE(r->body.find("<div id=root>"), std::string::npos) << route;
  }
  auto js = c.Get("/assets/app.js");
  EXPECT_EQ(js->status, 200);
  EXPECT_NE(js->get_header_value("Content-Type").find("javascript"), std::string::npos);
  EXPECT_EQ(c.Get("/assets/missing.js")->status, 404);
  for (const char *path : {"/api/v1/torvel/nothing", "/api/sessions", "/api"}) {
    auto r = c.Get(path);
    EXPECT_EQ(r->status, 404) << path;
    // Parsing with exceptions off means a body that is not JSON does not throw here.
    EXPECT_TRUE(json::parse(r->body, nullptr, false)["detail"].is_string()) << path;
  }
  // Unknown API methods and paths answer in JSON too.
  auto r = c.Put("/api/v1/torvel/console/sessions", "{}", "application/json");
  EXPECT_GE(r->status, 400);
  EXPECT_TRUE(json::parse(r->body, nullptr, false)["detail"].is_string()) << r->body;
  // Nothing outside the page build is reachable.
  for (const char *path : {"/../torvel.db", "/%2e%2e/torvel.db", "/..%2ftorvel.db", "/assets/../../torvel.db"}) {
    auto t = c.Get(path);
    EXPECT_TRUE(t->body.find("SQLite") == std::string::npos) << path;
  }
}

TEST_F(Website, EveryGuideChapterIsServedAsWebmWithPosterAndCaptionsToAnyOrigin) {
  auto c = service->client();
  const std::pair<const char *, const char *> kinds[] = {
      {"webm", "video/webm"}, {"jpg", "image/jpeg"}, {"vtt", "text/vtt; charset=utf-8"}};
  // Each chapter needs all three files, each with its exact Content-Type and a wildcard CORS
  // origin.
  for (const char *chapter : {"welcome", "set-up", "live", "documents", "after", "phone", "chrome"}) {
    for (const auto &[extension, type] : kinds) {
      std::string path = std::string("/torvel/guide/") + chapter + "." + extension;
      auto r = c.Get(path, {{"Origin", "torvel://localhost"}});
      ASSERT_TRUE(r) << path;
      EXPECT_EQ(r->status, 200) << path;
      EXPECT_EQ(r->get_header_value("Content-Type"), type) << path;
      EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), "*") << path;
    }
    // A WebM file starts with the EBML magic and names its document type.
    auto video = c.Get(std::string("/torvel/guide/") + chapter + ".webm");
    // The four-byte literal has no NUL byte, so the std::string holds all four bytes.
    EXPECT_EQ(video->body.substr(0, 4), std::string("\x1a\x45\xdf\xa3")) << chapter;
    EXPECT_NE(video->body.substr(0, 64).find("webm"), std::string::npos) << chapter;
  }
  // The screen set: every screen in both themes at both sizes, and the answers window in both themes.
  for (const char *theme : {"dark", "light"}) {
    for (const char *screen : {"sign-in", "new-interview", "documents", "history", "settings", "summary", "live"}) {
      for (const char *size : {"1280x800", "800x600"}) {
        std::string path = std::string("/torvel/guide/screens/") + screen + "-" + theme + "-" + size + ".webp";
        auto r = c.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 200) << path;
        EXPECT_EQ(r->get_header_value("Content-Type"), "image/webp") << path;
        // A WebP file is a RIFF container whose bytes 8 to 11 read "WEBP".
        EXPECT_EQ(r->body.substr(8, 4), "WEBP") << path;
      }
    }
    // The answers window exists once per theme, with no size in its name.
    EXPECT_EQ(c.Get(std::string("/torvel/guide/screens/answers-window-") + theme + ".webp")->status, 200) << theme;
  }
  // The wrong extension, an unknown chapter, an encoded slash, a dot segment, a doubled folder and
  // another folder must all give 404.
  for (const char *path : {"/torvel/guide/welcome.mp4", "/torvel/guide/nothing.webm", "/torvel/guide/..%2fguide.webm",
                           "/torvel/guide/screens/../welcome.webm", "/torvel/guide/screens/screens/live.webp",
                           "/torvel/guide/other/welcome.webm"})
    EXPECT_EQ(c.Get(path)->status, 404) << path;
}

// Without the page build, only "/" disappears. The /torvel product page is still served, and the
// API still answers, here with 401 for a missing token.
TEST(WebsiteWithoutPage, NoPageBuildMeansNoPageButTheApiWorks) {
  ServiceProcess service({.with_web = false});
  auto c = service.client();
  EXPECT_EQ(c.Get("/")->status, 404);
  EXPECT_EQ(c.Get("/torvel")->status, 200);
  EXPECT_EQ(c.Get("/api/v1/torvel/me")->status, 401);
}

TEST_F(Website, ThePagesLeadBackToTorvelAndTheCodeHasACopyButtonItsPolicyAllows) {
  service->add_user("copy@example.com", "password-copy");
  Browser b(*service);
  auto form = b.open("/torvel/connect?redirect_uri=" + tv::url_encode("torvel://localhost/auth/callback"));
  // From the program, back means cancelling the sign-in, which returns to the program.
  EXPECT_NE(form->body.find("class=\"back\" href=\"/torvel/connect/cancel?redirect_uri=torvel"), std::string::npos);
  // With no script-src the connect form's page may run no scripts. A missing header also yields
  // npos here.
  EXPECT_EQ(form->get_header_value("Content-Security-Policy").find("script-src"), std::string::npos);

  b.open("/torvel/connect");
  auto code = b.submit("email=copy%40example.com&password=password-copy&action=signin");
  ASSERT_EQ(code->status, 200);
  EXPECT_NE(code->body.find("class=\"back\" href=\"/dashboard\""), std::string::npos);
  EXPECT_NE(code->body.find("<button type=\"button\" id=\"copy\">Copy</button>"), std::string::npos);
  // The copy script runs because the policy names its exact hash, and nothing else may run.
  auto start = code->body.find("<script>") + 8;
  std::string script = code->body.substr(start, code->body.find("</script>") - start);
  std::string policy = code->get_header_value("Content-Security-Policy");
  // A CSP hash covers the exact script text, so any change to the script, even whitespace, needs
  // the matching hash in the policy.
  EXPECT_NE(policy.find("script-src 'sha256-" + tv::crypto::sha256_base64(script) + "'"), std::string::npos) << policy;
  // Checks that no directive ending in 'unsafe-inline' comes directly before a script directive.
  EXPECT_EQ(policy.find("unsafe-inline'; script"), std::string::npos);
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);

  // The signed-in CV page carries the sign-out form and the link back.
  auto cvs = b.open("/torvel/cvs");
  EXPECT_NE(cvs->body.find("action=\"/torvel/signout\""), std::string::npos);
  EXPECT_NE(cvs->body.find("Back to Torvel"), std::string::npos);
}

// The CV page answers 401 before sign-in and 200 after it. Uploads must carry the form's token; a
// whitespace-only file gives 422.
TEST_F(Website, SignedInUsersManageTheirCvsOnTheWebsite) {
  service->add_user("cvs@example.com", "password-cvs");
  Browser b(*service);
  EXPECT_EQ(b.open("/torvel/cvs")->status, 401);
  b.open("/torvel/connect");
  ASSERT_EQ(b.submit("email=cvs%40example.com&password=password-cvs&action=signin")->status, 200);
  ASSERT_EQ(b.open("/torvel/cvs")->status, 200);

  // Builds the multipart form as name, content, filename and content type. The primary field is
  // added only when asked, and the cookies come from the jar.
  auto upload = [&](const std::string &csrf, const std::string &title, const std::string &text, bool primary) {
    httplib::MultipartFormDataItems form = {{"csrf", csrf, "", ""},
                                            {"title", title, "", ""},
                                            {"file", text, "cv.txt", "text/plain"}};
    if (primary) form.push_back({"primary", "1", "", ""});
    return b.c.Post("/torvel/cvs", {{"Cookie", b.cookies()}}, form);
  };
  EXPECT_EQ(upload("wrong", "Forged", "Forged CV text here.", false)->status, 403);
  auto first = upload(b.csrf, "Engineering CV", "Backend engineer who built payment systems.", false);
  ASSERT_EQ(first->status, 303) << first->body;
  ASSERT_EQ(upload(b.csrf, "Management CV", "Engineering manager of twelve people.", false)->status, 303);
  EXPECT_EQ(upload(b.csrf, "Empty", "   ", false)->status, 422);

  auto c = service->client();
  // The API listing checks what the website did. Neither upload asked for primary, yet the first
  // became the main CV.
  auto token = sign_in(c, "cvs@example.com", "password-cvs").first;
  auto list = get(c, "/api/v1/cvs?page=1&page_size=50", token).body["items"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["title"], "Engineering CV");  // the first CV became the main one
  EXPECT_EQ(list[0]["is_primary"], true);
  std::string second_id = list[1]["id"];

  // action=primary on a CV's own path makes it the main one. The listing then shows it first, and
  // the former main CV is no longer primary.
  auto make_main = b.c.Post("/torvel/cvs/" + second_id, {{"Cookie", b.cookies()}},
                            "csrf=" + b.csrf + "&action=primary", "application/x-www-form-urlencoded");
  EXPECT_EQ(make_main->status, 303);
  list = get(c, "/api/v1/cvs?page=1&page_size=50", token).body["items"];
  EXPECT_EQ(list[0]["id"], second_id);
  EXPECT_EQ(list[1]["is_primary"], false);

  // Another signed-in user cannot touch it.
  Browser other(*service);
  other.open("/torvel/connect");
  other.submit("email=sam%40example.com&password=password-sam&action=signin");
  auto foreign = other.c.Post("/torvel/cvs/" + second_id, {{"Cookie", other.cookies()}},
                              "csrf=" + other.csrf + "&action=delete", "application/x-www-form-urlencoded");
  EXPECT_EQ(foreign->status, 404);
  auto removed = b.c.Post("/torvel/cvs/" + second_id, {{"Cookie", b.cookies()}},
                          "csrf=" + b.csrf + "&action=delete", "application/x-www-form-urlencoded");
  EXPECT_EQ(removed->status, 303);
  // Only the owner's delete removed one, leaving one of the two.
  EXPECT_EQ(get(c, "/api/v1/cvs?page=1&page_size=50", token).body["items"].size(), 1u);
}

namespace {

// Runs `torvel-service serve` on `port` for at most `seconds` and gives what it wrote.
std::string serve_briefly(int port, const std::filesystem::path &data, int seconds) {
  // timeout kills the service after `seconds`. 2>&1 merges its error output into the pipe, which
  // is read until it closes. If popen fails, the result is empty.
  std::string command = "timeout " + std::to_string(seconds) + " " + service_binary() + " serve --port " +
                        std::to_string(port) + " --data " + data.string() + " 2>&1";
  std::string output;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    pclose(pipe);
  }
  return output;
}

}  // namespace

TEST(ServiceRestart, ListensAgainAtOnceButNeverBesideARunningService) {
  // A data folder named with the process id, so runs at the same time do not share it.
  auto data = std::filesystem::temp_directory_path() / ("torvel-restart-" + std::to_string(::getpid()));
  std::filesystem::create_directories(data);
  int port = 0;
  {
    ServiceProcess first;
    port = first.port();
    auto c = first.client();
    ASSERT_EQ(get(c, "/torvel").status, 200);  // a served connection lingers in TIME_WAIT afterwards
    // While the first service holds the port, a second serve on it must report that it cannot
    // listen. The 10-second timeout bounds the case where it starts anyway.
    std::string second = serve_briefly(port, data, 10);
    EXPECT_NE(second.find("cannot listen"), std::string::npos) << second;
  }
  // Once the first service is gone, a new one must listen on the same port at once, despite the
  // lingering connection. It is killed after 4 seconds and its output is checked.
  std::string restarted = serve_briefly(port, data, 4);
  EXPECT_NE(restarted.find("listening on"), std::string::npos) << restarted;
  EXPECT_EQ(restarted.find("cannot listen"), std::string::npos) << restarted;
  std::filesystem::remove_all(data);
}

TEST(WebsiteDev, TheDevServerIsAClientOnlyWithTheDevFlag) {
  // With --dev the dev server's callback address is accepted for sign-in, and its origin gets
  // CORS.
  ServiceProcess dev({.args = {"--dev"}});
  dev.add_user("dev@example.com", "password-dev");
  const std::string address = "http://localhost:3000/auth/callback";
  Browser b(dev);
  std::string q = "redirect_uri=" + tv::url_encode(address);
  ASSERT_EQ(b.open("/torvel/connect?" + q)->status, 200);
  auto done = b.submit("email=dev%40example.com&password=password-dev&action=signin&" + q);
  ASSERT_EQ(done->status, 303) << done->body;
  EXPECT_TRUE(done->get_header_value("Location").starts_with(address + "?code="));
  auto c = dev.client();
  EXPECT_EQ(c.Get("/api/v1/torvel/me", {{"Origin", "http://localhost:3000"}})->get_header_value("Access-Control-Allow-Origin"),
            "http://localhost:3000");
}

// Sign-out needs the form's token, just like sign-in.
TEST_F(Website, SignOutNeedsTheFormsToken) {
  Browser b(*service);
  b.open("/torvel/connect");
  ASSERT_EQ(b.submit("email=sam%40example.com&password=password-sam&action=signin")->status, 200);
  ASSERT_FALSE(b.site.empty());
  // Another site posting the sign-out (the browser sends the cookies, not the form's token).
  for (const std::string &fields : {std::string(), std::string("csrf=forged")}) {
    auto forged = b.c.Post("/torvel/signout", {{"Cookie", b.cookies()}}, fields, "application/x-www-form-urlencoded");
    EXPECT_EQ(forged->status, 403) << fields;
    EXPECT_EQ(forged->get_header_value("Set-Cookie").find("tv_site="), std::string::npos);
  }
  auto still = b.open("/torvel/connect");
  // The connect page without a return address shows a code only to a signed-in session.
  EXPECT_NE(still->body.find("id=\"code\""), std::string::npos) << "still signed in";
  auto out = b.c.Post("/torvel/signout", {{"Cookie", b.cookies()}}, "csrf=" + b.csrf, "application/x-www-form-urlencoded");
  EXPECT_EQ(out->status, 303);
  auto after = b.open("/torvel/connect");
  EXPECT_EQ(after->body.find("id=\"code\""), std::string::npos);
  EXPECT_NE(after->body.find("<form"), std::string::npos);
}

// With real hashing limits a wrong password costs ~100 ms of hashing; an unknown e-mail must cost the
// same, or the form tells which accounts exist.
TEST(WebsiteTiming, UnknownEmailsTakeAsLongAsWrongPasswords) {
  ServiceProcess real({.env = {{"TORVEL_PWHASH", "normal"}}});
  Browser b(real);
  b.open("/torvel/connect");
  // Made through the form, so its hash has the service's real limits (the command line of the tests
  // hashes fast).
  ASSERT_EQ(b.submit("email=known%40example.com&password=password-known&action=signup")->status, 200);
  // Times three failed sign-ins and returns the middle value after sorting, so one unusually slow
  // or fast attempt does not decide the result.
  auto median_ms = [&](const std::string &email) {
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
      auto start = std::chrono::steady_clock::now();
      auto r = b.submit("email=" + tv::url_encode(email) + "&password=wrong-password&action=signin");
      EXPECT_EQ(r->status, 401);
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[1];
  };
  double known = median_ms("known@example.com");
  double unknown = median_ms("nobody-here@example.com");
  // For example, a known time of 100 ms requires the unknown e-mail to take more than 50 ms.
  EXPECT_GT(known, 20.0) << "real hashing expected";
  EXPECT_GT(unknown, known * 0.5) << "known " << known << " ms, unknown " << unknown << " ms";
}
