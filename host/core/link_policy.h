#pragma once
// Which addresses the main window may load itself and which go to the system's default handler.
// Pure functions over parsed URLs.

#include <string>
#include <string_view>

namespace torvel {

struct ParsedUrl {
  std::string scheme;  // lower case, without ':'
  std::string host;    // lower case; empty for schemes without one (data:, mailto:)
  std::string path;
  bool valid = false;
};

ParsedUrl parse_url(std::string_view url);

struct LinkPolicyConfig {
  std::string own_scheme = "torvel";   // the scheme the stored document is served under
  std::string website_host;            // the service website's host, bare form (no "www.")
  std::string website_scheme = "https";
};

bool is_internal_url(const ParsedUrl& url, const LinkPolicyConfig& config);
bool is_website_url(const ParsedUrl& url, const LinkPolicyConfig& config);

enum class NavigationDecision { Allow, OpenExternallyAndCancel };
NavigationDecision decide_navigation(const ParsedUrl& url, const LinkPolicyConfig& config);

// Whether `open_externally` hands this address to the system at all.
bool opens_externally(const ParsedUrl& url);

// The website's host and scheme from its configured origin ("https://www.veridane.example" gives the
// bare host "veridane.example").
LinkPolicyConfig link_policy_for_website(std::string_view website_origin);

}  // namespace torvel
