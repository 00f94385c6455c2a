/*
 * Request and response helpers shared by the HTTP handlers: JSON answers and errors in one shape,
 * guarded parsing of JSON bodies and string fields, and reading the Bearer token and cookies. Each
 * helper that can fail writes its error answer into res itself and returns nothing, so a handler
 * only has to return when it gets nullopt. require_user chains bearer_token, the store's
 * access-token lookup and the user lookup.
 */
#include "http_util.h"

#include "request_origin.h"

#include "text_util.h"

namespace tv {

void send_json(httplib::Response &res, int status, const json &body) {
  res.status = status;
  // Indent -1 gives compact output; the replace handler turns invalid UTF-8 in a string into
  // U+FFFD instead of throwing out of the handler.
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void send_error(httplib::Response &res, int status, const std::string &detail) {
  send_json(res, status, json{{"detail", detail}});
}

void send_disk_full(httplib::Response &res) { send_error(res, 507, "The service has run out of disk space."); }

std::optional<json> json_body(const httplib::Request &req, httplib::Response &res) {
  // The size is checked before anything else, so a body over kJsonBodyLimit is never parsed.
  if (req.body.size() > kJsonBodyLimit) {
    send_error(res, 413, "The request body is too large.");
    return std::nullopt;
  }
  // Only as application/json: a browser sends other types (text/plain) from any web page without asking
  // the service first, so a JSON body under another type could come from a page that may not call it.
  if (!is_json_content_type(req.get_header_value("Content-Type"))) {
    send_error(res, 415, "Send the request body as JSON (Content-Type: application/json).");
    return std::nullopt;
  }
  // With exceptions off, text that is not JSON yields a discarded value rather than an exception.
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded()) {
    send_error(res, 400, "The request body is not valid JSON.");
    return std::nullopt;
  }
  if (!body.is_object()) {
    send_error(res, 400, "The request body must be a JSON object.");
    return std::nullopt;
  }
  return body;
}

std::optional<std::string> string_field(const json &body, const char *name, httplib::Response &res,
                                        const std::string &fallback) {
  auto it = body.find(name);
  // A null value counts as absent and gives the fallback.
  if (it == body.end() || it->is_null()) return fallback;
  if (!it->is_string()) {
    send_error(res, 400, std::string("The field ") + name + " must be a text.");
    return std::nullopt;
  }
  return it->get<std::string>();
}

std::string bearer_token(const httplib::Request &req) {
  std::string header = req.get_header_value("Authorization");
  // The scheme is matched without regard to case; the 7 characters cut off are "Bearer ", and the
  // rest is trimmed.
  if (!starts_with_ci(header, "Bearer ")) return {};
  return trim(header.substr(7));
}

std::optional<User> require_user(Store &store, const httplib::Request &req, httplib::Response &res) {
  std::string token = bearer_token(req);
  std::optional<std::string> user_id;
  // An empty token is never looked up in the store.
  if (!token.empty()) user_id = store.token_user("access", token);
  std::optional<User> user;
  if (user_id) user = store.user_by_id(*user_id);
  // A live token whose user can no longer be found also ends here.
  if (!user) {
    res.set_header("WWW-Authenticate", "Bearer");
    send_error(res, 401, token.empty() ? "Please sign in." : "Your sign-in has expired. Please sign in again.");
  }
  return user;
}

std::string cookie_value(const httplib::Request &req, const std::string &name) {
  // Every Cookie header is searched, each split at ';' into trimmed name=value items; the first
  // item whose name matches exactly wins, and items without '=' are skipped.
  for (auto [it, end] = req.headers.equal_range("Cookie"); it != end; ++it) {
    std::string_view all = it->second;
    while (!all.empty()) {
      auto semi = all.find(';');
      std::string_view part = all.substr(0, semi);
      all = semi == std::string_view::npos ? std::string_view() : all.substr(semi + 1);
      std::string item = trim(part);
      auto eq = item.find('=');
      if (eq != std::string::npos && item.substr(0, eq) == name) return item.substr(eq + 1);
    }
  }
  return {};
}

}  // namespace tv
