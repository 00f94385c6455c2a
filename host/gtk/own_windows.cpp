#include "own_windows.h"

#include <thread>

#include "main_thread.h"

namespace torvel {

void GtkOwnWindows::hide() {
  one_picture_.lock();
  try {
    call_on_main([this] {
      saved_.clear();
      for (GtkWindow* window : windows_()) {
        if (!gtk_widget_get_visible(GTK_WIDGET(window))) continue;
        Saved s{window, 0, 0, 0, 0, gtk_window_is_active(window) == TRUE};
        gtk_window_get_position(window, &s.x, &s.y);
        gtk_window_get_size(window, &s.width, &s.height);
        g_object_ref(window);
        saved_.push_back(s);
        gtk_widget_hide(GTK_WIDGET(window));
      }
      // The unmaps have reached the X server before the wait for the repaint below starts.
      gdk_display_sync(gdk_display_get_default());
    });
  } catch (...) {
    one_picture_.unlock();
    throw;
  }
  std::this_thread::sleep_for(repaint_);
}

void GtkOwnWindows::restore() {
  try {
    call_on_main([this] {
      GtkWindow* focused = nullptr;
      for (const Saved& s : saved_) {
        gtk_window_move(s.window, s.x, s.y);
        gtk_window_resize(s.window, s.width, s.height);
        if (s.focused) {
          focused = s.window;
          continue;
        }
        // A window that did not have the focus must not take it by coming back.
        gtk_window_set_focus_on_map(s.window, FALSE);
        gtk_widget_show(GTK_WIDGET(s.window));
        gtk_window_set_focus_on_map(s.window, TRUE);
      }
      if (focused != nullptr) {
        gtk_widget_show(GTK_WIDGET(focused));
        gtk_window_present(focused);
      }
      for (const Saved& s : saved_) g_object_unref(s.window);
      saved_.clear();
      gdk_display_flush(gdk_display_get_default());
    });
  } catch (...) {
    // The main loop has ended: there are no windows to bring back.
  }
  one_picture_.unlock();
}

}  // namespace torvel
