#pragma once
// The screen-capture layer on X11, through XCB: monitors from RandR (1.5, with the primary flag), the
// top-level windows from the window manager's client list (or the root's children when no window manager
// runs), and pictures read back from the X server. Each call opens its own connection, so calls from
// several threads share nothing.

#include <string>

#include "capture/core/capture_service.h"

namespace torvel::capture {

class X11ScreenLayer final : public ScreenLayer {
 public:
  // The display to use; empty means $DISPLAY.
  explicit X11ScreenLayer(std::string display = {}) : display_(std::move(display)) {}

  Result<std::vector<Monitor>> monitors() override;
  Result<RgbaImage> capture_monitor(const Monitor& monitor) override;
  Result<RgbaImage> capture_monitor_then(const Monitor& monitor, const std::function<void()>& taken) override;
  Result<std::vector<Window>> windows() override;
  Result<RgbaImage> capture_window(const Window& window) override;
  uint32_t own_process_id() override;

 private:
  std::string display_;
};

}  // namespace torvel::capture
