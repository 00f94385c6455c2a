#include <gtest/gtest.h>

#include "display_backend.h"

namespace torvel {
namespace {

TEST(DisplayBackend, AWaylandSessionWithXWaylandRunsAsAnX11ClientUnlessTheUserChose) {
  using S = SessionDisplays;
  struct Case {
    S session;
    std::optional<std::string> requested;
  } cases[] = {
      {S{std::nullopt, "wayland-0", ":0"}, "x11"},         // GNOME on Wayland with XWayland
      {S{"", "wayland-0", ":0"}, "x11"},                   // an empty choice is no choice
      {S{"wayland", "wayland-0", ":0"}, std::nullopt},     // the user's choice stands
      {S{"x11,wayland", "wayland-0", ":0"}, std::nullopt},
      {S{std::nullopt, "wayland-0", std::nullopt}, std::nullopt},  // no XWayland: Wayland it is
      {S{std::nullopt, "wayland-0", ""}, std::nullopt},
      {S{std::nullopt, std::nullopt, ":0"}, std::nullopt},  // an X11 session
      {S{std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gdk_backend_to_request(c.session), c.requested)
        << c.session.gdk_backend.value_or("-") << " " << c.session.wayland_display.value_or("-") << " "
        << c.session.x_display.value_or("-");
  }
}

TEST(DisplayBackend, DrawsThroughOpenGlOnlyWithAGraphicsCardUnlessTheUserChose) {
  struct Case {
    std::optional<std::string> setting;
    bool render_node;
    bool gl_layers;
    bool warns;
  } cases[] = {
      {std::nullopt, true, true, false},   // a desktop with a graphics card
      {std::nullopt, false, false, false},  // software OpenGL only: plain drawing
      {"", false, false, false},
      {"auto", true, true, false},
      {"auto", false, false, false},
      {"on", false, true, false},  // the user's choice stands either way
      {"off", true, false, false},
      {"yes", true, true, true},  // not a choice: said so, and decided as auto
      {"ON", false, false, true},
  };
  for (const auto& c : cases) {
    CompositingChoice choice = choose_compositing(c.setting, c.render_node);
    EXPECT_EQ(choice.gl_layers, c.gl_layers) << c.setting.value_or("-") << " " << c.render_node;
    EXPECT_EQ(choice.warning.has_value(), c.warns) << c.setting.value_or("-");
  }
  EXPECT_NE(choose_compositing("yes", true).warning->find("\"yes\""), std::string::npos);
}

}  // namespace
}  // namespace torvel
