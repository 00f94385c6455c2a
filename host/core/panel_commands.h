#pragma once
// "open_panel", "close_panel" and "is_panel_open": the answers panel, a small always-on-top window that
// shows one live session's answers. At most one exists; it is found by its label "panel".

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "command_table.h"
#include "host_interfaces.h"
#include "panel_placement.h"
#include "main_window.h"

namespace torvel {

// Keeps ASCII letters, digits and '-' of a session id, in order, and drops everything else; nothing is
// encoded. The result is safe to put into the panel's address as one path segment.
std::string sanitise_session_id(std::string_view session_id);

// The panel's address relative to the document root: "panel/" and the cleaned id.
std::string panel_page_path(std::string_view session_id);

// The panel's window, the same on every shell: label "panel", its title and sizes, always on top and on
// every workspace, opening at `place` (its width and height are the panel's own).
inline constexpr int kPanelWidth = 400;
inline constexpr int kPanelHeight = 560;
WindowSpec panel_window_description(const std::string& page_path, const ScreenRect& place);

// The shell side of the panel. Implementations make each operation atomic with respect to the others
// (the GTK shell runs them on the main loop), so that overlapping opens leave one panel.
class PanelWindows {
 public:
  enum class Opened { Created, Raised };

  virtual ~PanelWindows() = default;
  // Restores, shows and focuses the open panel (failures ignored), or creates it at `page_path` with
  // the capture exclusion in force now. The outcome, or the shell's error text.
  virtual std::variant<Opened, std::string> open_or_raise(const std::string& page_path) = 0;
  // Destroys the panel at once, if there is one. The shell's error text on failure.
  virtual std::optional<std::string> close() = 0;
  virtual bool is_open() = 0;
};

// "panel-opened" is sent when a call created the panel; the shell sends "panel-closed" when it is gone.
void register_panel_commands(CommandTable& table, PanelWindows& panel, EventSink& events);

}  // namespace torvel
