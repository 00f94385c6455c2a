/*
 * Supplies the GTK side of the panel: raising an open panel, measuring the main window's frame and
 * its monitor's work area, and reading and writing the remembered place in a config file.
 */
#include "answer_panel.h"

namespace torvel {

namespace {

// The user's settings file that keeps the panel's place: $XDG_CONFIG_HOME/torvel/panel-place.
std::string place_file() {
  char* path = g_build_filename(g_get_user_config_dir(), "torvel", "panel-place", nullptr);
  std::string out = path;
  g_free(path);
  return out;
}

}  // namespace

bool GtkAnswerPanel::raise_open_panel() {
  GtkWindow* open = shell_.find_window("panel");
  if (open == nullptr) return false;
  // Each step is best effort; gtk_window_present both shows and focuses.
  gtk_window_deiconify(open);
  gtk_widget_show(GTK_WIDGET(open));
  gtk_window_present(open);
  return true;
}

ScreenRect GtkAnswerPanel::main_window_frame() const {
  ScreenRect frame{0, 0, 0, 0};
  if (GtkWindow* main = shell_.find_window("main")) {
    gtk_window_get_position(main, &frame.x, &frame.y);
    gtk_window_get_size(main, &frame.width, &frame.height);
  }
  return frame;
}

ScreenRect GtkAnswerPanel::work_area() const {
  GtkWindow* main = shell_.find_window("main");
  // With no main window, the frame is 0,0,0,0 and this area is exactly the panel's size.
  // place_panel then finds neither side fits, and both clamps return the area's start, so the
  // panel opens at 0,0.
  if (main == nullptr) return {0, 0, kPanelWidth, kPanelHeight};
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(main));
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(main));
  // An unrealized main window has no GdkWindow, so the primary monitor stands in.
  GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) return {0, 0, kPanelWidth, kPanelHeight};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

std::optional<ScreenRect> GtkAnswerPanel::stored_place() const {
  gchar* text = nullptr;
  if (!g_file_get_contents(place_file().c_str(), &text, nullptr, nullptr)) return std::nullopt;
  // Unreadable or malformed text gives none, and placement falls back to the main window.
  auto place = parse_panel_place(text);
  g_free(text);
  return place;
}

void GtkAnswerPanel::store_place(const ScreenRect& place) {
  const std::string path = place_file();
  char* dir = g_path_get_dirname(path.c_str());
  // Creates the directory with owner-only permissions. Errors from this step and from writing the
  // file are not reported.
  g_mkdir_with_parents(dir, 0700);
  g_free(dir);
  g_file_set_contents(path.c_str(), panel_place_text(place).c_str(), -1, nullptr);
}

}  // namespace torvel
