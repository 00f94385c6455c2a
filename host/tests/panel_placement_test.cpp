/*
 * Tests place_panel, which picks the panel's rectangle from an optional stored place, the main
 * window, the work area and the panel size, and checks that panel_place_text and parse_panel_place
 * read each other's text back.
 */
#include "core/panel_placement.h"

#include <gtest/gtest.h>

using torvel::ScreenRect;

namespace {
const ScreenRect kScreen{0, 0, 1920, 1080};
constexpr int W = 400, H = 560;
}  // namespace

// Traced cases with a 12-pixel gap: on the right, 100+1000+12 gives x 1112, with the top level at
// 80. On the left, 800-12-400 gives 388. With the window low on the screen, y is pulled up to
// 1080-560 = 520 so the panel stays on the screen. With no room on either side, the panel overlaps
// the main window inside its right edge.
TEST(PanelPlacement, BesideTheMainWindowRightThenLeftElseOverItsRightEdge) {
  struct Case {
    const char* name;
    ScreenRect main;
    ScreenRect expected;
  } cases[] = {
      {"room on the right", {100, 80, 1000, 700}, {1112, 80, 400, 560}},
      {"room only on the left", {800, 80, 1000, 700}, {388, 80, 400, 560}},
      {"no room either side", {40, 30, 1840, 1000}, {1468, 102, 400, 560}},
      {"main window low on the screen: the panel keeps within it", {100, 700, 900, 350}, {1012, 520, 400, 560}},
  };
  for (const auto& c : cases) EXPECT_EQ(torvel::place_panel(std::nullopt, c.main, kScreen, W, H), c.expected) << c.name;
}

// A stored place is kept only while the whole panel lies on the work area: x 1700 ends at 2100,
// past 1920, so placement falls back to beside the main window. A work area starting at y 32 puts
// the top at 32 and x at 800+12.
TEST(PanelPlacement, WhereTheUserLeftItWhileItStillLiesOnTheScreen) {
  const ScreenRect main{100, 80, 1000, 700};
  EXPECT_EQ(torvel::place_panel(ScreenRect{1500, 400, 400, 560}, main, kScreen, W, H), (ScreenRect{1500, 400, 400, 560}));
  // Kept on a second screen that is gone, or half off the work area: beside the main window again.
  EXPECT_EQ(torvel::place_panel(ScreenRect{2500, 100, 400, 560}, main, kScreen, W, H), (ScreenRect{1112, 80, 400, 560}));
  EXPECT_EQ(torvel::place_panel(ScreenRect{1700, 100, 400, 560}, main, kScreen, W, H), (ScreenRect{1112, 80, 400, 560}));
  // A work area with a panel bar at the top (y from 32).
  EXPECT_EQ(torvel::place_panel(std::nullopt, ScreenRect{0, 0, 800, 600}, ScreenRect{0, 32, 1280, 768}, W, H),
            (ScreenRect{812, 32, 400, 560}));
}

// Text needs exactly four integers separated by spaces, with positive width and height. x and y
// may be negative. Commas, letters and wrong counts give no place.
TEST(PanelPlacement, TheStoredTextReadsBackAndAnythingElseIsNoPlace) {
  EXPECT_EQ(torvel::parse_panel_place(torvel::panel_place_text({-10, 20, 400, 560})), (ScreenRect{-10, 20, 400, 560}));
  for (const char* bad : {"", "1 2 3", "1 2 3 4 5", "a b c d", "1 2 0 560", "1 2 400 -5", "1,2,3,4"})
    EXPECT_FALSE(torvel::parse_panel_place(bad).has_value()) << bad;
}
