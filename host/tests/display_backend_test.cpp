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

}  // namespace
}  // namespace torvel
