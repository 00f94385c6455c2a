#pragma once
// Which of GTK's display backends the program asks for before GTK starts. The answers panel must stay
// above the meeting program, and the program's pictures of the screen read the X server: both work under
// X11 and through XWayland, while most Wayland compositors ignore "keep above" and give no application a
// picture of the screen. So in a Wayland session that also offers XWayland the program runs as an X11
// client, unless the user chose a backend with GDK_BACKEND.

#include <optional>
#include <string>

namespace torvel {

struct SessionDisplays {
  std::optional<std::string> gdk_backend;      // GDK_BACKEND, as the user set it
  std::optional<std::string> wayland_display;  // WAYLAND_DISPLAY
  std::optional<std::string> x_display;        // DISPLAY (XWayland's, in a Wayland session)
};

// The value to give GDK_BACKEND, or none to leave GTK's own choice.
std::optional<std::string> gdk_backend_to_request(const SessionDisplays& session);

// Whether the web views draw their pages through OpenGL layers. With a graphics card that is WebKit's
// fastest path; without one (no GPU render node: a virtual machine, a virtual display) OpenGL is Mesa's
// software renderer, which costs a listening session several times the CPU of WebKit's plain drawing
// into the window (measured in bench/listening). TORVEL_GL_COMPOSITING says "on", "off" or "auto".
struct CompositingChoice {
  bool gl_layers = true;
  std::optional<std::string> warning;  // for a setting that is none of the three
};
CompositingChoice choose_compositing(const std::optional<std::string>& setting, bool gpu_render_node);

}  // namespace torvel
