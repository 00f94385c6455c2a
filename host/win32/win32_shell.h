#pragma once
// The Win32 shell: the program's top-level windows by label, each with a web view showing a page of the
// stored document, the command bridge and events through the shared page-message core, the main
// window's link rules, and keeping windows out of screen capture. Lives on the main thread (the one that
// runs the message loop) except for `emit`, `run_on_worker` and `run_blocking`, which any thread may call.

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/app_context.h"
#include "core/command_pools.h"
#include "core/command_table.h"
#include "core/dispatch.h"
#include "core/host_interfaces.h"
#include "core/link_policy.h"
#include "core/page_messages.h"
#include "core/main_window.h"
#include "web_view.h"

namespace torvel {

class Win32Shell final : public EventSink, public WindowRegistry, public CommandPools {
 public:
  struct Options {
    // Hands an address to the system's default handler: the error text when it could not.
    std::function<std::optional<std::string>(const std::string& url)> open_externally;
    // A window's web view could not be made (main thread): the window's label and the reason.
    std::function<void(const std::string& label, const std::string& error)> web_view_failed;
    std::wstring data_folder;  // the web views' data; empty: the web view's default
    bool developer_tools = false;
  };

  Win32Shell(const AppContext& app, const CommandTable& commands, HiddenFlag& hidden, CaptureExclusion& exclusion,
             WebViewMaker& web_views, Options options);
  ~Win32Shell() override;
  Win32Shell(const Win32Shell&) = delete;
  Win32Shell& operator=(const Win32Shell&) = delete;

  // Main thread. The error text when the window cannot be made (e.g. the label is in use). The window
  // shows at once; its page loads once its web view is ready.
  std::optional<std::string> create_window(WindowSpec spec);
  std::optional<std::string> destroy_window(const std::string& label);
  HWND find_window(const std::string& label) const;
  bool has_window(const std::string& label) const;
  // The web view of a window, once it is ready.
  WebView* web_view(const std::string& label) const;

  // EventSink
  void emit(std::string_view event, const nlohmann::json& payload) override;
  // WindowRegistry
  std::vector<std::string> labels() const override;
  std::optional<std::string> request_capture_exclusion(std::string_view label, bool excluded) override;

  const AppContext& app() const { return app_; }


 private:
  struct Window;
  static LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(Window& window, UINT message, WPARAM wparam, LPARAM lparam);

  void web_view_ready(const std::string& label, std::unique_ptr<WebView> view, const std::string& error);
  WebViewEvents events_for(const std::string& label);
  void on_page_message(const std::string& label, const std::string& source, const std::string& message_json);
  void post_to_page(const std::string& label, const std::string& json);
  bool allow_navigation(Window& window, const std::string& uri, bool redirect);
  void on_new_window(Window& window, const std::string& uri, bool user_initiated);
  std::optional<WebResponse> serve(const std::string& uri) const;
  void open_outside(const std::string& url);
  Window* find(const std::string& label) const;

  const AppContext& app_;
  HiddenFlag& hidden_;
  CaptureExclusion& exclusion_;
  WebViewMaker& web_views_;
  Options options_;
  LinkPolicyConfig link_policy_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  PageMessages messages_;
};

}  // namespace torvel
