#include "answer_panel.h"

#include "main_thread.h"

namespace torvel {

namespace {

constexpr const char* kLabel = "panel";
constexpr int kWidth = 400;
constexpr int kHeight = 560;

// The user's settings file that keeps the panel's place: $XDG_CONFIG_HOME/torvel/panel-place.
std::string place_file() {
  char* path = g_build_filename(g_get_user_config_dir(), "torvel", "panel-place", nullptr);
  std::string out = path;
  g_free(path);
  return out;
}

std::optional<ScreenRect> stored_place() {
  gchar* text = nullptr;
  if (!g_file_get_contents(place_file().c_str(), &text, nullptr, nullptr)) return std::nullopt;
  auto place = parse_panel_place(text);
  g_free(text);
  return place;
}

}  // namespace

ScreenRect GtkAnswerPanel::opening_place() const {
  ScreenRect main_window{0, 0, 0, 0};
  ScreenRect work_area{0, 0, kWidth, kHeight};
  if (GtkWindow* main = shell_.find_window("main")) {
    gtk_window_get_position(main, &main_window.x, &main_window.y);
    gtk_window_get_size(main, &main_window.width, &main_window.height);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(main));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(main));
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
    if (monitor) {
      GdkRectangle area;
      gdk_monitor_get_workarea(monitor, &area);
      work_area = {area.x, area.y, area.width, area.height};
    }
  }
  return place_panel(last_place_ ? last_place_ : stored_place(), main_window, work_area, kWidth, kHeight);
}

void GtkAnswerPanel::remember(const ScreenRect& place) {
  const std::string path = place_file();
  char* dir = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(dir, 0700);
  g_free(dir);
  // Best effort: a place that cannot be kept only means the next panel opens beside the main window.
  g_file_set_contents(path.c_str(), panel_place_text(place).c_str(), -1, nullptr);
}

std::variant<PanelWindows::Opened, std::string> GtkAnswerPanel::open_or_raise(const std::string& page_path) {
  return call_on_main([this, page_path]() -> std::variant<Opened, std::string> {
    if (GtkWindow* open = shell_.find_window(kLabel)) {
      // Each step is best effort; gtk_window_present both shows and focuses.
      gtk_window_deiconify(open);
      gtk_widget_show(GTK_WIDGET(open));
      gtk_window_present(open);
      return Opened::Raised;
    }
    WindowSpec spec;
    spec.label = kLabel;
    spec.page_path = page_path;
    spec.title = "Torvel answers";
    spec.width = kWidth;
    spec.height = kHeight;
    const ScreenRect place = opening_place();
    spec.position = std::make_pair(place.x, place.y);
    spec.on_moved = [this](int x, int y, int width, int height) { last_place_ = ScreenRect{x, y, width, height}; };
    spec.min_width = 300;
    spec.min_height = 260;
    spec.keep_above = true;
    spec.all_workspaces = true;
    spec.share_process_with = "main";  // a second web process would cost some 80 MB
    // The destroy signal fires once per window, whatever destroyed it: close_panel, the title bar's
    // close button or the system.
    spec.on_destroyed = [this] {
      if (last_place_) remember(*last_place_);
      events_.emit("panel-closed", nullptr);
    };
    if (auto error = shell_.create_window(std::move(spec))) return *error;
    return Opened::Created;
  });
}

std::optional<std::string> GtkAnswerPanel::close() {
  return call_on_main([this] { return shell_.destroy_window(kLabel); });
}

bool GtkAnswerPanel::is_open() {
  return call_on_main([this] { return shell_.has_window(kLabel); });
}

}  // namespace torvel
