#pragma once
// The answers panel on the Win32 shell: its window is a window of the shell's, its place is kept in the
// user's settings folder.

#include <optional>
#include <string>

#include "core/answer_panel.h"
#include "win32_shell.h"

namespace torvel {

class Win32AnswerPanel final : public AnswerPanel {
 public:
  // `place_file` keeps where the user left the panel, for the next time; empty: nowhere.
  Win32AnswerPanel(Win32Shell& shell, EventSink& events, std::wstring place_file)
      : AnswerPanel(events), shell_(shell), place_file_(std::move(place_file)) {}

 private:
  bool raise_open_panel() override;
  std::optional<std::string> create_panel(WindowSpec spec) override { return shell_.create_window(std::move(spec)); }
  std::optional<std::string> destroy_panel() override { return shell_.destroy_window("panel"); }
  bool panel_exists() const override { return shell_.has_window("panel"); }
  ScreenRect main_window_frame() const override;
  ScreenRect work_area() const override;
  std::optional<ScreenRect> stored_place() const override;
  void store_place(const ScreenRect& place) override;

  Win32Shell& shell_;
  std::wstring place_file_;
};

// Where the panel's place is kept: %APPDATA%\<identifier>\panel-place; empty when there is no such folder.
std::wstring default_panel_place_file(const std::string& identifier);

}  // namespace torvel
