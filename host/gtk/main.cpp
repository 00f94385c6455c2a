// torvel: the desktop program. Start-up wires the shell, the command table and the fixed application
// context together, creates the main window on the first turn of the event loop and runs until the last
// window closes.

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "answer_panel.h"
#include "audio_commands.h"
#include "build_config.h"
#include "capture/core/capture_commands.h"
#include "capture/core/screenshot_portal.h"
#include "capture/portal/gio_screenshot_portal.h"
#include "capture/x11/x11_screen_layer.h"
#include "capture_exclusion_x11.h"
#include "core/app_context.h"
#include "core/capture_commands.h"
#include "core/capture_support_command.h"
#include "core/command_table.h"
#include "core/display_backend.h"
#include "desktop_shell.h"
#include "main_thread.h"
#include "own_windows.h"
#include "meetings/core/meeting_commands.h"
#include "pulse_audio_layer.h"
#include "window_content.h"

namespace {

constexpr int kFatalExit = 101;
constexpr size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(kFatalExit);
}

void* build_context(void* out) {
  *static_cast<torvel::AppContextBuild*>(out) = torvel::try_build_app_context();
  return nullptr;
}

// The application context is large; it is built on a thread with a stack big enough for it.
std::unique_ptr<torvel::AppContext> build_context_on_big_stack() {
  torvel::AppContextBuild build;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStack) != 0 ||
      pthread_create(&thread, &attr, &build_context, &build) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!build.context) fatal("the application context failed during creation: " + build.error);
  return std::move(build.context);
}

struct Options {
  bool automation = false;
};

constexpr const char* kUsage =
    "usage: torvel [--automation] [--version] [--help] [GTK options such as --display=DISPLAY]\n"
    "  --automation  let WebKitWebDriver drive the windows (tests)\n"
    "  --version     print the version and exit\n"
    "  --help        print this help and exit\n"
    "Set TORVEL_LOG=1 to have diagnostics written to standard error.\n"
    "TORVEL_GL_COMPOSITING=on|off|auto: draw pages through OpenGL layers (auto: only with a graphics card).\n";

// GTK's own command-line options (gtk_init takes them out of the command line).
bool is_gtk_option(const char* argument) {
  static const char* const kGtkOptions[] = {"--display", "--class", "--name", "--gdk-debug", "--gdk-no-debug",
                                            "--gtk-module", "--gtk-debug", "--gtk-no-debug", "--g-fatal-warnings"};
  for (const char* option : kGtkOptions) {
    size_t length = std::strlen(option);
    if (std::strncmp(argument, option, length) == 0 && (argument[length] == '\0' || argument[length] == '=')) return true;
  }
  return false;
}

// Answers --version and --help, and refuses what it does not know, before anything else starts, so all
// three work without a display.
Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) {
      o.automation = true;
    } else if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("torvel %s\n", TORVEL_VERSION);
      std::exit(0);
    } else if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (is_gtk_option(argv[i])) {
      // A GTK option given as two words ("--display :1") carries its value along.
      if (std::strchr(argv[i], '=') == nullptr && std::strcmp(argv[i], "--g-fatal-warnings") != 0 && i + 1 < argc) ++i;
    } else {
      std::fprintf(stderr, "torvel: unknown argument %s\n%s", argv[i], kUsage);
      std::exit(2);
    }
  }
  return o;
}

struct Setup {
  torvel::DesktopShell* shell;
  torvel::HiddenFlag* hidden;
};

// The setup step: runs once, on the event loop's first turn, and creates the main window.
gboolean run_setup(gpointer data) {
  auto* setup = static_cast<Setup*>(data);
  if (auto error = setup->shell->create_window(torvel::main_window_description())) {
    fatal("Failed to setup app: error encountered during setup hook: " + *error);
  }
  return G_SOURCE_REMOVE;
}

// A GPU driver offers a render node; where there is none, OpenGL can only be Mesa's software renderer.
bool has_gpu_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  g_set_prgname("torvel");
  g_set_application_name("Torvel Vuredizar AI");

  // Shared native state, registered once for the life of the process.
  torvel::HiddenFlag hidden;
  torvel::NoCaptureExclusion exclusion;
  torvel::CommandTable commands;

  std::unique_ptr<torvel::AppContext> app = build_context_on_big_stack();

  auto variable = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  if (auto backend = torvel::gdk_backend_to_request(
          {variable("GDK_BACKEND"), variable("WAYLAND_DISPLAY"), variable("DISPLAY")})) {
    setenv("GDK_BACKEND", backend->c_str(), 1);
  }

  // WebKit reads its drawing mode from the environment when it starts, in this process and in the web
  // processes it starts; a choice the user made in WebKit's own variables stands.
  torvel::CompositingChoice compositing = torvel::choose_compositing(variable("TORVEL_GL_COMPOSITING"), has_gpu_render_node());
  if (compositing.warning) std::fprintf(stderr, "torvel: %s\n", compositing.warning->c_str());
  if (!compositing.gl_layers) {
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  }

  if (!gtk_init_check(&argc, &argv)) {
    fatal(
        "error while running the application: no display to open windows on.\n"
        "Run torvel in a desktop session, or under a virtual display: xvfb-run -a torvel");
  }
  GList* icons = nullptr;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    std::string path = "/com/veridane/torvel/icons/" + std::to_string(size) + ".png";
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_resource(path.c_str(), nullptr)) icons = g_list_append(icons, pixbuf);
  }
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);

  torvel::DesktopShell shell(*app, commands, hidden, exclusion, {options.automation});
  torvel::register_capture_exclusion_commands(commands, hidden, shell);
  torvel::register_capture_support_command(commands, exclusion);
  torvel::GtkAnswerPanel answer_panel(shell, shell);
  torvel::register_panel_commands(commands, answer_panel, shell);
  torvel::PulseAudioLayer audio_layer;
  torvel::AudioCaptures audio(audio_layer, shell);
  torvel::register_audio_commands(commands, audio);
  // Pictures are read from the X11 display where there is one (XWayland included); a Wayland session
  // without one asks the desktop's screenshot portal, which shows the user its own consent dialog.
  torvel::capture::X11ScreenLayer x11_screen_layer;
  torvel::capture::GioScreenshotPortal screenshot_portal;
  torvel::capture::PortalScreenLayer portal_screen_layer(screenshot_portal);
  torvel::capture::ScreenLayer& screen_layer =
      torvel::capture::picture_source(variable("WAYLAND_DISPLAY"), variable("DISPLAY")) ==
              torvel::capture::PictureSource::Portal
          ? static_cast<torvel::capture::ScreenLayer&>(portal_screen_layer)
          : x11_screen_layer;
  torvel::capture::HostWindowExclusion window_exclusion(hidden, shell,
                                                        [](std::function<void()> task) { torvel::call_on_main(task); });
  // Where no window can be kept out of captures, the program's own windows step aside for its pictures
  // of the screen.
  torvel::GtkOwnWindows own_windows([&shell] {
    std::vector<GtkWindow*> windows;
    for (const auto& label : shell.labels()) {
      if (GtkWindow* window = shell.find_window(label)) windows.push_back(window);
    }
    return windows;
  });
  // The problem report's picture of the main window is the page as its web view draws it; window ids
  // are X11's, so only where pictures are read from an X display.
  torvel::WebViewWindowContent window_content([&shell](uint64_t window_id) -> WebKitWebView* {
    for (const auto& label : shell.labels()) {
      GtkWindow* window = shell.find_window(label);
      GdkWindow* surface = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
      if (surface == nullptr || !GDK_IS_X11_WINDOW(surface) || gdk_x11_window_get_xid(surface) != window_id) continue;
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
      return child != nullptr && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
    }
    return nullptr;
  });
  const bool from_x11 = &screen_layer == &x11_screen_layer;
  torvel::capture::register_picture_commands(commands, screen_layer, window_exclusion,
                                             exclusion.supported() ? nullptr : &own_windows,
                                             from_x11 ? &window_content : nullptr);
  torvel::meetings::register_meeting_commands(commands, torvel::meetings::platform_meeting_detector());

  Setup setup{&shell, &hidden};
  g_idle_add_full(G_PRIORITY_HIGH, &run_setup, &setup, nullptr);
  gtk_main();

  // The last window has closed. Work in flight that waits for the main loop fails now; work that is
  // stuck elsewhere (a sound server that stopped answering, a hung display) must not keep a process
  // without windows alive, so after a short grace the process ends without waiting for it.
  torvel::close_main_loop();
  if (!shell.wait_for_commands(std::chrono::milliseconds(500))) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  }
  return 0;
}
