// Sign-in endpoints: password login, token renewal, logout, the website's code exchange, and the user read.
#include <filesystem>
#include <mutex>

#include "app.h"
#include "crypto.h"
#include "http_util.h"
#include "log.h"
#include "text_util.h"

namespace tv {

namespace {
// expires_in is the configured access lifetime, not a value read from the issued token.
json pair_json(const TokenPair &pair, const Config &config) {
  return json{{"access_token", pair.access},
              {"refresh_token", pair.refresh},
              {"token_type", "bearer"},
              {"expires_in", config.access_ttl_seconds}};
}

json user_json(const User &user) {
  return json{{"id", user.id}, {"email", user.email}, {"created_at", iso_time(user.created_ms)}};
}

}  // namespace

bool login_may_proceed(App &app, const std::string &email, const httplib::Request &req,
                       const std::function<void(const std::string &detail)> &refuse, httplib::Response &res) {
  // The wait is keyed on both the e-mail and the client address; any positive wait refuses.
  std::int64_t wait = app.login_throttle.wait_ms(email, req.remote_addr, now_ms());
  if (wait <= 0) return true;
  // The wait is rounded up to whole seconds, so 1500 ms gives 2. Up to 119 seconds the message
  // gives seconds; above that it gives minutes rounded up, so 125 s gives (125 + 59) / 60 = 3
  // minutes.
  std::int64_t seconds = (wait + 999) / 1000;
  // Retry-After is set before refuse runs, so the header goes out with the error the caller sends.
  res.set_header("Retry-After", std::to_string(seconds));
  refuse("Too many sign-in attempts. Try again in " +
         (seconds < 120 ? std::to_string(seconds) + " seconds." : std::to_string((seconds + 59) / 60) + " minutes."));
  return false;
}

void register_auth_routes(httplib::Server &server, App &app) {
  server.Post("/api/v1/auth/login", [&app](const httplib::Request &req, httplib::Response &res) {
    auto body = json_body(req, res);
    if (!body) return;
    auto email = string_field(*body, "email", res);
    if (!email) return;
    auto password = string_field(*body, "password", res);
    if (!password) return;
    std::string normal = to_lower(trim(*email));
    if (normal.empty() || password->empty()) return send_error(res, 400, "Enter your e-mail and password.");
    if (!login_may_proceed(app, normal, req, [&res](const std::string &detail) { send_error(res, 429, detail); }, res))
      return;
    auto found = app.store.user_with_hash(normal);
    std::optional<std::string> hash;
    if (found) hash = found->second;
    // Verification runs even when no user was found, with an empty hash. Unknown addresses and
    // wrong passwords both get the same 401 and both record a failure.
    if (!crypto::verify_password_or_decoy(hash, *password, app.config.fast_password_hash)) {
      app.login_throttle.record_failure(normal, req.remote_addr, now_ms());
      return send_error(res, 401, "Incorrect e-mail or password.");
    }
    // Success clears by e-mail only; the address is not passed.
    app.login_throttle.record_success(normal);
    auto pair = app.store.issue_pair(found->first.id, app.config.access_ttl_seconds, app.config.refresh_ttl_seconds);
    send_json(res, 200, json{{"tokens", pair_json(pair, app.config)}, {"user", user_json(found->first)}});
  });

  server.Post("/api/v1/auth/refresh", [&app](const httplib::Request &req, httplib::Response &res) {
    auto body = json_body(req, res);
    if (!body) return;
    auto refresh = string_field(*body, "refresh_token", res);
    if (!refresh) return;
    if (refresh->empty()) return send_error(res, 400, "The field refresh_token is required.");
    auto rotated = app.store.rotate_refresh(*refresh, app.config.access_ttl_seconds, app.config.refresh_ttl_seconds);
    // The same 401 is sent for any refresh token that does not rotate; only the new pair is sent
    // back.
    if (!rotated) return send_error(res, 401, "Your sign-in has expired. Please sign in again.");
    send_json(res, 200, pair_json(rotated->second, app.config));
  });

  server.Post("/api/v1/auth/logout", [&app](const httplib::Request &req, httplib::Response &res) {
    auto body = json_body(req, res);
    if (!body) return;
    auto refresh = string_field(*body, "refresh_token", res);
    // Unlike refresh, an empty refresh_token is not refused here; it must only be a string.
    if (!refresh) return;
    // Either token ends the sign-in it belongs to, so a logout with an expired access token still
    // revokes the refresh token.
    app.store.revoke_family_of("refresh", *refresh);
    app.store.revoke_family_of("access", bearer_token(req));
    send_json(res, 200, json{{"message", "Signed out."}});
  });

  server.Post("/api/v1/torvel/sso/exchange", [&app](const httplib::Request &req, httplib::Response &res) {
    auto body = json_body(req, res);
    if (!body) return;
    auto code = string_field(*body, "code", res);
    if (!code) return;
    std::string trimmed = trim(*code);
    if (trimmed.empty()) return send_error(res, 400, "Enter the sign-in code.");
    // A code whose user no longer exists gets the same 400 as an unknown or expired code.
    auto user_id = app.store.consume_code(trimmed);
    std::optional<User> user;
    if (user_id) user = app.store.user_by_id(*user_id);
    if (!user) return send_error(res, 400, "This sign-in code is not valid or has expired.");
    auto pair = app.store.issue_pair(user->id, app.config.access_ttl_seconds, app.config.refresh_ttl_seconds);
    send_json(res, 200, json{{"tokens", pair_json(pair, app.config)}, {"user", user_json(*user)}});
  });

  server.Get("/api/v1/torvel/me", [&app](const httplib::Request &req, httplib::Response &res) {
    auto user = require_user(app.store, req, res);
    if (!user) return;
    send_json(res, 200, json{{"user", user_json(*user)}});
  });

  // Deleting the account asks for its password again: a token left on a shared computer, or taken from
  // one, must not be enough to erase everything. Wrong passwords count towards the sign-in throttle.
  server.Delete("/api/v1/torvel/me", [&app](const httplib::Request &req, httplib::Response &res) {
    auto user = require_user(app.store, req, res);
    if (!user) return;
    auto body = json_body(req, res);
    if (!body) return;
    auto password = string_field(*body, "password", res);
    if (!password) return;
    if (password->empty()) return send_error(res, 400, "Enter your password to delete your account.");
    if (!login_may_proceed(app, user->email, req, [&res](const std::string &detail) { send_error(res, 429, detail); },
                           res))
      return;
    auto found = app.store.user_with_hash(user->email);
    std::optional<std::string> hash;
    // The stored hash is used only when the row found by e-mail belongs to the signed-in user's
    // id. Otherwise verification fails as a wrong password would.
    if (found && found->first.id == user->id) hash = found->second;
    if (!crypto::verify_password_or_decoy(hash, *password, app.config.fast_password_hash)) {
      // Failures are keyed on the account's e-mail, so wrong passwords here and at login add to
      // one count.
      app.login_throttle.record_failure(user->email, req.remote_addr, now_ms());
      return send_error(res, 403, "That is not your password. Your account was not deleted.");
    }
    app.login_throttle.record_success(user->email);
    auto pictures = app.store.delete_user(user->id);
    // delete_user returns the names of the account's report pictures, or nothing when the account
    // is already gone.
    if (!pictures) return send_error(res, 404, "This account no longer exists.");
    for (const auto &name : *pictures) {
      // Names were made by the service itself; anything else is never turned into a path.
      if (name.empty() || name.find('/') != std::string::npos || name.front() == '.') continue;
      std::error_code failure;
      std::filesystem::remove(app.reports_dir / name, failure);
      // A removal that fails is only logged: the account is already deleted, and the answer is
      // still 200. std::filesystem::remove sets no error for a file that does not exist, so a
      // missing picture is not logged.
      if (failure) log::warn("cannot remove the report picture " + name + ": " + failure.message());
    }
    log::info("account " + user->id + " deleted with its data");
    send_json(res, 200, json{{"message", "Your account and everything kept with it were deleted."}});
  });
}

}  // namespace tv
