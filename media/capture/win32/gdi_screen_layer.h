#pragma once
// Pictures on Windows: monitors and whole-monitor pictures through GDI (the screen's device context),
// top-level windows with their process, minimised state and title, and window pictures through
// PrintWindow with PW_RENDERFULLCONTENT, falling back to the window's area of the screen.

#include "capture/core/capture_service.h"

namespace torvel::capture {

class GdiScreenLayer final : public ScreenLayer {
 public:
  Result<std::vector<Monitor>> monitors() override;
  Result<RgbaImage> capture_monitor(const Monitor& monitor) override;
  // Visible top-level windows, topmost first.
  Result<std::vector<Window>> windows() override;
  Result<RgbaImage> capture_window(const Window& window) override;
  uint32_t own_process_id() override;
};

}  // namespace torvel::capture
