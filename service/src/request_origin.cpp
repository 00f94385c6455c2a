#include "request_origin.h"

#include <algorithm>
#include <cctype>

#include "text_util.h"

namespace tv {

namespace {
bool is_loopback_name(std::string_view name) {
  if (name == "localhost" || name == "::1" || name.ends_with(".localhost")) return true;
  // 127.0.0.0/8, written as four decimal parts
  if (!name.starts_with("127.")) return false;
  int parts = 2, digits = 0;  // "127" and the part now being read
  for (char c : name.substr(4)) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (std::isdigit(static_cast<unsigned char>(c)) && ++digits <= 3) {
    } else {
      return false;
    }
  }
  return parts == 4 && digits > 0;
}
}  // namespace

std::string host_name_of(std::string_view host_header) {
  std::string_view h = host_header;
  while (!h.empty() && (h.front() == ' ' || h.front() == '\t')) h.remove_prefix(1);
  while (!h.empty() && (h.back() == ' ' || h.back() == '\t')) h.remove_suffix(1);
  std::string_view name, port;
  // A bracketed IPv6 literal: the name lies between the brackets, and only ":port" may follow.
  // "[::1]x" gives an empty result.
  if (h.starts_with("[")) {
    auto close = h.find(']');
    if (close == std::string_view::npos) return {};
    name = h.substr(1, close - 1);
    std::string_view rest = h.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(":")) return {};
    if (!rest.empty()) port = rest.substr(1);
  } else {
    // Without brackets the first colon splits name from port. An unbracketed "::1" therefore gives
    // the port ":1", which fails the digit check below and yields an empty name.
    auto colon = h.find(':');
    name = h.substr(0, colon);
    if (colon != std::string_view::npos) port = h.substr(colon + 1);
  }
  // A port is digits only: anything else is not a Host header a browser sends.
  for (char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return {};
  std::string out = to_lower(std::string(name));
  if (out.ends_with(".")) out.pop_back();  // "localhost." is the same name
  return out;
}

bool RequestOriginPolicy::host_allowed(std::string_view host_header) const {
  // An empty Host header passes, and any_host skips every check.
  if (host_header.empty() || any_host) return true;
  std::string name = host_name_of(host_header);
  // An empty name, from a malformed header or one like ":80", is refused.
  if (name.empty()) return false;
  if (is_loopback_name(name)) return true;
  return std::any_of(extra_host_names.begin(), extra_host_names.end(),
                     [&](const std::string &n) { return to_lower(n) == name; });
}

bool RequestOriginPolicy::origin_allowed(std::string_view origin_header, std::string_view host_header) const {
  if (origin_header.empty()) return true;
  if (origin_header == "null") return false;
  // Client origins are compared exactly and case-sensitively against the raw header, before Host
  // is looked at.
  if (std::find(client_origins.begin(), client_origins.end(), origin_header) != client_origins.end()) return true;
  if (host_header.empty() || !host_allowed(host_header)) return false;
  std::string own = "http://" + to_lower(trim(std::string(host_header)));
  std::string origin = to_lower(std::string(origin_header));
  // The default port is left out of an origin.
  if (own.ends_with(":80")) own.resize(own.size() - 3);
  return origin == own;
}

bool is_json_content_type(std::string_view content_type) {
  auto semicolon = content_type.find(';');
  std::string type = to_lower(trim(std::string(content_type.substr(0, semicolon))));
  return type == "application/json";
}

}  // namespace tv
