#pragma once
// Which addresses the main window may load itself and which go to the system's default handler.
// Pure functions over parsed URLs; the shell calls them from its navigation and new-window hooks.

#include <chrono>
#include <cstddef>
#include <deque>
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

// New windows that a script asks for without the user's gesture (after an await, from a timer): they go
// to the system like any other, but no page can flood the system's browser with them. Requests made on a
// gesture always pass; the others pass while fewer than `burst` passed within the last `span`.
class UngesturedWindowAllowance {
 public:
  using Clock = std::chrono::steady_clock;
  explicit UngesturedWindowAllowance(std::size_t burst = 3, std::chrono::milliseconds span = std::chrono::seconds(10))
      : burst_(burst), span_(span) {}

  bool allow(bool user_gesture, Clock::time_point now);

 private:
  std::size_t burst_;
  std::chrono::milliseconds span_;
  std::deque<Clock::time_point> passed_;
};

// Whether `open_externally` hands this address to the system at all: http, https, mailto and tel only.
bool opens_externally(const ParsedUrl& url);

// The website's host and scheme from its configured origin ("https://www.veridane.example" gives the
// bare host "veridane.example").
LinkPolicyConfig link_policy_for_website(std::string_view website_origin);

}  // namespace torvel
