// The pause while the program's own windows step aside for a picture of the screen: two windows the size
// of the main window and the answers panel, withdrawn, the monitor read, and both brought back, as
// capture_screen does it. Prints the median and the worst pause and their parts. Needs an X display with
// a window manager (bench/capture/run.sh starts both).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtk/gtk.h>

#include "capture/x11/x11_screen_layer.h"
#include "main_thread.h"
#include "own_windows.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

GtkWindow* make_window(const char* title, int width, int height, bool keep_above) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_set_keep_above(GTK_WINDOW(window), keep_above);
  gtk_container_add(GTK_CONTAINER(window), gtk_label_new(title));
  gtk_widget_show_all(window);
  return GTK_WINDOW(window);
}

struct Figures {
  std::vector<double> pause, hide, read, restore;
};

void report(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("  %-34s median %7.1f ms   worst %7.1f ms\n", what, v[v.size() / 2], v.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  std::vector<GtkWindow*> windows = {make_window("Torvel Vuredizar AI", 1200, 800, false),
                                     make_window("Torvel answers", 400, 560, true)};
  torvel::GtkOwnWindows own([&windows] { return windows; });
  torvel::capture::X11ScreenLayer screen;
  Figures f;

  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the windows are mapped and painted
    auto monitors = screen.monitors();
    if (!monitors.ok() || monitors.value().empty()) {
      std::fprintf(stderr, "no monitor: %s\n", monitors.ok() ? "none" : monitors.error().c_str());
      torvel::post_to_main([] { gtk_main_quit(); });
      return;
    }
    const auto monitor = monitors.value().front();
    for (int i = 0; i < rounds; ++i) {
      const auto t0 = Clock::now();
      // As capture_screen does it: the windows come back once the display has given the pixels.
      own.hide();
      const auto t1 = Clock::now();
      Clock::time_point t2, t3;
      auto image = screen.capture_monitor_then(monitor, [&] {
        t2 = Clock::now();
        own.restore();
        t3 = Clock::now();
      });
      if (!image.ok()) std::fprintf(stderr, "capture failed: %s\n", image.error().c_str());
      f.pause.push_back(ms(t3 - t0));
      f.hide.push_back(ms(t1 - t0));
      f.read.push_back(ms(t2 - t1));
      f.restore.push_back(ms(t3 - t2));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    torvel::post_to_main([] { gtk_main_quit(); });
  });
  gtk_main();
  worker.join();
  if (f.pause.empty()) return 1;

  std::printf("Own windows hidden for a picture of the screen (%d rounds, %dx%d monitor):\n", rounds,
              static_cast<int>(gdk_screen_get_width(gdk_screen_get_default())),
              static_cast<int>(gdk_screen_get_height(gdk_screen_get_default())));
  report("whole pause (gone until back)", f.pause);
  report("withdraw + repaint wait", f.hide);
  report("reading the monitor (server side)", f.read);
  report("bringing them back", f.restore);
  return 0;
}
