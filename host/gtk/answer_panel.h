#pragma once
// The answers panel on the GTK shell: its window is a GTK window of the shell's, its place is kept in
// $XDG_CONFIG_HOME/torvel/panel-place.

#include <optional>

#include "core/answer_panel.h"
#include "desktop_shell.h"

namespace torvel {

class GtkAnswerPanel final : public AnswerPanel {
 public:
  GtkAnswerPanel(DesktopShell& shell, EventSink& events) : AnswerPanel(events), shell_(shell) {}

 private:
  bool raise_open_panel() override;
  std::optional<std::string> create_panel(WindowSpec spec) override { return shell_.create_window(std::move(spec)); }
  std::optional<std::string> destroy_panel() override { return shell_.destroy_window("panel"); }
  bool panel_exists() const override { return shell_.has_window("panel"); }
  ScreenRect main_window_frame() const override;
  ScreenRect work_area() const override;
  std::optional<ScreenRect> stored_place() const override;
  void store_place(const ScreenRect& place) override;

  DesktopShell& shell_;
};

}  // namespace torvel
