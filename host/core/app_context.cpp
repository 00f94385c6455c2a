/*
 * Parses version texts, builds the content-security policy from the service origins, and serves
 * files of the stored document. A served file gets its content type and, only when it is HTML, the
 * policy for its stored path.
 */
#include "app_context.h"

#include <charconv>
#include <stdexcept>
#include <vector>

namespace torvel {

std::optional<AppVersion> parse_version(std::string_view text) {
  AppVersion v;
  v.text = std::string(text);
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    if (ec != std::errc() || next == p) return std::nullopt;
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  if (p != end) return std::nullopt;
  return v;
}

std::string content_security_policy(const ServiceOrigins& origins, std::optional<std::string_view> inline_script_hash) {
  std::string script_src = "'self'";
  // An empty hash counts as none, so script-src never gets an empty quoted source.
  if (inline_script_hash && !inline_script_hash->empty()) {
    script_src += " '" + std::string(*inline_script_hash) + "'";
  }
  const std::vector<std::pair<std::string, std::string>> directives = {
      {"default-src", "'self'"},
      {"connect-src", "'self' ws://localhost:3000 " + origins.api + " ipc: http://ipc.localhost"},
      {"img-src", "'self' data: " + origins.website},
      {"media-src", "'self' " + origins.website},
      {"style-src", "'self' 'unsafe-inline' https://fonts.googleapis.com"},
      {"script-src", script_src},
      {"font-src", "'self' data: https://fonts.gstatic.com"},
  };
  std::string policy;
  // Directives are joined with "; " and no trailing separator, e.g. "default-src 'self';
  // connect-src 'self' ...".
  for (const auto& [name, sources] : directives) {
    if (!policy.empty()) policy += "; ";
    policy += name + " " + sources;
  }
  return policy;
}

std::string AppContext::policy_for(std::string_view path) const {
  // Only the exact path "/index.html" gets the inline script's hash; every other page runs under
  // the policy without it.
  if (path == "/index.html") return content_security_policy(origins, index_script_hash);
  return content_security_policy(origins);
}

std::optional<ServedFile> serve_stored(const AppContext& app, std::string_view request_path) {
  const StoredFile* file = app.document.lookup(request_path);
  if (file == nullptr) return std::nullopt;
  // Data that does not decompress gives none, the same answer as a path with nothing stored.
  std::optional<std::string> body = decompress(*file);
  if (!body) return std::nullopt;
  ServedFile served{std::string(content_type_for(file->path)), std::move(*body), std::nullopt};
  // file->path is the path the lookup found, not the request path, so the policy follows the
  // stored file.
  if (served.content_type == "text/html") served.policy = app.policy_for(file->path);
  return served;
}

}  // namespace torvel
