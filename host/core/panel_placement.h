#pragma once
// Where the answers panel opens: where the user last left it, or beside the main window. Pure, so each
// rule has its own small test; the GTK side only measures the windows and moves the panel.

#include <optional>
#include <string>
#include <string_view>

namespace torvel {

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// The place kept from the last time the panel was open, used again while the panel would still lie
// wholly on the work area (a screen that went away or shrank falls back to the rule beside the main
// window). Otherwise: right of the main window, else left of it, top edges level; and where neither
// side has room, over the main window's right edge. The result always lies inside the work area when
// the panel fits in it.
ScreenRect place_panel(const std::optional<ScreenRect>& remembered, const ScreenRect& main_window,
                       const ScreenRect& work_area, int width, int height);

// The remembered place as stored in the user's settings: "x y width height".
std::string panel_place_text(const ScreenRect& place);
std::optional<ScreenRect> parse_panel_place(std::string_view text);

}  // namespace torvel
