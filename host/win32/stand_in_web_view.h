#pragma once
// A web view without a web engine, for the Win32 shell's tests under Wine (where WebView2 cannot run):
// a child window that behaves towards the shell as WebView2 does (it is made asynchronously, asks before
// each top-level navigation, fetches the program's own documents from the shell, reports a new document
// before it loads), while the test acts as the page: it posts messages, follows links, asks for windows,
// and reads what the shell posted back.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "web_view.h"

namespace torvel {

class StandInWebView final : public WebView {
 public:
  StandInWebView(HWND window, WebViewSettings settings, WebViewEvents events);
  ~StandInWebView() override;

  // WebView
  void navigate(const std::string& uri) override;
  std::string source() const override { return source_; }
  void post_message(const std::string& json) override { received_.push_back(json); }
  void set_bounds(const RECT& bounds) override;

  // The page's side.
  void page_posts(const std::string& message_json);
  // A navigation the page starts (a link, a form, location.href), or a server redirect of the current
  // one: whether the web view went there.
  bool page_navigates(const std::string& uri, bool user_initiated = true, bool redirect = false);
  void page_opens_window(const std::string& uri, bool user_initiated = true);

  // What the page got and was given.
  const std::vector<std::string>& received() const { return received_; }
  void forget_received() { received_.clear(); }
  // The shell's answer to the last request for an own document: none when it had nothing there.
  const std::optional<WebResponse>& last_response() const { return last_response_; }
  const WebViewSettings& settings() const { return settings_; }
  HWND window() const { return window_; }
  RECT bounds() const { return bounds_; }

 private:
  bool go(const std::string& uri, bool redirect, bool user_initiated);

  HWND window_;
  WebViewSettings settings_;
  WebViewEvents events_;
  std::string source_;
  std::vector<std::string> received_;
  std::optional<WebResponse> last_response_;
  RECT bounds_{};
};

class StandInWebViews final : public WebViewMaker {
 public:
  // Web views come ready on a later turn of the main loop, as WebView2's do; `refuse` makes each creation
  // fail with that text instead.
  explicit StandInWebViews(std::optional<std::string> refuse = std::nullopt) : refuse_(std::move(refuse)) {}

  void create(HWND parent, const WebViewSettings& settings, WebViewEvents events, Done done) override;

  // The view inside the window `parent`, while it lives; null before it is ready or after it is gone.
  StandInWebView* in(HWND parent) const;

 private:
  friend class StandInWebView;
  std::optional<std::string> refuse_;
};

}  // namespace torvel
