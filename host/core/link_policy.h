#pragma once
// Which addresses the main window may load itself and which go to the system's default handler.
// Pure functions over parsed URLs; the shell calls them from its navigation and new-window hooks.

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

// The program's own document, the development server, the command transport, and the schemes that
// never leave the web view (blob:, data:, about:, asset:).
bool is_internal_url(const ParsedUrl& url, const LinkPolicyConfig& config);
// The service's website: its scheme and its host, bare or with "www."; subdomains are other sites.
bool is_website_url(const ParsedUrl& url, const LinkPolicyConfig& config);

// A top-level navigation of the main window: stay inside, or hand the address to the system (which
// ignores schemes it does not open) and keep the current page.
enum class NavigationDecision { Allow, OpenExternallyAndCancel };
NavigationDecision decide_navigation(const ParsedUrl& url, const LinkPolicyConfig& config);

// A server redirect of a top-level navigation of the main window, from the address being loaded to
// another. The website returns to the program with a redirect to the program's own document
// (torvel://localhost/auth/callback?code=…), which WebKit refuses to follow from http(s) to another
// scheme: the shell drops that redirect and loads the address as a new navigation, as a browser would
// after a 303. Only the website may send the window back that way; any other redirect is judged like a
// navigation.
enum class RedirectDecision { Follow, LoadAsNewNavigation, OpenExternallyAndCancel };
RedirectDecision decide_redirect(const ParsedUrl& from, const ParsedUrl& to, const LinkPolicyConfig& config);

// A request of the main window's page for a new window (target "_blank", window.open): the address goes
// to the system and no window is ever created.
enum class NewWindowDecision { OpenExternallyAndRefuse };
NewWindowDecision decide_new_window(const ParsedUrl& url);

// Whether `open_externally` hands this address to the system at all: http, https, mailto and tel only.
bool opens_externally(const ParsedUrl& url);

// The website's host and scheme from its configured origin ("https://www.veridane.example" gives the
// bare host "veridane.example").
LinkPolicyConfig link_policy_for_website(std::string_view website_origin);

}  // namespace torvel
