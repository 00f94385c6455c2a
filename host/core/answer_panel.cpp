/*
 * Opens, closes and queries the answers panel, each step handed to the main thread through
 * call_on_main so that the calling worker waits for the answer. Opening first tries to raise a
 * panel that is already open. Otherwise it places a new one from the place remembered this
 * session, or else the stored one, and creates it with callbacks. One callback remembers each
 * move; the other, when the window is destroyed, stores that place and emits "panel-closed".
 */
#include "answer_panel.h"

#include "main_thread.h"

namespace torvel {

std::variant<PanelWindows::Opened, std::string> AnswerPanel::open_or_raise(const std::string& page_path) {
  return call_on_main([this, page_path]() -> std::variant<Opened, std::string> {
    if (raise_open_panel()) return Opened::Raised;
    // last_place_ is tried before stored_place(), so a panel moved earlier in this session reopens
    // where it was left even when storing that place failed.
    const ScreenRect place = place_panel(last_place_ ? last_place_ : stored_place(), main_window_frame(), work_area(),
                                         kPanelWidth, kPanelHeight);
    WindowSpec spec = panel_window_description(page_path, place);
    spec.on_moved = [this](int x, int y, int width, int height) { last_place_ = ScreenRect{x, y, width, height}; };
    // Told once per window, whatever destroyed it: close_panel, the title bar's close button or the system.
    spec.on_destroyed = [this] {
      if (last_place_) store_place(*last_place_);
      events_.emit("panel-closed", nullptr);
    };
    if (auto error = create_panel(std::move(spec))) return *error;
    return Opened::Created;
  });
}

std::optional<std::string> AnswerPanel::close() {
  return call_on_main([this] { return destroy_panel(); });
}

bool AnswerPanel::is_open() {
  return call_on_main([this] { return panel_exists(); });
}

}  // namespace torvel
