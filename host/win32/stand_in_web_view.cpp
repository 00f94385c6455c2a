/*
 * Stands in for a web view as a plain child window. StandInWebViews::create makes the window on a
 * later turn of the main loop and hands the view to `done` there. Each view registers itself under
 * its parent window, so the test can find it with in(). The test drives the page's side through
 * page_navigates, page_posts and page_opens_window, which report to the shell through
 * WebViewEvents just as navigate does.
 */
#include "stand_in_web_view.h"

#include "core/main_thread.h"

namespace torvel {

namespace {

constexpr wchar_t kClassName[] = L"TorvelStandInWebView";

// The live stand-ins by the window they sit in (main thread only).
std::map<HWND, StandInWebView*>& views() {
  // Keyed by parent window, so a parent has at most one entry; a later view in the same parent
  // replaces the earlier one.
  static std::map<HWND, StandInWebView*> by_parent;
  return by_parent;
}

void register_class() {
  // Runs once per process, and a class that already exists counts as registered. The window
  // procedure is the default one, so the window does nothing but paint its background.
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kClassName;
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  (void)registered;
}

// With scheme "torvel", "torvel:x" matches, while "torvel:" (nothing after the colon) and
// "torvelx:" do not; an empty scheme never matches.
bool has_scheme(const std::string& uri, const std::string& scheme) {
  return !scheme.empty() && uri.size() > scheme.size() + 1 && uri.compare(0, scheme.size(), scheme) == 0 &&
         uri[scheme.size()] == ':';
}

}  // namespace

StandInWebView::StandInWebView(HWND window, WebViewSettings settings, WebViewEvents events)
    : window_(window), settings_(std::move(settings)), events_(std::move(events)) {
  views()[GetParent(window_)] = this;
}

StandInWebView::~StandInWebView() {
  auto it = views().find(GetParent(window_));
  // Erased only while the entry is still this view, so destroying an older view does not
  // unregister a newer one in the same parent.
  if (it != views().end() && it->second == this) views().erase(it);
  if (IsWindow(window_)) DestroyWindow(window_);
}

void StandInWebView::set_bounds(const RECT& bounds) {
  bounds_ = bounds;
  MoveWindow(window_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
}

void StandInWebView::navigate(const std::string& uri) { go(uri, false, false); }

bool StandInWebView::page_navigates(const std::string& uri, bool user_initiated, bool redirect) {
  return go(uri, redirect, user_initiated);
}

bool StandInWebView::go(const std::string& uri, bool redirect, bool user_initiated) {
  // A refusal leaves the source, the last response and the document untouched, and reports false.
  if (events_.navigation_starting && !events_.navigation_starting(uri, redirect, user_initiated)) return false;
  if (has_scheme(uri, settings_.own_scheme)) {
    // Addresses of other schemes keep the previous response.
    last_response_ = events_.serve ? events_.serve(uri) : std::nullopt;
  }
  // The new document replaces the old one before any of its scripts run.
  source_ = uri;
  if (events_.document_changed) events_.document_changed();
  return true;
}

void StandInWebView::page_posts(const std::string& message_json) {
  if (events_.message) events_.message(source_, message_json);
}

void StandInWebView::page_opens_window(const std::string& uri, bool user_initiated) {
  if (events_.new_window_requested) events_.new_window_requested(uri, user_initiated);
}

void StandInWebViews::create(HWND parent, const WebViewSettings& settings, WebViewEvents events, Done done) {
  // Deferred to the main loop, so `done` runs after create has returned, as with WebView2.
  post_to_main([this, parent, settings, events = std::move(events), done = std::move(done)]() mutable {
    if (refuse_) {
      done(nullptr, *refuse_);
      return;
    }
    if (!IsWindow(parent)) {
      done(nullptr, "the window went away before its web view was ready");
      return;
    }
    register_class();
    RECT client{};
    GetClientRect(parent, &client);
    // Fills the parent's client area as it is at this moment; set_bounds moves the window later.
    HWND window = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom, parent,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
      done(nullptr, "the stand-in web view's window could not be made");
      return;
    }
    done(std::make_unique<StandInWebView>(window, std::move(settings), std::move(events)), {});
  });
}

StandInWebView* StandInWebViews::in(HWND parent) const {
  auto it = views().find(parent);
  return it == views().end() ? nullptr : it->second;
}

}  // namespace torvel
