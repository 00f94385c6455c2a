// The website: the product page and the connect page that signs a user in and hands the client a
// one-time code at one of its own callback addresses.
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "app.h"
#include "crypto.h"
#include "doc_text.h"
#include "rejoin_lines.h"
#include "http_util.h"
#include "log.h"
#include "text_util.h"

namespace tv {

namespace {
// Name of the cookie that carries the website sign-in token. The token is issued as a "site" token
// on a successful POST /torvel/connect, resolved with token_user("site", ...), and cleared at
// sign-out with Max-Age 0.
constexpr const char *kSiteCookie = "tv_site";
// Name of the cookie for the double-submit CSRF check. Each form carries the same value in a
// hidden "csrf" field, and each POST handler compares the posted field with this cookie.
constexpr const char *kCsrfCookie = "tv_csrf";

// The website in the product's look: its colours in both themes, its fonts where the computer has them,
// its logo, and controls that keep their size when their words change.
const char *kStyle = R"css(
:root { color-scheme: dark light; --bg: #020926; --card: #05112e; --line: rgba(107,218,223,.3); --text: #fff;
        --muted: rgba(176,228,232,.7); --accent: #6bdadf; --on-accent: #020926; --danger: #f87171;
        --danger-bg: rgba(248,113,113,.1); --field: #081638; }
.logo-light { display: none; }
@media (prefers-color-scheme: light) {
  :root { --bg: #f4f7fb; --card: #fff; --line: rgba(13,138,146,.38); --text: #0b1530; --muted: rgba(30,44,74,.72);
          --accent: #07727a; --on-accent: #fff; --danger: #b91c1c; --danger-bg: rgba(220,38,38,.07); --field: #f1f5f9; }
  .logo-dark { display: none; } .logo-light { display: inline; }
}
body { font-family: "Plus Jakarta Sans", "Inter", system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; margin: 0;
       min-height: 100vh; background: var(--bg); color: var(--text); font-size: 15px; line-height: 1.5; }
.top { display: flex; align-items: center; gap: 10px; padding: 14px 20px; border-bottom: 1px solid var(--line); }
.top .brand { display: flex; align-items: center; gap: 8px; font-weight: 800; }
.top .brand img { width: 28px; height: 28px; }
.top .back { margin-left: auto; font-weight: 600; text-decoration: none; }
main { width: min(460px, calc(100vw - 32px)); margin: 32px auto; padding: 28px; border: 1px solid var(--line);
       border-radius: 12px; background: var(--card); box-sizing: border-box; }
h1 { font-size: 1.5rem; margin: 0 0 6px; letter-spacing: -.02em; } h2 { font-size: 1.1rem; margin: 24px 0 4px; }
p { margin: 8px 0; } .muted { color: var(--muted); font-size: .9rem; }
form { display: grid; gap: 12px; margin: 18px 0; }
label { display: grid; gap: 4px; font-size: .9rem; font-weight: 600; }
input { font: inherit; padding: 10px 12px; border-radius: 8px; border: 1px solid var(--line); background: var(--field);
        color: var(--text); }
button, .button { font: inherit; font-weight: 700; min-width: 9em; padding: 10px 14px; border-radius: 8px;
        border: 1px solid var(--accent); background: var(--accent); color: var(--on-accent); cursor: pointer;
        text-decoration: none; text-align: center; white-space: nowrap; box-sizing: border-box; }
button.secondary, .button.secondary { background: transparent; color: var(--accent); }
:focus-visible { outline: 2px solid var(--accent); outline-offset: 2px; }
.row { display: flex; gap: 8px; flex-wrap: wrap; } .row > * { flex: 1; }
form.row { align-items: center; }
.item { display: flex; align-items: center; gap: 8px; flex-wrap: wrap; padding: 10px 0; border-top: 1px solid var(--line); margin: 0; }
.item > span { flex: 1 1 12em; min-width: 0; overflow-wrap: anywhere; }
.item button { min-width: 7.5em; padding: 6px 10px; font-size: .85rem; }
.error { background: var(--danger-bg); color: var(--danger); border: 1px solid var(--danger); padding: 10px 12px;
         border-radius: 8px; }
.code-row { display: grid; gap: 8px; justify-items: start; }
.code { width: 100%; box-sizing: border-box; margin: 0; font-family: "JetBrains Mono", ui-monospace, monospace; font-size: .9rem;
        white-space: nowrap; overflow-x: auto; padding: 12px; border-radius: 8px; border: 1px dashed var(--line);
        background: var(--field); user-select: all; }
.code-row button { min-width: 6.5em; }
a { color: var(--accent); }
)css";

// The one script of the website: the sign-in code's copy button. It is allowed by its hash alone.
const char *kCopyScript =
    "document.getElementById('copy').addEventListener('click',function(){var b=this;"
    "navigator.clipboard.writeText(document.getElementById('code').textContent).then(function(){"
    "b.textContent='Copied';setTimeout(function(){b.textContent='Copy';},1500);},function(){"
    "getSelection().selectAllChildren(document.getElementById('code'));});});";

// `back` is where "← Back to Torvel" leads: the program's own page, or the way back into the program
// that opened the sign-in.
void send_page(httplib::Response &res, int status, const std::string &title, const std::string &body,
               const std::string &back = "/dashboard", bool with_copy_script = false) {
  // Every website page goes through here, so all of them get the same no-store, no-framing,
  // no-referrer and CSP headers.
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Referrer-Policy", "no-referrer");
  // Computed once, on the first call. A CSP hash source only matches the exact script text, so
  // deriving it from kCopyScript keeps the two in step whenever the script is edited.
  static const std::string copy_hash = "'sha256-" + crypto::sha256_base64(kCopyScript) + "'";
  // Without the copy script no script source is listed, so default-src 'none' blocks every script.
  // With it, only the inline script whose hash matches may run. 'unsafe-inline' styles are needed
  // for the inline <style> holding kStyle.
  res.set_header("Content-Security-Policy", std::string("default-src 'none'; style-src 'unsafe-inline'; img-src 'self' "
                                                        "data:; frame-ancestors 'none'") +
                                                (with_copy_script ? "; script-src " + copy_hash : ""));
  // Only the title and the back link are escaped here. The body is inserted as it is, so callers
  // must html_escape any user text they put into it, as the callers in this file do.
  res.set_content("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                  "content=\"width=device-width, initial-scale=1\"><title>" +
                      html_escape(title) + "</title><style>" + kStyle +
                      "</style></head><body><header class=\"top\"><span class=\"brand\"><img class=\"logo-dark\" "
                      "src=\"/torvel-dark.svg\" alt=\"\"><img class=\"logo-light\" src=\"/torvel.svg\" alt=\"\">Torvel"
                      "</span><a class=\"back\" href=\"" +
                      html_escape(back) + "\">\u2190 Back to Torvel</a></header><main>" + body + "</main>" +
                      (with_copy_script ? std::string("<script>") + kCopyScript + "</script>" : "") + "</body></html>",
                  "text/html; charset=utf-8");
}

// Path=/torvel limits the cookie to the website routes, and HttpOnly keeps it away from page
// scripts. Max-Age 0 makes the browser delete it, which sign-out uses. The value is not encoded,
// so only token-shaped values should be passed.
std::string cookie(const std::string &name, const std::string &value, std::int64_t max_age, const char *same_site) {
  return name + "=" + value + "; Path=/torvel; HttpOnly; SameSite=" + same_site + "; Max-Age=" + std::to_string(max_age);
}

bool allowed_return(const App &app, const std::string &address) {
  auto allowed = app.config.callback_addresses();
  return std::find(allowed.begin(), allowed.end(), address) != allowed.end();
}

std::string with_query(const std::string &address, const std::string &query) {
  return address + (address.find('?') == std::string::npos ? "?" : "&") + query;
}

// The website's CSRF token: a random value held both in a cookie and in every form.
std::string csrf_token(const httplib::Request &req, httplib::Response &res) {
  // A cookie value with the expected 43-character token shape is reused as it is. Anything else,
  // including a missing or tampered cookie, is replaced by a new token that is set on this
  // response.
  std::string token = cookie_value(req, kCsrfCookie);
  static const std::regex shape("[A-Za-z0-9_-]{43}");
  if (!std::regex_match(token, shape)) {
    token = crypto::new_token();
    // 24 * 3600 = 86400 seconds, one day. SameSite=Strict keeps the browser from sending the
    // cookie on requests started by other sites.
    res.set_header("Set-Cookie", cookie(kCsrfCookie, token, 24 * 3600, "Strict"));
  }
  return token;
}

// Only the value is escaped; every caller passes a fixed literal as the name.
std::string hidden(const std::string &name, const std::string &value) {
  return "<input type=\"hidden\" name=\"" + name + "\" value=\"" + html_escape(value) + "\">";
}

// The redirect address goes into a hidden field so the POST can validate it again and return
// there. After an error, the e-mail is filled in again, but the password never is.
void show_form(httplib::Response &res, int status, const std::string &csrf, const std::string &redirect,
               const std::string &email, const std::string &error) {
  std::string body = "<h1>Sign in to Torvel</h1><p class=\"muted\">Use your Veridane account. New here? Enter an "
                     "e-mail and a password of at least 8 characters and choose <b>Create account</b>.</p>";
  if (!error.empty()) body += "<p class=\"error\" role=\"alert\">" + html_escape(error) + "</p>";
  body += "<form method=\"post\" action=\"/torvel/connect\">" + hidden("csrf", csrf) +
          (redirect.empty() ? "" : hidden("redirect_uri", redirect)) +
          "<label>E-mail<input name=\"email\" type=\"email\" autocomplete=\"username\" required value=\"" +
          html_escape(email) +
          "\"></label><label>Password<input name=\"password\" type=\"password\" autocomplete=\"current-password\" "
          "required></label><div class=\"row\"><button name=\"action\" value=\"signin\">Sign in</button>"
          "<button class=\"secondary\" name=\"action\" value=\"signup\">Create account</button></div></form>";
  // When a program started the sign-in, "back" leads through the cancel route, which reports
  // access_denied to that program's callback address. The address is url_encoded because it
  // travels as a query value.
  const std::string back =
      redirect.empty() ? std::string("/dashboard") : "/torvel/connect/cancel?redirect_uri=" + url_encode(redirect);
  if (!redirect.empty()) body += "<p class=\"muted\"><a href=\"" + html_escape(back) + "\">Cancel and go back</a></p>";
  send_page(res, status, "Sign in to Torvel", body, back);
}

// Signed in on the website: hand out a one-time code, by redirect or on screen.
void finish(App &app, httplib::Response &res, const std::string &user_id, const std::string &email,
            const std::string &redirect, const std::string &csrf) {
  // A fresh single-use code is issued on every call, valid for code_ttl_seconds.
  std::string code = app.store.issue_single("code", user_id, app.config.code_ttl_seconds);
  if (!redirect.empty()) {
    res.set_header("Cache-Control", "no-store");
    // A 303 makes the browser follow with a GET, even after a POST. Callers have already checked
    // the address with allowed_return before reaching here.
    res.set_redirect(with_query(redirect, "code=" + url_encode(code)), 303);
    return;
  }
  // Integer division rounds down. For example, 90 seconds shows "1" minute, and anything under 60
  // seconds shows "0".
  std::string minutes = std::to_string(app.config.code_ttl_seconds / 60);
  send_page(res, 200, "Your Torvel sign-in code",
            "<h1>Your sign-in code</h1><p>Copy this code and paste it into Torvel. It works once, within " + minutes +
                " minutes.</p><div class=\"code-row\"><p class=\"code\" id=\"code\">" + html_escape(code) +
                "</p><button type=\"button\" id=\"copy\">Copy</button></div><p class=\"muted\">Signed in as " +
                html_escape(email) +
                ".</p><p><a href=\"/torvel/cvs\">Your CVs</a>: Torvel answers from the CV you choose for each "
                "interview.</p><form method=\"post\" action=\"/torvel/signout\">" +
                hidden("csrf", csrf) + "<button class=\"secondary\">Sign out of the website</button></form>",
            "/dashboard", true);
}

bool valid_email(const std::string &email) {
  static const std::regex shape(R"([^@\s]+@[^@\s]+\.[^@\s]+)");
  return email.size() <= 254 && std::regex_match(email, shape);
}

// The user signed in on the website, if any.
std::optional<User> site_user(App &app, const httplib::Request &req) {
  // Returns nullopt when the cookie does not resolve to a "site" token user, or when that user's
  // record is not found.
  auto user_id = app.store.token_user("site", cookie_value(req, kSiteCookie));
  if (!user_id) return std::nullopt;
  return app.store.user_by_id(*user_id);
}


// Each CV gets its own form posting to /torvel/cvs/<id>, with "primary" or "delete" as the action.
// The CSRF token is repeated in every form.
void show_cvs(App &app, httplib::Response &res, int status, const User &user, const std::string &csrf,
              const std::string &error) {
  std::string body = "<h1>Your CVs</h1><p class=\"muted\">Signed in as " + html_escape(user.email) +
                     ". Torvel answers from the CV you choose for each interview; the main CV is chosen "
                     "first.</p>";
  if (!error.empty()) body += "<p class=\"error\" role=\"alert\">" + html_escape(error) + "</p>";
  auto cvs = app.store.list_cvs(user.id, 0, kMaxCvs);
  if (cvs.empty()) body += "<p>No CV yet. Add one below.</p>";
  for (const auto &cv : cvs) {
    body += "<form method=\"post\" class=\"item\" action=\"/torvel/cvs/" + html_escape(cv.id) + "\">" +
            hidden("csrf", csrf) + "<span><b>" + html_escape(cv.title) + "</b>" +
            (cv.is_primary ? " (main)" : "") + "<br><span class=\"muted\">" + html_escape(cv.filename) + " · " +
            std::to_string(utf8_length(cv.content)) + " characters</span></span>" +
            (cv.is_primary ? "" : "<button class=\"secondary\" name=\"action\" value=\"primary\">Make main</button>") +
            "<button class=\"secondary\" name=\"action\" value=\"delete\">Delete</button></form>";
  }
  // The add form appears only while the user has fewer than kMaxCvs CVs. For a user's first CV,
  // the main-CV box starts checked.
  if (cvs.size() < static_cast<std::size_t>(kMaxCvs)) {
    body += "<h2>Add a CV</h2><form method=\"post\" action=\"/torvel/cvs\" enctype=\"multipart/form-data\">" +
            hidden("csrf", csrf) +
            "<label>Title<input name=\"title\" maxlength=\"200\" placeholder=\"e.g. Product manager CV\"></label>"
            "<label>File (PDF, Word, text or a photo of the pages, up to 10 MB)<input name=\"file\" type=\"file\" "
            "required accept=\".pdf,.docx,.txt,.md,.png,.jpg,.jpeg\"></label>"
            "<label><span><input name=\"primary\" type=\"checkbox\" value=\"1\"" +
            std::string(cvs.empty() ? " checked" : "") + "> Make it my main CV</span></label><button>Add CV</button></form>";
  } else {
    body += "<p class=\"muted\">You have 20 CVs, the most Torvel keeps. Delete one to add another.</p>";
  }
  body += "<form method=\"post\" action=\"/torvel/signout\">" + hidden("csrf", csrf) +
          "<button class=\"secondary\">Sign out of the website</button></form>";
  send_page(res, status, "Your CVs", body);
}

// Each handler calls csrf_token first, so every response, including the sign-in prompt and error
// pages, carries a valid CSRF cookie for the next form.
void register_cv_pages(httplib::Server &server, App &app) {
  server.Get("/torvel/cvs", [&app](const httplib::Request &req, httplib::Response &res) {
    std::string csrf = csrf_token(req, res);
    auto user = site_user(app, req);
    if (!user)
      return send_page(res, 401, "Your CVs",
                       "<h1>Your CVs</h1><p>Sign in first, then come back to this page.</p>"
                       "<p><a class=\"button\" href=\"/torvel/connect\">Sign in</a></p>");
    show_cvs(app, res, 200, *user, csrf, "");
  });

  server.Post("/torvel/cvs", [&app](const httplib::Request &req, httplib::Response &res) {
    std::string csrf = csrf_token(req, res);
    auto user = site_user(app, req);
    // A user who is not signed in is sent to the GET page, which shows the sign-in prompt.
    if (!user) return res.set_redirect("/torvel/cvs", 303);
    // In a multipart upload the text fields arrive as parts, not as params, so csrf, title and
    // primary are read through has_file and get_file_value. A missing part reads as an empty
    // string.
    auto part = [&](const char *name) { return req.has_file(name) ? req.get_file_value(name).content : std::string(); };
    std::string expected = cookie_value(req, kCsrfCookie);
    // The posted token is compared with the cookie sent with this request, not with csrf, which
    // may have just been replaced. A form that is not multipart is refused the same way.
    if (!req.is_multipart_form_data() || expected.empty() || part("csrf") != expected)
      return show_cvs(app, res, 403, *user, csrf, "The form had expired. Please try again.");
    if (!req.has_file("file")) return show_cvs(app, res, 400, *user, csrf, "Choose a file to add.");
    const auto file = req.get_file_value("file");
    // The outcome is a variant. CvRefused carries the status and the message to show, and any
    // other alternative is taken as success.
    auto outcome = add_cv_from_file(app, user->id, file.content, file.filename, part("title"), part("primary") == "1");
    if (const auto *refused = std::get_if<CvRefused>(&outcome))
      return show_cvs(app, res, refused->status, *user, csrf, refused->detail);
    // A 303 back to the list means reloading the page does not post the upload a second time.
    res.set_redirect("/torvel/cvs", 303);
  });

  // The CV id comes from the path segment. This form is URL-encoded, so csrf and action are read
  // as ordinary params.
  server.Post("/torvel/cvs/([^/]+)", [&app](const httplib::Request &req, httplib::Response &res) {
    std::string csrf = csrf_token(req, res);
    auto user = site_user(app, req);
    if (!user) return res.set_redirect("/torvel/cvs", 303);
    std::string expected = cookie_value(req, kCsrfCookie);
    if (expected.empty() || req.get_param_value("csrf") != expected)
      return show_cvs(app, res, 403, *user, csrf, "The form had expired. Please try again.");
    std::string action = req.get_param_value("action");
    // An unknown action gives false, so it gets the same 404 answer as a CV the store did not find
    // for this user.
    bool done = action == "primary"  ? app.store.set_primary_cv(user->id, req.matches[1])
                : action == "delete" ? app.store.delete_cv(user->id, req.matches[1])
                                     : false;
    if (!done) return show_cvs(app, res, 404, *user, csrf, "This CV does not exist.");
    res.set_redirect("/torvel/cvs", 303);
  });
}

// The sign-in stops here with a 400 page, and no redirect is made to an address that is not on the
// list.
void refuse_return(httplib::Response &res) {
  send_page(res, 400, "Torvel",
            "<h1>This return address is not allowed</h1><p>The sign-in was started with a return address that does "
            "not belong to Torvel, so you are not sent there. Start the sign-in again from the Torvel app.</p>");
}
}  // namespace

// Registers the guide files, the product page, the connect, cancel and sign-out routes, and then
// the CV pages.
void register_website_routes(httplib::Server &server, App &app) {
  // The guide's narrated chapters: "<chapter>.webm" (VP9 + Opus), ".jpg" (poster) and ".vtt" (captions).
  // The page plays them from its own origin, which differs from the website's inside the desktop program,
  // and reads the captions across origins: these public files allow any origin, without credentials.
  // Beside them, "screens/<screen>-<theme>-<size>.webp": every screen in both themes and both window sizes.
  server.Get(R"(/torvel/guide/((?:screens/)?[a-z0-9-]{1,40})\.(webm|jpg|vtt|webp))", [&app](const httplib::Request &req,
                                                                                        httplib::Response &res) {
    // The keys are exactly the four extensions the route pattern allows, so .at() cannot miss.
    static const std::map<std::string, std::string> types = {
        {"webm", "video/webm"}, {"jpg", "image/jpeg"}, {"vtt", "text/vtt; charset=utf-8"}, {"webp", "image/webp"}};
    // Only the two shapes the pattern allows reach the path: a plain name, or one under screens/.
    const std::string name = req.matches[1].str() + "." + req.matches[2].str();
    // The matched name is joined to guide_dir as a filesystem path.
    std::ifstream in(app.config.guide_dir / name, std::ios::binary);
    // This is set before the existence check, so a 404 also allows any origin.
    res.set_header("Access-Control-Allow-Origin", "*");
    // An empty guide_dir turns every guide request into a 404.
    if (app.config.guide_dir.empty() || !in) {
      res.status = 404;
      res.set_content("Not found.", "text/plain; charset=utf-8");
      return;
    }
    std::ostringstream body;
    // The whole file is read into memory as the response body.
    body << in.rdbuf();
    res.set_header("Cache-Control", "public, max-age=3600");
    // nosniff makes browsers keep to the declared type instead of guessing one from the bytes.
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_content(body.str(), types.at(req.matches[2].str()));
  });

  // A static product page; it needs no session and no CSRF token.
  server.Get("/torvel", [](const httplib::Request &, httplib::Response &res) {
    send_page(res, 200, "Torvel Vuredizar AI",
              "<h1>Torvel Vuredizar AI</h1><p>Your interview assistant on the desktop. Torvel listens to the call, "
              "marks the interviewer's questions and suggests answers from your CV, your documents and your "
              "instructions, in a small window that stays on top of the meeting.</p><p>It runs beside your "
              "meeting program, and its windows can be kept out of screen sharing where the system allows it.</p>"
              "<p><a class=\"button\" href=\"/torvel/connect\">Sign in</a> <a href=\"/\">Open Torvel in the "
              "browser</a></p>");
  });

  // redirect_uri is checked only when the parameter is present, so a present but empty value must
  // also be on the list. A user who is already signed in gets a code at once, without seeing the
  // form.
  server.Get("/torvel/connect", [&app](const httplib::Request &req, httplib::Response &res) {
    std::string redirect = req.get_param_value("redirect_uri");
    if (req.has_param("redirect_uri") && !allowed_return(app, redirect)) return refuse_return(res);
    std::string csrf = csrf_token(req, res);
    std::string site = cookie_value(req, kSiteCookie);
    // A token whose user record no longer exists falls through to the sign-in form.
    if (auto user_id = app.store.token_user("site", site)) {
      if (auto user = app.store.user_by_id(*user_id)) return finish(app, res, user->id, user->email, redirect, csrf);
    }
    show_form(res, 200, csrf, redirect, "", "");
  });

  // The form leaves out redirect_uri when there is none, so only a non-empty value is checked
  // here.
  server.Post("/torvel/connect", [&app](const httplib::Request &req, httplib::Response &res) {
    std::string redirect = req.get_param_value("redirect_uri");
    if (!redirect.empty() && !allowed_return(app, redirect)) return refuse_return(res);
    std::string csrf_cookie = cookie_value(req, kCsrfCookie);
    // On a mismatch, csrf_token keeps a well-formed cookie or issues a new one, so the form shown
    // again can be posted successfully.
    if (csrf_cookie.empty() || req.get_param_value("csrf") != csrf_cookie) {
      std::string csrf = csrf_token(req, res);
      return show_form(res, 403, csrf, redirect, "", "Your sign-in form had expired. Please try again.");
    }
    // The e-mail is trimmed and lower-cased, so signup and sign-in look up the same key.
    std::string email = to_lower(trim(req.get_param_value("email")));
    std::string password = req.get_param_value("password");
    std::string action = req.get_param_value("action");
    std::optional<User> user;
    if (action == "signup") {
      if (!valid_email(email)) return show_form(res, 400, csrf_cookie, redirect, email, "Enter a valid e-mail address.");
      // Length counts characters, so "é" counts as one.
      if (utf8_length(password) < 8)
        return show_form(res, 400, csrf_cookie, redirect, email, "Choose a password of at least 8 characters.");
      // A failure to hash returns a 500 and creates no account.
      auto hash = crypto::hash_password(password, app.config.fast_password_hash);
      if (!hash) return show_form(res, 500, csrf_cookie, redirect, email, "The account could not be created.");
      user = app.store.create_user(email, *hash);
      // The store returning no user is taken to mean the e-mail is already registered.
      if (!user)
        return show_form(res, 409, csrf_cookie, redirect, email, "An account with this e-mail already exists. Sign in instead.");
      log::info("account created on the website");
    } else {
      // When the attempt limits refuse, the callback has already written the 429 form, so the
      // handler only returns.
      if (!login_may_proceed(
              app, email, req,
              [&](const std::string &detail) { show_form(res, 429, csrf_cookie, redirect, email, detail); }, res))
        return;
      // An empty e-mail skips the lookup, and verification then runs against the decoy.
      auto found = email.empty() ? std::nullopt : app.store.user_with_hash(email);
      std::optional<std::string> hash;
      if (found) hash = found->second;
      // An unknown e-mail costs the same hashing time as a wrong password, so timing tells nothing.
      if (!crypto::verify_password_or_decoy(hash, password, app.config.fast_password_hash)) {
        // The failure counts against both the e-mail and the client's address.
        app.login_throttle.record_failure(email, req.remote_addr, now_ms());
        // This form's Create account already tells whether an e-mail has an account, so saying it here
        // gives nothing away; both answers come after the same hashing time and count against the same
        // attempt limits.
        return show_form(res, 401, csrf_cookie, redirect, email,
                         found ? "Incorrect password for this e-mail."
                               : "No account with this e-mail \u2014 create one? Enter a password of at least 8 "
                                 "characters and choose Create account.");
      }
      app.login_throttle.record_success(email);
      user = found->first;
    }
    // Every sign-in issues a new site token. SameSite=Lax still sends it when another page links
    // to /torvel/connect, so a later GET finds the user signed in.
    std::string site = app.store.issue_single("site", user->id, app.config.site_ttl_seconds);
    res.set_header("Set-Cookie", cookie(kSiteCookie, site, app.config.site_ttl_seconds, "Lax"));
    // The existing CSRF cookie is reused for the sign-out form on the code page.
    finish(app, res, user->id, user->email, redirect, csrf_cookie);
  });

  // The address is always checked here. An absent or empty redirect_uri passes only if the empty
  // string is on the list.
  server.Get("/torvel/connect/cancel", [&app](const httplib::Request &req, httplib::Response &res) {
    std::string redirect = req.get_param_value("redirect_uri");
    if (!allowed_return(app, redirect)) return refuse_return(res);
    res.set_redirect(with_query(redirect, "error=access_denied&message=" + url_encode("The sign-in was cancelled.")), 303);
  });

  server.Post("/torvel/signout", [&app](const httplib::Request &req, httplib::Response &res) {
    // Only the site's own form may sign the user out: another site posting here changes nothing.
    std::string csrf_cookie = cookie_value(req, kCsrfCookie);
    if (csrf_cookie.empty() || req.get_param_value("csrf") != csrf_cookie)
      return send_page(res, 403, "Torvel",
                       "<h1>The form had expired</h1><p>You are still signed in. Please try again.</p>"
                       "<p><a class=\"button\" href=\"/torvel/connect\">Back</a></p>");
    // The store revokes by the token from the current cookie. The cookie is then cleared in the
    // browser as well.
    app.store.revoke_family_of("site", cookie_value(req, kSiteCookie));
    // An empty value with Max-Age 0 and the same Path deletes the browser's cookie.
    res.set_header("Set-Cookie", cookie(kSiteCookie, "", 0, "Lax"));
    res.set_redirect("/torvel/connect", 303);
  });

  // The CV pages share the site cookie, the CSRF cookie and send_page with the routes above.
  register_cv_pages(server, app);
}

}  // namespace tv
