#include "capture_service.h"

namespace torvel::capture {

std::string screenshot_failure_text(const std::string& layer_error) {
  return "Could not take a screenshot. On a Mac, allow Torvel in System Settings \xe2\x80\xba Privacy & Security "
         "\xe2\x80\xba Screen Recording. (" +
         layer_error + ")";
}

namespace {

Result<RgbaImage> grab_primary_monitor(ScreenLayer& layer, const std::function<void()>* taken = nullptr) {
  auto monitors = layer.monitors();
  if (!monitors.ok()) return Result<RgbaImage>::failure(monitors.error());
  const auto& list = monitors.value();
  if (list.empty()) return Result<RgbaImage>::failure("No screen found");
  const ScreenLayer::Monitor* chosen = &list.front();
  for (const auto& m : list) {
    if (m.primary.value_or(false)) {
      chosen = &m;
      break;
    }
  }
  auto image = taken ? layer.capture_monitor_then(*chosen, *taken) : layer.capture_monitor(*chosen);
  if (!image.ok()) return Result<RgbaImage>::failure(screenshot_failure_text(image.error()));
  return image;
}

Result<std::string> encode_grabbed(Result<RgbaImage> image) {
  if (!image.ok()) return Result<std::string>::failure(image.error());
  return encode_for_page(image.value());
}

}  // namespace

Result<std::string> capture_screen(ScreenLayer& layer) { return encode_grabbed(grab_primary_monitor(layer)); }

Result<std::string> capture_screen_without(ScreenLayer& layer, OwnWindows& own) {
  // The windows come back as soon as the display has given the pixels, or when the capture ends
  // without having got them.
  struct Restore {
    OwnWindows& own;
    bool done = false;
    void operator()() {
      if (done) return;
      done = true;
      try {
        own.restore();
      } catch (...) {
      }
    }
    ~Restore() { (*this)(); }
  };
  Result<RgbaImage> image = Result<RgbaImage>::failure("");
  {
    own.hide();
    Restore restore{own};
    const std::function<void()> taken = [&restore] { restore(); };
    image = grab_primary_monitor(layer, &taken);
  }
  return encode_grabbed(std::move(image));
}

namespace {

bool is_main_window(const ScreenLayer::Window& w, uint32_t own_pid) {
  if (!w.process_id || *w.process_id != own_pid) return false;
  if (w.minimised.value_or(false)) return false;
  if (!w.title) return false;
  return w.title->starts_with(kMainWindowTitlePrefix);
}

Result<std::string> capture_own_window(ScreenLayer& layer, OwnWindowContent* content) {
  const uint32_t own_pid = layer.own_process_id();
  auto windows = layer.windows();
  if (!windows.ok()) return Result<std::string>::failure(windows.error());
  for (const auto& w : windows.value()) {
    if (!is_main_window(w, own_pid)) continue;
    auto image = content != nullptr ? content->draw(w.id) : layer.capture_window(w);
    if (!image.ok()) return Result<std::string>::failure(image.error());
    return encode_for_page(image.value());
  }
  // Minimised, or not there at all: a picture of the screen says at least as much.
  return capture_screen(layer);
}

}  // namespace

Result<std::string> capture_app_window(ScreenLayer& layer, WindowExclusion& exclusion, const Sleep& sleep,
                                       OwnWindowContent* content) {
  const bool lifted = exclusion.flag();
  if (lifted) {
    exclusion.set_all(false);
    sleep(kSettleAfterLifting);
  }
  Result<std::string> result = Result<std::string>::failure("");
  try {
    result = capture_own_window(layer, content);
  } catch (...) {
    // The exclusion goes back on whatever happened to the capture.
    if (lifted && exclusion.flag()) exclusion.set_all(true);
    throw;
  }
  if (lifted && exclusion.flag()) exclusion.set_all(true);
  return result;
}

}  // namespace torvel::capture
