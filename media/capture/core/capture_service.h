#pragma once
// "capture_screen" and "capture_app_window" over a platform screen-capture layer: which monitor and
// which window are photographed, the texts of their failures, and the lifting of capture exclusion.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "picture.h"

namespace torvel::capture {

// What the platform offers: monitors and top-level windows, and pictures of them. Each query about a
// monitor or a window may fail on its own (nullopt).
class ScreenLayer {
 public:
  struct Monitor {
    std::optional<bool> primary;
    int32_t x = 0, y = 0;
    uint32_t width = 0, height = 0;
  };
  struct Window {
    uint64_t id = 0;
    std::optional<uint32_t> process_id;
    std::optional<bool> minimised;
    std::optional<std::string> title;  // UTF-8
  };

  virtual ~ScreenLayer() = default;
  virtual Result<std::vector<Monitor>> monitors() = 0;
  virtual Result<RgbaImage> capture_monitor(const Monitor& monitor) = 0;
  // The same, calling `taken` as soon as the display has given the pixels, before they are converted:
  // from then on the screen may change without changing the picture. A layer that cannot tell calls it
  // after the capture.
  virtual Result<RgbaImage> capture_monitor_then(const Monitor& monitor, const std::function<void()>& taken) {
    auto image = capture_monitor(monitor);
    taken();
    return image;
  }
  virtual Result<std::vector<Window>> windows() = 0;
  virtual Result<RgbaImage> capture_window(const Window& window) = 0;
  virtual uint32_t own_process_id() = 0;
};

// The program's windows as the host sees them: the capture-exclusion flag and the switch that turns
// every window's exclusion on or off (failures ignored).
class WindowExclusion {
 public:
  virtual ~WindowExclusion() = default;
  virtual bool flag() const = 0;
  virtual void set_all(bool excluded) = 0;
};

inline constexpr std::chrono::milliseconds kSettleAfterLifting{300};
inline constexpr const char* kMainWindowTitlePrefix = "Torvel Vuredizar";

std::string screenshot_failure_text(const std::string& layer_error);

// The program's own windows, taken off the screen for a picture where the system has no way to keep
// them out of captures. `hide` returns once the screen shows what lies under them; `restore` puts them
// back with their position, size and focus. Both are best effort.
class OwnWindows {
 public:
  virtual ~OwnWindows() = default;
  virtual void hide() = 0;
  virtual void restore() = 0;
};

// The primary monitor (the first that says so; else the first), as base64 PNG.
Result<std::string> capture_screen(ScreenLayer& layer);

// The same picture without the program's own windows: they are hidden only while the monitor is read,
// not while the picture is scaled and encoded, and come back whatever happens to the capture.
Result<std::string> capture_screen_without(ScreenLayer& layer, OwnWindows& own);

// What one of the program's windows shows, drawn by the program itself (its web view's own picture of
// the page) instead of read off the screen, where another program's window over it would be taken
// instead. The failure text when it cannot be drawn.
class OwnWindowContent {
 public:
  virtual ~OwnWindowContent() = default;
  virtual Result<RgbaImage> draw(uint64_t window_id) = 0;
};

// The program's own main window: our process, not minimised, titled "Torvel Vuredizar…". Falls back to
// the screen when there is none. With the exclusion flag on, lifts every window's exclusion for the
// capture, waits for the system to settle (`sleep`), and puts it back if the flag is still on. With
// `content`, the window's picture is the program's own drawing of it, never the screen's area under it.
using Sleep = std::function<void(std::chrono::milliseconds)>;
Result<std::string> capture_app_window(ScreenLayer& layer, WindowExclusion& exclusion, const Sleep& sleep,
                                       OwnWindowContent* content = nullptr);

}  // namespace torvel::capture
