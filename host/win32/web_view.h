#pragma once
// The web view inside one of the Win32 shell's windows, as the shell sees it: WebView2 in the program
// (webview2.h), a stand-in in the tests under Wine (stand_in_web_view.h), where WebView2 cannot run.
// Main thread only.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torvel {

// An answer to a request for a document of the program's own origin.
struct WebResponse {
  int status = 200;
  std::string reason = "OK";
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// What the web view tells its window. Every callback runs on the main thread.
struct WebViewEvents {
  // The top-level page posted a message on the bridge: the address of the page that posted it, and the
  // message as JSON text.
  std::function<void(const std::string& source, const std::string& message_json)> message;
  // A new top-level document is about to load (its scripts have not run yet).
  std::function<void()> document_changed;
  // A top-level navigation is starting: whether the web view may load it. Redirects ask again.
  std::function<bool(const std::string& uri, bool redirect, bool user_initiated)> navigation_starting;
  // The page asked for a new window (target "_blank", window.open). The web view never makes one.
  std::function<void(const std::string& uri, bool user_initiated)> new_window_requested;
  // A request for an address of the program's own origin: the answer, or none for "not found".
  std::function<std::optional<WebResponse>(const std::string& uri)> serve;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual void navigate(const std::string& uri) = 0;
  // The address of the top-level document shown now ("" before the first).
  virtual std::string source() const = 0;
  // Hands one message (JSON text) to the top-level page.
  virtual void post_message(const std::string& json) = 0;
  // Where the view lies in its window's client area.
  virtual void set_bounds(const RECT& bounds) = 0;
};

struct WebViewSettings {
  std::vector<std::string> document_start_scripts;  // run in every top-level document before its own
  std::string own_scheme;                           // "torvel": its requests go to WebViewEvents::serve
  std::wstring data_folder;                         // where the web view keeps its data between runs
  bool developer_tools = false;
};

// Makes web views. A web view may take a while to start: `done` gets it, or the reason it could not be
// made, on the main thread, after create returned or before.
class WebViewMaker {
 public:
  using Done = std::function<void(std::unique_ptr<WebView> view, std::string error)>;
  virtual ~WebViewMaker() = default;
  virtual void create(HWND parent, const WebViewSettings& settings, WebViewEvents events, Done done) = 0;
};

}  // namespace torvel
