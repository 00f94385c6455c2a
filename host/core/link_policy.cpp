/*
 * Parses addresses into a lower-case scheme and host plus a path, and judges them against a config
 * derived from the website's origin. Navigation decisions build on is_internal_url and
 * is_website_url, redirect decisions build on navigation, and new windows always go outside.
 * UngesturedWindowAllowance counts only the requests that passed through the same instance.
 */
#include "link_policy.h"

#include <algorithm>
#include <cctype>

namespace torvel {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// A scheme begins with a letter and holds only letters, digits, '+', '-' and '.'; "1x:" or ":x"
// gives an invalid result.
bool valid_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s.front()))) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

std::string strip_www(std::string host) {
  if (host.rfind("www.", 0) == 0) host.erase(0, 4);
  return host;
}

}  // namespace

ParsedUrl parse_url(std::string_view url) {
  ParsedUrl out;
  auto colon = url.find(':');
  if (colon == std::string_view::npos || !valid_scheme(url.substr(0, colon))) return out;
  out.scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  // Web addresses treat a backslash like a slash, so "https://a.example\\@b.example" is a page of a.example
  // and must not pass for b.example.
  const bool special = out.scheme == "http" || out.scheme == "https" || out.scheme == "ws" || out.scheme == "wss" ||
                       out.scheme == "ftp" || out.scheme == "file";
  const char* delimiters = special ? "/?#\\" : "/?#";
  // A host is read only after "//", or for special schemes after "\\\\" or "/\\"; "mailto:a@b"
  // gets an empty host and "a@b" as its path.
  if (rest.substr(0, 2) == "//" || (special && (rest.substr(0, 2) == "\\\\" || rest.substr(0, 2) == "/\\"))) {
    rest.remove_prefix(2);
    auto end = rest.find_first_of(delimiters);
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // A bracketed IPv6 host keeps its brackets and ends at ']', so its colons are not mistaken for
    // a port.
    if (!authority.empty() && authority.front() == '[') {
      auto close = authority.find(']');
      out.host = lower(authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
    } else {
      out.host = lower(authority.substr(0, authority.find(':')));
    }
  }
  // Query and fragment are cut from the path; a valid scheme alone makes the result valid, even
  // with no host.
  out.path = std::string(rest.substr(0, rest.find_first_of("?#")));
  out.valid = true;
  return out;
}

bool is_internal_url(const ParsedUrl& url, const LinkPolicyConfig& config) {
  if (!url.valid) return false;
  for (std::string_view s : {"blob", "data", "about", "asset"}) {
    if (url.scheme == s) return true;
  }
  if (url.scheme == config.own_scheme) return true;
  return url.host == "localhost" || url.host == "ipc.localhost";
}

bool is_website_url(const ParsedUrl& url, const LinkPolicyConfig& config) {
  if (!url.valid || url.scheme != config.website_scheme || config.website_host.empty()) return false;
  return url.host == config.website_host || url.host == "www." + config.website_host;
}

NavigationDecision decide_navigation(const ParsedUrl& url, const LinkPolicyConfig& config) {
  if (is_internal_url(url, config) || is_website_url(url, config)) return NavigationDecision::Allow;
  return NavigationDecision::OpenExternallyAndCancel;
}

RedirectDecision decide_redirect(const ParsedUrl& from, const ParsedUrl& to, const LinkPolicyConfig& config) {
  const bool own_document = to.valid && to.scheme == config.own_scheme && to.host == "localhost";
  // Only a page on the website is reloaded into the own document; a redirect there from anywhere
  // else is judged as a navigation, which follows it because the own scheme is internal.
  if (own_document && from.scheme != config.own_scheme && is_website_url(from, config)) {
    return RedirectDecision::LoadAsNewNavigation;
  }
  return decide_navigation(to, config) == NavigationDecision::Allow ? RedirectDecision::Follow
                                                                    : RedirectDecision::OpenExternallyAndCancel;
}

NewWindowDecision decide_new_window(const ParsedUrl&) { return NewWindowDecision::OpenExternallyAndRefuse; }

bool UngesturedWindowAllowance::allow(bool user_gesture, Clock::time_point now) {
  if (user_gesture) return true;
  while (!passed_.empty() && now - passed_.front() >= span_) passed_.pop_front();
  // With the defaults, ungestured requests at 0, 1 and 2 s pass, one at 5 s is refused and not
  // recorded, and one at 10 s passes since the 0 s entry has aged out.
  if (passed_.size() >= burst_) return false;
  passed_.push_back(now);
  return true;
}

bool opens_externally(const ParsedUrl& url) {
  if (!url.valid) return false;
  return url.scheme == "http" || url.scheme == "https" || url.scheme == "mailto" || url.scheme == "tel";
}

LinkPolicyConfig link_policy_for_website(std::string_view website_origin) {
  LinkPolicyConfig config;
  ParsedUrl origin = parse_url(website_origin);
  config.website_host = strip_www(origin.host);
  // An origin with no scheme does not parse, leaving the host empty, so is_website_url never
  // matches.
  config.website_scheme = origin.scheme.empty() ? "https" : origin.scheme;
  return config;
}

}  // namespace torvel
