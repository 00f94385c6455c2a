#pragma once
// The answers panel on the Win32 shell: every operation runs on the main thread, one at a time, so two
// overlapping "open_panel" calls find each other's window and the second only raises it.

#include <optional>
#include <string>

#include "core/panel_commands.h"
#include "core/panel_placement.h"
#include "win32_shell.h"

namespace torvel {

class Win32AnswerPanel final : public PanelWindows {
 public:
  // `place_file` keeps where the user left the panel, for the next time (the user's settings folder).
  Win32AnswerPanel(Win32Shell& shell, EventSink& events, std::wstring place_file)
      : shell_(shell), events_(events), place_file_(std::move(place_file)) {}

  // Worker threads only: they wait for the main thread's answer.
  std::variant<Opened, std::string> open_or_raise(const std::string& page_path) override;
  std::optional<std::string> close() override;
  bool is_open() override;

 private:
  ScreenRect opening_place() const;  // main thread
  std::optional<ScreenRect> stored_place() const;
  void remember(const ScreenRect& place) const;

  Win32Shell& shell_;
  EventSink& events_;
  std::wstring place_file_;
  std::optional<ScreenRect> last_place_;  // main thread
};

// Where the panel's place is kept: %APPDATA%\<identifier>\panel-place; empty when there is no such folder.
std::wstring default_panel_place_file(const std::string& identifier);

}  // namespace torvel
