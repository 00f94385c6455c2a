/*
 * Turns the session's display variables and the compositing setting into choices before GTK
 * starts; both functions read only their arguments.
 */
#include "display_backend.h"

namespace torvel {

namespace {

bool set(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

std::optional<std::string> gdk_backend_to_request(const SessionDisplays& session) {
  if (set(session.gdk_backend)) return std::nullopt;  // the user's choice stands
  // Only when both displays are named and non-empty is x11 asked for; otherwise GTK picks.
  if (set(session.wayland_display) && set(session.x_display)) return std::string("x11");
  return std::nullopt;
}

CompositingChoice choose_compositing(const std::optional<std::string>& setting, bool gpu_render_node) {
  if (setting == "on") return {true, std::nullopt};
  if (setting == "off") return {false, std::nullopt};
  CompositingChoice automatic{gpu_render_node, std::nullopt};
  // Unset or empty is a silent auto; "On" gets the warning, as case counts.
  if (set(setting) && setting != "auto") {
    automatic.warning = "TORVEL_GL_COMPOSITING is \"" + *setting + "\"; it takes on, off or auto. Using auto.";
  }
  return automatic;
}

}  // namespace torvel
