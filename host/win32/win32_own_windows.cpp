#include "win32_own_windows.h"

#include <thread>

#include "core/main_thread.h"

namespace torvel {

void Win32OwnWindows::hide() {
  one_picture_.lock();
  try {
    call_on_main([this] {
      hidden_.clear();
      const HWND foreground = GetForegroundWindow();
      focused_ = nullptr;
      for (HWND window : windows_()) {
        if (!IsWindowVisible(window)) continue;
        if (window == foreground) focused_ = window;
        hidden_.push_back(window);
        ShowWindow(window, SW_HIDE);
      }
    });
  } catch (...) {
    one_picture_.unlock();
    throw;
  }
  std::this_thread::sleep_for(repaint_);
}

void Win32OwnWindows::restore() {
  try {
    call_on_main([this] {
      // A window keeps its place and size while hidden; one that did not have the focus must not take it.
      for (HWND window : hidden_) {
        if (IsWindow(window) && window != focused_) ShowWindow(window, SW_SHOWNOACTIVATE);
      }
      if (focused_ != nullptr && IsWindow(focused_)) {
        ShowWindow(focused_, SW_SHOW);
        SetForegroundWindow(focused_);
      }
      hidden_.clear();
      focused_ = nullptr;
    });
  } catch (...) {
    // The main loop has ended: there are no windows to bring back.
  }
  one_picture_.unlock();
}

}  // namespace torvel
