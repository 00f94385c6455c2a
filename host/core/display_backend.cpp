#include "display_backend.h"

namespace torvel {

namespace {

bool set(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

std::optional<std::string> gdk_backend_to_request(const SessionDisplays& session) {
  if (set(session.gdk_backend)) return std::nullopt;  // the user's choice stands
  if (set(session.wayland_display) && set(session.x_display)) return std::string("x11");
  return std::nullopt;
}

}  // namespace torvel
