#include "desktop_shell.h"

#include <libsoup/soup.h>

#include "core/diagnostic_log.h"
#include "core/shell_permissions.h"
#include "main_thread.h"
#include "core/page_scripts.h"

namespace torvel {

struct DesktopShell::Window {
  DesktopShell* shell = nullptr;
  WindowSpec spec;
  GtkWidget* widget = nullptr;
  WebKitWebView* view = nullptr;
  // The address the top-level document is being loaded from, after the redirects followed so far: the
  // web view already reports a redirect's target while the redirect is being decided.
  std::string loading_url;
  // The new windows its pages ask for without a gesture.
  UngesturedWindowAllowance ungestured_windows;
};

namespace {

std::string own_uri(const std::string& origin, const std::string& page_path) { return origin + "/" + page_path; }

}  // namespace

DesktopShell::DesktopShell(const AppContext& app, const CommandTable& commands, HiddenFlag& hidden,
                           CaptureExclusion& exclusion, Options options)
    : app_(app),
      commands_(commands),
      hidden_(hidden),
      exclusion_(exclusion),
      options_(options),
      link_policy_(link_policy_for_website(app.origins.website)),
      messages_(commands, *this, app.own_origin, app.version.text,
                PageMessages::Platform{
                    [](std::function<void()> task) { post_to_main(std::move(task)); },
                    [] { return on_main_thread(); },
                    [](const std::string& url) { return launch_default_handler(url); },
                    [this](const std::string& label, const std::string& event, const std::string& payload_json) {
                      deliver_event(label, event, payload_json);
                    }}) {
  // Web data (local storage with the sign-in, preferences, caches) lives under the user's data directory
  // and survives restarts; every window shares it through the one context.
  std::string base = std::string(g_get_user_data_dir()) + "/" + app.identifier + "/webview";
  std::string cache = std::string(g_get_user_cache_dir()) + "/" + app.identifier + "/webview";
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  webkit_web_context_register_uri_scheme(context_, "torvel", &DesktopShell::handle_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, "torvel");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "torvel");

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&DesktopShell::handle_automation_started), this);
  }
}

DesktopShell::~DesktopShell() {
  windows_.clear();
  if (context_) g_object_unref(context_);
}

// "configure-event": tells the window's spec where its frame now is, as gtk_window_move takes it back.
gboolean DesktopShell::report_moved(GtkWidget* widget, GdkEvent*, gpointer window) {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  static_cast<Window*>(window)->spec.on_moved(x, y, width, height);
  return FALSE;
}

std::optional<std::string> DesktopShell::create_window(WindowSpec spec) {
  if (windows_.count(spec.label)) return "a window with the label `" + spec.label + "` already exists";

  auto window = std::make_unique<Window>();
  window->shell = this;
  window->spec = std::move(spec);
  Window* w = window.get();

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "torvel", nullptr)) {
    g_object_unref(content);
    return std::string("the command bridge could not be registered");
  }
  g_signal_connect(content, "script-message-with-reply-received::torvel", G_CALLBACK(&DesktopShell::handle_message), w);
  for (const char* source : {kBridgeScript, kLinkOpenerScript}) {
    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  // A related view takes its web context (ours) and whether it is driven by automation from the view it
  // is related to; its own content manager keeps its bridge messages apart.
  auto related = windows_.find(w->spec.share_process_with);
  GtkWidget* view_widget =
      related != windows_.end() && related->second->view
          ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related->second->view, "user-content-manager",
                                    content, nullptr))
          : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                    "is-controlled-by-automation", options_.automation, nullptr));
  g_object_unref(content);
  w->view = WEBKIT_WEB_VIEW(view_widget);

  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.automation);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("TORVEL_DEVTOOLS") != nullptr);
  // WebKit drops a window.open made without a gesture before asking us: where the link rules apply,
  // such a request reaches them and goes to the system like every other address the page may not open.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, w->spec.main_window_link_rules);

  w->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gw = GTK_WINDOW(w->widget);
  gtk_window_set_title(gw, w->spec.title.c_str());
  gtk_window_set_default_size(gw, w->spec.width, w->spec.height);
  GdkGeometry hints{};
  hints.min_width = w->spec.min_width;
  hints.min_height = w->spec.min_height;
  gtk_window_set_geometry_hints(gw, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_keep_above(gw, w->spec.keep_above);
  if (w->spec.all_workspaces) gtk_window_stick(gw);
  if (w->spec.position) gtk_window_move(gw, w->spec.position->first, w->spec.position->second);
  if (w->spec.on_moved) g_signal_connect(w->widget, "configure-event", G_CALLBACK(&report_moved), w);
  gtk_container_add(GTK_CONTAINER(w->widget), view_widget);

  g_signal_connect(w->widget, "destroy", G_CALLBACK(&DesktopShell::handle_destroy), w);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(&DesktopShell::handle_load_changed), w);
  if (w->spec.main_window_link_rules) {
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&DesktopShell::handle_decide_policy), w);
    g_signal_connect(w->view, "create", G_CALLBACK(&DesktopShell::handle_create), w);
  }

  // The page starts loading first: that starts WebKit's web process, the longest step before the
  // page's first paint, which then runs beside the rest of the window's making.
  const std::string label = w->spec.label;
  const std::string uri = own_uri(app_.own_origin, w->spec.page_path);
  windows_.emplace(label, std::move(window));
  webkit_web_view_load_uri(w->view, uri.c_str());

  // Capture exclusion is part of creating the window, before it is first shown.
  gtk_widget_realize(w->widget);
  exclusion_.apply(w->widget, hidden_.get());
  gtk_widget_show_all(w->widget);
  gtk_window_present(gw);
  return std::nullopt;
}

std::optional<std::string> DesktopShell::destroy_window(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  gtk_widget_destroy(it->second->widget);
  return std::nullopt;
}

GtkWindow* DesktopShell::find_window(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : GTK_WINDOW(it->second->widget);
}

bool DesktopShell::has_window(const std::string& label) const { return windows_.count(label) != 0; }

std::vector<std::string> DesktopShell::labels() const {
  std::vector<std::string> out;
  for (const auto& [label, _] : windows_) out.push_back(label);
  return out;
}

std::optional<std::string> DesktopShell::request_capture_exclusion(std::string_view label, bool excluded) {
  auto it = windows_.find(std::string(label));
  if (it == windows_.end()) return std::nullopt;
  exclusion_.apply(it->second->widget, excluded);
  return std::nullopt;
}



void DesktopShell::emit(std::string_view event, const nlohmann::json& payload) { messages_.emit(event, payload); }

void DesktopShell::deliver_event(const std::string& label, const std::string& event, const std::string& payload_json) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // One function with the event as its arguments, never a script of its own per event: the page's
  // JavaScript engine keeps the code of every distinct script it ran in its cache for a while, and a
  // listening session sends four sound chunks a second, each a different script of 20 KB.
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
  webkit_web_view_call_async_javascript_function(it->second->view, kDeliverEvent, -1, g_variant_builder_end(&arguments),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool DesktopShell::shows_own_document(const Window& window) const {
  const char* uri = webkit_web_view_get_uri(window.view);
  return uri != nullptr && shows_document_of(uri, app_.own_origin);
}

void DesktopShell::handle_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<DesktopShell*>(self)->serve(request);
}

void DesktopShell::serve(WebKitURISchemeRequest* request) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<ServedFile> file = serve_stored(app_, path ? path : "/");
  if (!file) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new(file->body.data(), file->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->body.size()));
  webkit_uri_scheme_response_set_content_type(response, file->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", file->content_type.c_str());
  if (file->policy) soup_message_headers_append(headers, "Content-Security-Policy", file->policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean DesktopShell::handle_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer window) {
  auto* w = static_cast<Window*>(window);
  w->shell->on_message(*w, value, reply);
  return TRUE;
}

namespace {

// Answers one bridge call on the main thread and lets go of the reply.
void answer(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& envelope) {
  JSCValue* value = jsc_value_new_from_json(js, envelope.c_str());
  if (value != nullptr) {
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(reply, "The command's answer could not be read.");
  }
  webkit_script_message_reply_unref(reply);
  g_object_unref(js);
}

}  // namespace

void DesktopShell::on_message(Window& window, JSCValue* value, WebKitScriptMessageReply* reply) {
  webkit_script_message_reply_ref(reply);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  std::string message;
  if (char* text = jsc_value_to_json(value, 0)) {
    message = text;
    g_free(text);
  }
  const char* uri = webkit_web_view_get_uri(window.view);
  messages_.receive(window.spec.label, uri ? uri : "", message,
                    [reply, js](const std::string& envelope) { answer(reply, js, envelope); });
}

std::optional<std::string> launch_default_handler(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
  }
  return std::nullopt;
}

namespace {
void load_after_current(WebKitWebView* view, const std::string& url) {
  struct Pending {
    WebKitWebView* view;
    std::string url;
  };
  auto* pending = new Pending{WEBKIT_WEB_VIEW(g_object_ref(view)), url};
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        webkit_web_view_load_uri(p->view, p->url.c_str());
        return G_SOURCE_REMOVE;
      },
      pending,
      [](gpointer data) {
        auto* p = static_cast<Pending*>(data);
        g_object_unref(p->view);
        delete p;
      });
}
}  // namespace

void open_externally(const std::string& url) {
  if (!opens_externally(parse_url(url))) return;
  if (auto error = launch_default_handler(url)) log_error("could not open " + url + ": " + *error);
}

gboolean DesktopShell::handle_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                            gpointer window) {
  auto* w = static_cast<Window*>(window);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The link rules that a navigation of the website's page left for later, once it is known whether
    // the main document or a frame is being loaded: frames load what they load, the main document
    // still goes out to the system.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    const std::string url = uri ? uri : "";
    if (decide_navigation(parse_url(url), w->shell->link_policy_) == NavigationDecision::Allow) return FALSE;
    open_externally(url);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string url = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (decide_new_window(parse_url(url)) == NewWindowDecision::OpenExternallyAndRefuse) open_externally(url);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  const ParsedUrl parsed = parse_url(url);
  // A navigation decision does not say whether it loads the main document or a frame. The program's own
  // page has no frames of other sites; on the website's page a web address that the rules would send
  // out is let through here and judged at its response, where WebKit tells the main document from a
  // frame.
  const bool may_be_frame = !w->shell->shows_own_document(*w) && (parsed.scheme == "http" || parsed.scheme == "https");
  if (webkit_navigation_action_is_redirect(action)) {
    switch (decide_redirect(parse_url(w->loading_url), parsed, w->shell->link_policy_)) {
      case RedirectDecision::Follow:
        w->loading_url = url;
        webkit_policy_decision_use(decision);
        return TRUE;
      case RedirectDecision::LoadAsNewNavigation:
        // WebKit would fail this redirect and show a blank page; the window loads the address itself once
        // the dropped redirect has ended the current load.
        webkit_policy_decision_ignore(decision);
        load_after_current(view, url);
        return TRUE;
      case RedirectDecision::OpenExternallyAndCancel:
        if (may_be_frame) {
          webkit_policy_decision_use(decision);
          return TRUE;
        }
        break;
    }
  } else if (decide_navigation(parsed, w->shell->link_policy_) == NavigationDecision::Allow) {
    w->loading_url = url;
    webkit_policy_decision_use(decision);
    return TRUE;
  } else if (may_be_frame) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  open_externally(url);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* DesktopShell::handle_create(WebKitWebView*, WebKitNavigationAction* action, gpointer window) {
  // window.open and target="_blank" arrive here: the address goes to the system, no window is made.
  auto* w = static_cast<Window*>(window);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr) return nullptr;
  if (!w->ungestured_windows.allow(webkit_navigation_action_is_user_gesture(action) != FALSE,
                                   UngesturedWindowAllowance::Clock::now())) {
    log_error(std::string("refused a new window asked for without a gesture: ") + uri);
    return nullptr;
  }
  if (decide_new_window(parse_url(uri)) == NewWindowDecision::OpenExternallyAndRefuse) open_externally(uri);
  return nullptr;
}

void DesktopShell::handle_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  auto* w = static_cast<Window*>(window);
  if (event == WEBKIT_LOAD_COMMITTED) w->shell->messages_.document_changed(w->spec.label);
}

void DesktopShell::handle_destroy(GtkWidget*, gpointer window) {
  auto* w = static_cast<Window*>(window);
  DesktopShell* shell = w->shell;
  auto node = shell->windows_.extract(w->spec.label);
  shell->messages_.window_closed(w->spec.label);
  auto on_destroyed = std::move(w->spec.on_destroyed);
  if (on_destroyed) on_destroyed();
  // The process ends when its last window has closed.
  if (shell->windows_.empty()) gtk_main_quit();
}

void DesktopShell::handle_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "torvel");
  auto* shell = static_cast<DesktopShell*>(self);
  webkit_application_info_set_version(info, shell->app_.version.major, shell->app_.version.minor,
                                      shell->app_.version.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&DesktopShell::handle_automation_create_view), self);
}

WebKitWebView* DesktopShell::handle_automation_create_view(WebKitAutomationSession*, gpointer self) {
  // The driver's first browsing context is the main window; the program opens no other windows for it.
  auto* shell = static_cast<DesktopShell*>(self);
  if (shell->automation_view_taken_) return nullptr;
  auto it = shell->windows_.find("main");
  if (it == shell->windows_.end()) return nullptr;
  shell->automation_view_taken_ = true;
  return it->second->view;
}

}  // namespace torvel
