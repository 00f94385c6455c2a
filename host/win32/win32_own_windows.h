#pragma once
// The program's own windows step aside for its pictures of the screen where Windows refuses to keep them
// out of captures (before Windows 10 2004 without WDA_MONITOR, under Wine): hidden while the screen is
// read, then shown again as they were, the one that had the focus with the focus.

#include <windows.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "capture/core/capture_service.h"

namespace torvel {

class Win32OwnWindows final : public capture::OwnWindows {
 public:
  // `windows` runs on the main thread and lists the program's windows now.
  using WindowList = std::function<std::vector<HWND>()>;
  // How long the windows that come to light get to repaint once ours are gone.
  static constexpr std::chrono::milliseconds kRepaint{40};

  explicit Win32OwnWindows(WindowList windows, std::chrono::milliseconds repaint = kRepaint)
      : windows_(std::move(windows)), repaint_(repaint) {}

  // Worker threads only: both wait for the main thread. One picture at a time: a second hide waits until
  // the first restore.
  void hide() override;
  void restore() override;

 private:
  WindowList windows_;
  std::chrono::milliseconds repaint_;
  std::mutex one_picture_;
  std::vector<HWND> hidden_;  // main thread
  HWND focused_ = nullptr;    // main thread
};

}  // namespace torvel
