#pragma once
// The screenshot portal over D-Bus with GIO, on the session bus.

#include <chrono>

#include "capture/core/screenshot_portal.h"

namespace torvel::capture {

class GioScreenshotPortal final : public ScreenshotPortal {
 public:
  // How long a request may wait for its answer: the portal may show the user a consent dialog first.
  explicit GioScreenshotPortal(std::chrono::milliseconds answer_within = std::chrono::minutes(2))
      : answer_within_(answer_within) {}

  // Blocks the calling thread (a worker, never the main loop) until the portal answers. Each call opens
  // its own bus connection and main context, so calls from several threads share nothing.
  Result<PortalResponse> take_screenshot() override;

 private:
  std::chrono::milliseconds answer_within_;
};

}  // namespace torvel::capture
