#pragma once
// The program's windows taken off the screen for a picture of it, where the system has no way to keep
// them out of captures (X11, XWayland). Each window is withdrawn, the X server has processed it and
// the windows below have had a moment to repaint before the picture is taken; afterwards each comes back
// where it was, with its size, and the one that had the focus has it again.

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include <gtk/gtk.h>

#include "capture/core/capture_service.h"

namespace torvel {

class GtkOwnWindows final : public capture::OwnWindows {
 public:
  // `windows` runs on the main thread and lists the program's windows now.
  using WindowList = std::function<std::vector<GtkWindow*>()>;
  // How long the windows that come to light get to repaint once ours are gone.
  static constexpr std::chrono::milliseconds kRepaint{40};

  explicit GtkOwnWindows(WindowList windows, std::chrono::milliseconds repaint = kRepaint)
      : windows_(std::move(windows)), repaint_(repaint) {}

  // Worker threads only: both wait for the main loop. One picture at a time: a second hide waits until
  // the first restore.
  void hide() override;
  void restore() override;

 private:
  struct Saved {
    GtkWindow* window;
    int x, y, width, height;
    bool focused;
  };

  WindowList windows_;
  std::chrono::milliseconds repaint_;
  std::mutex one_picture_;
  std::vector<Saved> saved_;  // main thread, between hide and restore
};

}  // namespace torvel
