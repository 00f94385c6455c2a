#pragma once
// The answers panel's behaviour, the same on every shell: every operation runs on the main thread, one
// at a time, so two overlapping "open_panel" calls find each other's window and the second only raises
// it; the panel opens where the user last left it, or beside the main window; the place it is left at is
// kept for the next time, and its end is announced with "panel-closed". A shell supplies the windowing.

#include <optional>
#include <string>

#include "host_interfaces.h"
#include "panel_commands.h"
#include "panel_placement.h"

namespace torvel {

class AnswerPanel : public PanelWindows {
 public:
  explicit AnswerPanel(EventSink& events) : events_(events) {}

  // Worker threads only: they wait for the main thread's answer.
  std::variant<Opened, std::string> open_or_raise(const std::string& page_path) final;
  std::optional<std::string> close() final;
  bool is_open() final;

 protected:
  // The shell's part; main thread.
  // Restores, shows and focuses the open panel (each step best effort); false when none is open.
  virtual bool raise_open_panel() = 0;
  virtual std::optional<std::string> create_panel(WindowSpec spec) = 0;
  virtual std::optional<std::string> destroy_panel() = 0;
  virtual bool panel_exists() const = 0;
  // The main window's frame (all zero without one) and the work area of its monitor.
  virtual ScreenRect main_window_frame() const = 0;
  virtual ScreenRect work_area() const = 0;
  // The place kept in the user's settings, and keeping one there (best effort: a place that cannot be
  // kept only means the next panel opens beside the main window).
  virtual std::optional<ScreenRect> stored_place() const = 0;
  virtual void store_place(const ScreenRect& place) = 0;

 private:
  EventSink& events_;
  std::optional<ScreenRect> last_place_;  // main thread
};

}  // namespace torvel
