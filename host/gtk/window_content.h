#pragma once
// The picture of one of the program's windows as its web view draws the page, not as the screen shows
// it: a window of another program over ours never gets into the problem report's picture.

#include <chrono>
#include <cstdint>
#include <functional>

#include <webkit2/webkit2.h>

#include "capture/core/capture_service.h"

namespace torvel {

class WebViewWindowContent final : public capture::OwnWindowContent {
 public:
  // `find_view` runs on the main thread: the web view of the program's window with this X window id, or
  // null when it is none of ours.
  using ViewFinder = std::function<WebKitWebView*(uint64_t window_id)>;
  // How long a picture may take before the command gives up (the web process may be busy or hung).
  static constexpr std::chrono::seconds kLimit{5};

  explicit WebViewWindowContent(ViewFinder find_view) : find_view_(std::move(find_view)) {}

  // Worker threads only: waits for the main loop and the web process.
  capture::Result<capture::RgbaImage> draw(uint64_t window_id) override;

 private:
  ViewFinder find_view_;
};

}  // namespace torvel
