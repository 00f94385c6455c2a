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
#include "core/command_table.h"
#include "core/dispatch.h"
#include "core/host_interfaces.h"
#include "core/link_policy.h"
#include "core/task_pool.h"

namespace torvel {

struct WindowSpec {
  std::string label;
  std::string page_path;  // relative to the document root: "index.html", "panel/3f2a-77"
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool keep_above = false;
  bool all_workspaces = false;
  bool main_window_link_rules = false;  // decide_navigation / decide_new_window
  // The label of an open window whose web process this one's page shares (a related view): one process
  // less, and the pages' shared code and data are held once. Empty: the context's own choice.
  std::string share_process_with;
  std::function<void()> on_destroyed;   // main thread, after the window left the registry
  // Where the window's frame first shows, in screen coordinates; none: where the window manager puts it.
  std::optional<std::pair<int, int>> position;
  // Told where the window's frame is each time the user (or the system) moves or resizes it.
  std::function<void(int x, int y, int width, int height)> on_moved;
};

class DesktopShell final : public EventSink, public WindowRegistry, public TaskRunner {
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
  // TaskRunner
  void run_on_worker(std::function<void()> task) override;
  void run_blocking(std::function<void()> task) override;

  const AppContext& app() const { return app_; }

  // After the main loop: waits at most `limit` for the commands still in flight; whether they all ended.
  bool wait_for_commands(std::chrono::milliseconds limit);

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
  std::optional<CommandResult> run_shell_command(Window& window, const std::string& name, const nlohmann::json& args);
  void open_url(const std::string& url, std::function<void(std::optional<std::string>)> done);
  bool shows_own_document(const Window& window) const;

  const AppContext& app_;
  const CommandTable& commands_;
  HiddenFlag& hidden_;
  CaptureExclusion& exclusion_;
  Options options_;
  LinkPolicyConfig link_policy_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  unsigned next_event_id_ = 1;
  bool automation_view_taken_ = false;
  TaskPool workers_;
  TaskPool blocking_;
};

// Hands an address to the system's default handler; failures go to the diagnostic log only.
void open_externally(const std::string& url);

}  // namespace torvel
