#pragma once
// What a shell needs to make one of the program's windows: the same description on every platform.

#include <functional>
#include <optional>
#include <string>
#include <utility>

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
  // The label of an open window whose web process this one's page shares, where the web view can: one
  // process less, and the pages' shared code and data are held once. Empty: the web view's own choice.
  std::string share_process_with;
  std::function<void()> on_destroyed;   // main thread, after the window left the registry
  // Where the window's frame first shows, in screen coordinates; none: where the window manager puts it.
  std::optional<std::pair<int, int>> position;
  // Told where the window's frame is each time the user (or the system) moves or resizes it.
  std::function<void(int x, int y, int width, int height)> on_moved;
};

// The main window: label "main", the page document, its title and sizes, and the link rules.
WindowSpec main_window_description();

}  // namespace torvel
