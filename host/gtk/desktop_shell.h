#pragma once
// The GTK/WebKit shell: the web context shared by all windows, the window registry keyed by label, the
// stored-document scheme, the command bridge and event delivery. Lives on the main thread except for
// `emit`, `run_on_worker` and `run_blocking`, which any thread may call.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/app_context.h"
#include "core/command_pools.h"
#include "core/command_table.h"
#include "core/dispatch.h"
#include "core/host_interfaces.h"
#include "core/link_policy.h"
#include "core/page_messages.h"
#include "core/main_window.h"

namespace torvel {


class DesktopShell final : public EventSink, public WindowRegistry, public CommandPools {
 public:
  struct Options {
    bool automation = false;  // let WebKitWebDriver drive the windows
  };

  DesktopShell(const AppContext& app, const CommandTable& commands, HiddenFlag& hidden,
               CaptureExclusion& exclusion, Options options);
  ~DesktopShell() override;

  // Main thread. The error text when the window cannot be made (e.g. the label is in use).
  std::optional<std::string> create_window(WindowSpec spec);
  std::optional<std::string> destroy_window(const std::string& label);
  GtkWindow* find_window(const std::string& label) const;
  bool has_window(const std::string& label) const;

  // EventSink
  void emit(std::string_view event, const nlohmann::json& payload) override;
  // WindowRegistry
  std::vector<std::string> labels() const override;
  std::optional<std::string> request_capture_exclusion(std::string_view label, bool excluded) override;

  const AppContext& app() const { return app_; }

 private:
  struct Window;
  static void handle_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean handle_message(WebKitUserContentManager* manager, JSCValue* value,
                                 WebKitScriptMessageReply* reply, gpointer window);
  static gboolean handle_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer window);
  static GtkWidget* handle_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer window);
  static void handle_destroy(GtkWidget* widget, gpointer window);
  static gboolean report_moved(GtkWidget* widget, GdkEvent* event, gpointer window);
  static void handle_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window);
  static void handle_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* handle_automation_create_view(WebKitAutomationSession* session, gpointer self);

  void serve(WebKitURISchemeRequest* request);
  void on_message(Window& window, JSCValue* value, WebKitScriptMessageReply* reply);
  void deliver_event(const std::string& label, const std::string& event, const std::string& payload_json);
  bool shows_own_document(const Window& window) const;

  const AppContext& app_;
  const CommandTable& commands_;
  HiddenFlag& hidden_;
  CaptureExclusion& exclusion_;
  Options options_;
  LinkPolicyConfig link_policy_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  PageMessages messages_;
  bool automation_view_taken_ = false;
};

// Hands an address to the system's default handler; failures go to the diagnostic log only.
void open_externally(const std::string& url);
// The same for an address a page asked for: the error text when the system could not open it.
std::optional<std::string> launch_default_handler(const std::string& url);

}  // namespace torvel
