#pragma once
// Pictures of the screen through the desktop's screenshot portal (org.freedesktop.portal.Screenshot),
// the only way a Wayland session lets a program read the screen: which source a session uses, how the
// portal's answer becomes a file to read, and the texts of its failures. The D-Bus conversation itself
// lives in the platform layer (portal/gio_screenshot_portal).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capture_service.h"

namespace torvel::capture {

enum class PictureSource {
  X11,     // an X11 display to read (an X session, or XWayland in a Wayland session)
  Portal,  // a Wayland session without an X11 display
};

// WAYLAND_DISPLAY and DISPLAY as the program found them (unset or empty: no such display).
PictureSource picture_source(const std::optional<std::string>& wayland_display,
                             const std::optional<std::string>& display);

inline constexpr const char* kPortalBusName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalObjectPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kScreenshotInterface = "org.freedesktop.portal.Screenshot";
inline constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

inline constexpr const char* kNoPortalText =
    "No screenshot portal answers in this desktop session (org.freedesktop.portal.Desktop on the session "
    "bus), so no picture of the screen can be taken. Install xdg-desktop-portal and your desktop's portal "
    "backend, or run the desktop with XWayland.";
inline constexpr const char* kPortalRefusedText = "The picture of the screen was refused in the desktop's screenshot dialog.";
inline constexpr const char* kPortalFailedText = "The desktop's screenshot portal could not take a picture of the screen.";
inline constexpr const char* kPortalTimeoutText = "The desktop's screenshot portal gave no picture within two minutes.";

// The text for a failed call to the portal: no session bus or no portal on it gives kNoPortalText;
// any other D-Bus error is named.
std::string portal_call_failure_text(bool no_portal, const std::string& dbus_message);

// The object path the portal gives the request made by `unique_name` (":1.42") with `token`, where its
// Response signal arrives.
std::string portal_request_path(std::string_view unique_name, std::string_view token);

// A handle token (letters, digits and '_' only) that no other request of this process uses.
std::string portal_handle_token(uint32_t process_id, uint64_t serial);

// The portal's Response signal: 0 with the picture's URI, 1 refused by the user, anything else failed.
struct PortalResponse {
  uint32_t code = 2;
  std::optional<std::string> uri;
};

// The local file a successful response names. Only a file:// URI on this machine is read.
Result<std::string> screenshot_file(const PortalResponse& response);

// Percent-decoded path of a file:// URI (empty host or "localhost"), or nullopt.
std::optional<std::string> file_uri_path(std::string_view uri);

// A PNG (or any picture libpng reads) from a regular file, as RGBA.
Result<RgbaImage> read_picture_file(const std::string& path);

// The platform's portal client: one Screenshot request, waited for until its Response.
class ScreenshotPortal {
 public:
  virtual ~ScreenshotPortal() = default;
  virtual Result<PortalResponse> take_screenshot() = 0;
};

// A screen layer over the portal. The portal gives the whole screen (all monitors as the compositor
// composes them) and knows nothing of windows: there is one "monitor", and no window list, so
// capture_app_window falls back to the picture of the whole screen.
class PortalScreenLayer final : public ScreenLayer {
 public:
  explicit PortalScreenLayer(ScreenshotPortal& portal) : portal_(portal) {}
  Result<std::vector<Monitor>> monitors() override;
  Result<RgbaImage> capture_monitor(const Monitor& monitor) override;
  Result<std::vector<Window>> windows() override;
  Result<RgbaImage> capture_window(const Window& window) override;
  uint32_t own_process_id() override;

 private:
  ScreenshotPortal& portal_;
};

}  // namespace torvel::capture
