/*
 * Registers one window class, then keeps each top-level window's record in a map by label, passing
 * that record to CreateWindowExW so the static window procedure can find it through GWLP_USERDATA
 * and forward messages to `handle`. `create_window` makes and shows the window before asking the
 * web view maker for its view; `web_view_ready` later fits the view to the client area and loads
 * the page from the program's own origin. Web view callbacks hold the label rather than the
 * record, and most of them look the window up again, doing nothing once it is gone. Page messages
 * go through PageMessages, with answers and events returned by `post_to_page`; navigations and
 * new-window requests pass the link policy, and refused addresses may go to the system. WM_DESTROY
 * takes the window out of the map, and the last one to go ends the message loop.
 */
#include "win32_shell.h"

#include "core/diagnostic_log.h"
#include "core/main_thread.h"
#include "core/page_scripts.h"
#include "wide_text.h"

namespace torvel {

namespace {

constexpr wchar_t kWindowClass[] = L"TorvelWindow";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
// The program's icon in its resources (windows/torvel.rc.in).
constexpr int kIconResource = 1;

// The outer size of a window whose client area is `width` x `height`.
SIZE frame_size(int width, int height, DWORD ex_style) {
  // AdjustWindowRectEx grows the rectangle outward by the borders and caption, so left and top go
  // negative; right minus left is the full outer width, e.g. a 800-wide client with a frame of 8
  // per side gives 816.
  RECT rect{0, 0, width, height};
  // FALSE for the menu: neither the class nor CreateWindowExW gives these windows one.
  AdjustWindowRectEx(&rect, kStyle, FALSE, ex_style);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

// Owned by `windows_` through a unique_ptr, so its address stays fixed while the window lives;
// GWLP_USERDATA and every message depend on that.
struct Win32Shell::Window {
  Win32Shell* shell = nullptr;
  WindowSpec spec;
  HWND hwnd = nullptr;
  DWORD ex_style = 0;
  std::unique_ptr<WebView> view;
  // The address the top-level document is being loaded from, after the redirects followed so far.
  std::string loading_url;
  // The new windows its pages ask for without a gesture.
  UngesturedWindowAllowance ungestured_windows;
  // Moves are reported once the window stands where it was made.
  bool reporting_moves = false;
};

Win32Shell::Win32Shell(const AppContext& app, const CommandTable& commands, HiddenFlag& hidden,
                       CaptureExclusion& exclusion, WebViewMaker& web_views, Options options)
    : app_(app),
      hidden_(hidden),
      exclusion_(exclusion),
      web_views_(web_views),
      options_(std::move(options)),
      link_policy_(link_policy_for_website(app.origins.website)),
      messages_(commands, *this, app.own_origin, app.version.text,
                PageMessages::Platform{
                    [](std::function<void()> task) { post_to_main(std::move(task)); },
                    [] { return on_main_thread(); },
                    [this](const std::string& url) -> std::optional<std::string> {
                      // The page receives this text as the failure when the shell was given no
                      // handler.
                      if (!options_.open_externally) return std::string("no handler for addresses on this system");
                      return options_.open_externally(url);
                    },
                    [this](const std::string& label, const std::string& event, const std::string& payload_json) {
                      // Events for a closed window, or one showing a foreign page, are dropped in
                      // `post_to_page`.
                      post_to_page(label, web_message_event(event, payload_json));
                    }}) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = &Win32Shell::window_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(kIconResource));
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // A system colour index plus one stands for that colour's brush, as the Win32 class convention
  // requires.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  // A class already registered in this process is usable as it is; any other failure is only
  // logged, and window creation fails later.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    log_error("the program's window class could not be registered");
  }
}

Win32Shell::~Win32Shell() {
  // Windows still open go without telling anyone: the program is ending.
  for (auto& [label, window] : windows_) {
    window->spec.on_destroyed = nullptr;
    // Clearing the record pointer first sends WM_DESTROY from DestroyWindow to DefWindowProcW, so
    // `handle` never extracts from `windows_` while this loop walks it.
    SetWindowLongPtrW(window->hwnd, GWLP_USERDATA, 0);
    // The web view goes before the window that hosts it.
    window->view.reset();
    DestroyWindow(window->hwnd);
  }
  windows_.clear();
}

Win32Shell::Window* Win32Shell::find(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::optional<std::string> Win32Shell::create_window(WindowSpec spec) {
  if (windows_.count(spec.label)) return "a window with the label `" + spec.label + "` already exists";

  auto window = std::make_unique<Window>();
  window->shell = this;
  window->spec = std::move(spec);
  // Kept on the record because the frame size here and the least size in WM_GETMINMAXINFO must use
  // the same extended style.
  window->ex_style = window->spec.keep_above ? WS_EX_TOPMOST : 0;
  Window* w = window.get();

  const SIZE size = frame_size(w->spec.width, w->spec.height, w->ex_style);
  const int x = w->spec.position ? w->spec.position->first : CW_USEDEFAULT;
  const int y = w->spec.position ? w->spec.position->second : CW_USEDEFAULT;
  // The record goes in as the creation parameter; messages sent during this call already reach
  // `handle`, before the window is in `windows_`.
  HWND hwnd = CreateWindowExW(w->ex_style, kWindowClass, widen(w->spec.title).c_str(), kStyle, x, y, size.cx, size.cy,
                              nullptr, nullptr, GetModuleHandleW(nullptr), w);
  // On failure the unique_ptr still owns the record and frees it on return.
  if (hwnd == nullptr) {
    return "the window `" + w->spec.label + "` could not be made (error " + std::to_string(GetLastError()) + ")";
  }
  const std::string label = w->spec.label;
  windows_.emplace(label, std::move(window));

  // Capture exclusion is part of creating the window, before it is first shown.
  exclusion_.apply(hwnd, hidden_.get());
  ShowWindow(hwnd, SW_SHOWNORMAL);
  SetForegroundWindow(hwnd);
  // Set only after the first show, so the moves of placing and showing the window are not reported
  // through `on_moved`.
  w->reporting_moves = true;

  WebViewSettings settings;
  settings.document_start_scripts = {kBridgeScript, kLinkOpenerScript};
  settings.own_scheme = parse_url(app_.own_origin).scheme;
  settings.data_folder = options_.data_folder;
  settings.developer_tools = options_.developer_tools;
  // The callback may arrive after the window has closed, so it carries the label, not the record.
  web_views_.create(hwnd, settings, events_for(label),
                    [this, label](std::unique_ptr<WebView> view, std::string error) {
                      web_view_ready(label, std::move(view), error);
                    });
  return std::nullopt;
}

void Win32Shell::web_view_ready(const std::string& label, std::unique_ptr<WebView> view, const std::string& error) {
  Window* w = find(label);
  if (w == nullptr) return;  // closed while its web view was being made
  if (!view) {
    log_error("the window `" + label + "` has no web view: " + error);
    // The window stays open, showing no page.
    if (options_.web_view_failed) options_.web_view_failed(label, error);
    return;
  }
  w->view = std::move(view);
  RECT client{};
  GetClientRect(w->hwnd, &client);
  // Later sizes come from WM_SIZE; this fits the view to the window as it stands now.
  w->view->set_bounds(client);
  w->view->navigate(app_.own_origin + "/" + w->spec.page_path);
}

WebViewEvents Win32Shell::events_for(const std::string& label) {
  WebViewEvents events;
  events.message = [this, label](const std::string& source, const std::string& message_json) {
    on_page_message(label, source, message_json);
  };
  events.document_changed = [this, label] { messages_.document_changed(label); };
  // A window that is gone answers false, refusing the navigation.
  events.navigation_starting = [this, label](const std::string& uri, bool redirect, bool) {
    Window* w = find(label);
    return w != nullptr && allow_navigation(*w, uri, redirect);
  };
  events.new_window_requested = [this, label](const std::string& uri, bool user_initiated) {
    if (Window* w = find(label)) on_new_window(*w, uri, user_initiated);
  };
  // Serving depends on the address only, not on the window that asks.
  events.serve = [this](const std::string& uri) { return serve(uri); };
  return events;
}

void Win32Shell::on_page_message(const std::string& label, const std::string& source, const std::string& message_json) {
  // The page's bridge numbers every call; a message without a number has no one to answer.
  const std::optional<std::uint64_t> id = web_message_call_id(message_json);
  if (!id) {
    log_error("a page of the window `" + label + "` posted a message without a call number");
    return;
  }
  // The reply closure keeps the call number; it goes through `post_to_page`, so a reply for a
  // window closed meanwhile is dropped.
  messages_.receive(label, source, message_json, [this, label, call = *id](const std::string& envelope) {
    post_to_page(label, web_message_reply(call, envelope));
  });
}

void Win32Shell::post_to_page(const std::string& label, const std::string& json) {
  Window* w = find(label);
  if (w == nullptr || !w->view) return;
  // Answers and events are for the program's own pages: a page of another origin that took the window's
  // place gets none of them.
  if (!shows_document_of(w->view->source(), app_.own_origin)) return;
  w->view->post_message(json);
}

bool Win32Shell::allow_navigation(Window& window, const std::string& uri, bool redirect) {
  // Windows without the main window's rules may navigate anywhere.
  if (!window.spec.main_window_link_rules) return true;
  const ParsedUrl parsed = parse_url(uri);
  // A redirect is judged against the address it comes from; Follow moves `loading_url` on, so each
  // hop of a chain is judged from the one before.
  if (redirect) {
    switch (decide_redirect(parse_url(window.loading_url), parsed, link_policy_)) {
      case RedirectDecision::Follow:
        window.loading_url = uri;
        return true;
      case RedirectDecision::LoadAsNewNavigation:
        // The redirect is dropped and the window loads the address itself, as a browser does after a 303.
        post_to_main([this, label = window.spec.label, uri] {
          Window* w = find(label);
          if (w != nullptr && w->view) w->view->navigate(uri);
        });
        return false;
      case RedirectDecision::OpenExternallyAndCancel:
        open_outside(uri);
        return false;
    }
  }
  // An ordinary navigation is judged by its own address alone.
  if (decide_navigation(parsed, link_policy_) == NavigationDecision::Allow) {
    window.loading_url = uri;
    return true;
  }
  // `open_outside` drops addresses the system may not open, so a refusal can also mean nothing
  // opens at all.
  open_outside(uri);
  return false;
}

void Win32Shell::on_new_window(Window& window, const std::string& uri, bool user_initiated) {
  // No page opens a window of its own; the main window's go to the system.
  if (!window.spec.main_window_link_rules) return;
  // Every request, gestured or not, passes the window's own allowance with the current time.
  if (!window.ungestured_windows.allow(user_initiated, UngesturedWindowAllowance::Clock::now())) {
    log_error("refused a new window asked for without a gesture: " + uri);
    return;
  }
  if (decide_new_window(parse_url(uri)) == NewWindowDecision::OpenExternallyAndRefuse) open_outside(uri);
}

std::optional<WebResponse> Win32Shell::serve(const std::string& uri) const {
  const std::optional<std::string_view> path = document_path(uri, app_.own_origin);
  // Addresses outside the program's own origin get no answer from here.
  if (!path) return std::nullopt;
  std::optional<ServedFile> file = serve_stored(app_, *path);
  if (!file) return std::nullopt;
  WebResponse response;
  response.content_type = file->content_type;
  response.body = std::move(file->body);
  response.headers.emplace_back("Content-Type", file->content_type);
  // The policy header is added only when the stored file carries one.
  if (file->policy) response.headers.emplace_back("Content-Security-Policy", *file->policy);
  return response;
}

void Win32Shell::open_outside(const std::string& url) {
  // Both are needed: an address the policy lets go outside, and a handler; otherwise the address
  // is silently dropped.
  if (!opens_externally(parse_url(url)) || !options_.open_externally) return;
  if (auto error = options_.open_externally(url)) log_error("could not open " + url + ": " + *error);
}

std::optional<std::string> Win32Shell::destroy_window(const std::string& label) {
  // No error for an unknown label; the map entry is removed later, by WM_DESTROY, not here.
  if (Window* w = find(label)) DestroyWindow(w->hwnd);
  return std::nullopt;
}

HWND Win32Shell::find_window(const std::string& label) const {
  Window* w = find(label);
  return w == nullptr ? nullptr : w->hwnd;
}

bool Win32Shell::has_window(const std::string& label) const { return windows_.count(label) != 0; }

WebView* Win32Shell::web_view(const std::string& label) const {
  Window* w = find(label);
  return w == nullptr ? nullptr : w->view.get();
}

std::vector<std::string> Win32Shell::labels() const {
  std::vector<std::string> out;
  for (const auto& [label, _] : windows_) out.push_back(label);
  return out;
}

std::optional<std::string> Win32Shell::request_capture_exclusion(std::string_view label, bool excluded) {
  // An unknown label is ignored and still reported as success.
  if (Window* w = find(std::string(label))) exclusion_.apply(w->hwnd, excluded);
  return std::nullopt;
}

void Win32Shell::emit(std::string_view event, const nlohmann::json& payload) { messages_.emit(event, payload); }



LRESULT CALLBACK Win32Shell::window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Messages before WM_NCCREATE, and any after WM_DESTROY cleared the pointer, find no record and
  // go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* window = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    window->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return window->shell->handle(*window, message, wparam, lparam);
}

LRESULT Win32Shell::handle(Window& window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      // The least size is given for the client area; here it becomes the outer size the system
      // tracks.
      const SIZE least = frame_size(window.spec.min_width, window.spec.min_height, window.ex_style);
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = {least.cx, least.cy};
      return 0;
    }
    case WM_SIZE:
      // Before its web view is ready the window has nothing to fit; `web_view_ready` sizes the
      // view when it arrives.
      if (window.view) {
        RECT client{};
        GetClientRect(window.hwnd, &client);
        window.view->set_bounds(client);
      }
      break;
    case WM_WINDOWPOSCHANGED:
      if (window.reporting_moves && window.spec.on_moved) {
        RECT frame{};
        GetWindowRect(window.hwnd, &frame);
        window.spec.on_moved(frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
      }
      break;  // DefWindowProc turns it into WM_SIZE and WM_MOVE
    case WM_DESTROY: {
      // The window leaves the registry first: whatever its owner does next finds it gone.
      SetWindowLongPtrW(window.hwnd, GWLP_USERDATA, 0);
      // `node` holds the record's unique_ptr, so `window` stays valid until this case returns and
      // is freed then.
      auto node = windows_.extract(window.spec.label);
      messages_.window_closed(window.spec.label);
      window.view.reset();
      // Moved out so the owner's callback runs once, and the record keeps no copy of it.
      auto on_destroyed = std::move(window.spec.on_destroyed);
      if (on_destroyed) on_destroyed();
      // The process ends when its last window has closed.
      if (windows_.empty()) PostQuitMessage(0);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window.hwnd, message, wparam, lparam);
}

}  // namespace torvel
