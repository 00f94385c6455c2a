// The floor of this stack: the least a GTK + WebKitGTK program needs to show what torvel shows, so the
// lightness benchmark can report torvel's figures as multiples of it. Pages are plain HTML written by the
// benchmark from the same interview (no React, no page code beyond a few lines that follow the session's
// event stream and tick the clock), served from a directory under the same origin torvel uses
// (torvel://localhost), so the service answers both alike.
//
//   torvel_floor_bench --pages DIR [--automation]
//
// DIR/dashboard.html is shown first. A page posts "panel" to open the answers window (always on top, on
// all workspaces, in the main window's web process, showing panel.html), and "listen" (the live page's
// "Start listening" button) to have the host record the default
// source and the default sink's monitor as torvel does (16 kHz mono, 20 ms fragments), reads every
// fragment's peak and hands the two levels to the page four times a second. It does nothing else with
// the sound: no echo canceller, no segmenter, no chunks for the page.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <pulse/pulseaudio.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string pages_dir;
bool automation = false;
WebKitWebContext* web_context = nullptr;
WebKitWebView* main_view = nullptr;
GtkWidget* panel_window = nullptr;
int open_windows = 0;

const char* content_type(const std::string& path) {
  if (path.size() >= 5 && path.compare(path.size() - 5, 5, ".html") == 0) return "text/html";
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".css") == 0) return "text/css";
  if (path.size() >= 3 && path.compare(path.size() - 3, 3, ".js") == 0) return "text/javascript";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string name = path != nullptr ? path : "/";
  // Only plain names inside the pages directory.
  if (name.find("..") != std::string::npos) name = "/";
  gchar* contents = nullptr;
  gsize length = 0;
  const std::string file = pages_dir + name;
  if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", name.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), content_type(file));
  g_object_unref(stream);
}

// ---- sound: two record streams read as torvel reads them, their levels handed to the page ----------

struct Levels {
  std::atomic<float> mic{0};
  std::atomic<float> system{0};
};

Levels levels;
pa_threaded_mainloop* sound_loop = nullptr;
guint level_timer = 0;

void on_read(pa_stream* stream, size_t, void* peak) {
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(stream) > 0) {
    if (pa_stream_peek(stream, &data, &bytes) < 0) return;
    if (bytes == 0) break;
    float loudest = 0;
    if (data != nullptr) {
      const auto* samples = static_cast<const float*>(data);
      for (size_t i = 0; i < bytes / sizeof(float); ++i) loudest = std::max(loudest, std::fabs(samples[i]));
    }
    auto* target = static_cast<std::atomic<float>*>(peak);
    target->store(std::max(target->load(), loudest));
    pa_stream_drop(stream);
  }
}

void record(pa_context* context, const char* name, const char* source, std::atomic<float>* peak) {
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 16000, 1};
  pa_stream* stream = pa_stream_new(context, name, &spec, nullptr);
  pa_stream_set_read_callback(stream, &on_read, peak);
  pa_buffer_attr attr;
  std::memset(&attr, 0xff, sizeof attr);
  attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20 * 1000, &spec));
  if (pa_stream_connect_record(stream, source, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
    std::fprintf(stderr, "floor: cannot record the %s\n", name);
  }
}

void on_context_state(pa_context* context, void*) {
  if (pa_context_get_state(context) != PA_CONTEXT_READY) return;
  record(context, "microphone", nullptr, &levels.mic);
  record(context, "call", "@DEFAULT_MONITOR@", &levels.system);
}

gboolean hand_levels(gpointer) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "mic", g_variant_new_double(levels.mic.exchange(0)));
  g_variant_builder_add(&arguments, "{sv}", "system", g_variant_new_double(levels.system.exchange(0)));
  webkit_web_view_call_async_javascript_function(main_view, "window.floorLevels && floorLevels(mic, system)", -1,
                                                 g_variant_builder_end(&arguments), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
  return G_SOURCE_CONTINUE;
}

void start_listening() {
  if (sound_loop != nullptr) return;
  sound_loop = pa_threaded_mainloop_new();
  pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(sound_loop), "floor");
  pa_context_set_state_callback(context, &on_context_state, nullptr);
  pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr);
  pa_threaded_mainloop_start(sound_loop);
  level_timer = g_timeout_add(250, &hand_levels, nullptr);
}

void open_panel();

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  gchar* text = jsc_value_to_string(value);
  if (g_strcmp0(text, "listen") == 0) start_listening();
  if (g_strcmp0(text, "panel") == 0) open_panel();
  g_free(text);
}

// ---- windows ----------------------------------------------------------------------------------------

void on_destroy(GtkWidget* widget, gpointer) {
  if (widget == panel_window) panel_window = nullptr;
  if (--open_windows == 0) gtk_main_quit();
}

GtkWidget* window_with(WebKitWebView* view, const char* title, int width, int height) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(&on_destroy), nullptr);
  ++open_windows;
  return window;
}

void open_panel() {
  if (panel_window != nullptr) return;
  // A view related to the main one shares its web process, as torvel's answers window does.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", main_view, nullptr));
  panel_window = window_with(view, "Floor answers", 400, 560);
  gtk_window_set_keep_above(GTK_WINDOW(panel_window), TRUE);
  gtk_window_stick(GTK_WINDOW(panel_window));
  webkit_web_view_load_uri(view, "torvel://localhost/panel.html");
  gtk_widget_show_all(panel_window);
}

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer) { return main_view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "torvel");
  webkit_application_info_set_version(info, 0, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&on_automation_view), nullptr);
}

gboolean create_main_window(gpointer) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "floor");
  g_signal_connect(content, "script-message-received::floor", G_CALLBACK(&on_message), nullptr);
  main_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                           content, "is-controlled-by-automation", automation, nullptr));
  g_object_unref(content);
  webkit_web_view_load_uri(main_view, "torvel://localhost/dashboard.html");
  GtkWidget* window = window_with(main_view, "Floor", 1200, 800);
  gtk_widget_show_all(window);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  // The same drawing choice torvel makes: WebKit's plain drawing where there is no GPU render node.
  bool gpu = false;
  if (GDir* dri = g_dir_open("/dev/dri", 0, nullptr)) {
    while (const char* entry = g_dir_read_name(dri)) gpu = gpu || g_str_has_prefix(entry, "renderD");
    g_dir_close(dri);
  }
  if (!gpu) {
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  }
  gtk_init(&argc, &argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) {
      automation = true;
    } else if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc) {
      pages_dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: torvel_floor_bench --pages DIR [--automation]\n");
      return 2;
    }
  }
  if (pages_dir.empty()) pages_dir = g_getenv("FLOOR_PAGES") != nullptr ? g_getenv("FLOOR_PAGES") : "";
  if (pages_dir.empty()) {
    std::fprintf(stderr, "floor: no --pages directory\n");
    return 2;
  }

  const std::string base = std::string(g_get_user_data_dir()) + "/floor/webview";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/floor/webview";
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(web_context, "torvel", &serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "torvel");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "torvel");
  if (automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(&on_automation_started), nullptr);
  }
  g_idle_add_full(G_PRIORITY_HIGH, &create_main_window, nullptr, nullptr);
  gtk_main();
  return 0;
}
