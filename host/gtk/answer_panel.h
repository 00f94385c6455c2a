#pragma once
// The answers panel on the GTK shell: every operation runs on the main loop, one at a time, so two
// overlapping "open_panel" calls find each other's window and the second only raises it.

#include <optional>

#include "core/panel_commands.h"
#include "core/panel_placement.h"
#include "desktop_shell.h"

namespace torvel {

class GtkAnswerPanel final : public PanelWindows {
 public:
  GtkAnswerPanel(DesktopShell& shell, EventSink& events) : shell_(shell), events_(events) {}

  // Worker threads only: they wait for the main loop's answer.
  std::variant<Opened, std::string> open_or_raise(const std::string& page_path) override;
  std::optional<std::string> close() override;
  bool is_open() override;

 private:
  // Where the panel opens this time (main thread).
  ScreenRect opening_place() const;
  // The place the user left the panel at, kept in the user's settings for the next time.
  void remember(const ScreenRect& place);

  DesktopShell& shell_;
  EventSink& events_;
  std::optional<ScreenRect> last_place_;  // main thread
};

}  // namespace torvel
