#include "screenshot_portal.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <memory>

namespace torvel::capture {

PictureSource picture_source(const std::optional<std::string>& wayland_display,
                             const std::optional<std::string>& display) {
  const bool wayland = wayland_display && !wayland_display->empty();
  const bool x11 = display && !display->empty();
  return wayland && !x11 ? PictureSource::Portal : PictureSource::X11;
}

std::string portal_call_failure_text(bool no_portal, const std::string& dbus_message) {
  if (no_portal) return kNoPortalText;
  return "The desktop's screenshot portal did not answer: " + dbus_message;
}

std::string portal_request_path(std::string_view unique_name, std::string_view token) {
  std::string sender;
  for (char c : unique_name.starts_with(':') ? unique_name.substr(1) : unique_name) sender += c == '.' ? '_' : c;
  return std::string(kPortalObjectPath) + "/request/" + sender + "/" + std::string(token);
}

std::string portal_handle_token(uint32_t process_id, uint64_t serial) {
  return "torvel_" + std::to_string(process_id) + "_" + std::to_string(serial);
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> file_uri_path(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (uri.size() < scheme.size()) return std::nullopt;
  for (size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return std::nullopt;
  }
  std::string_view rest = uri.substr(scheme.size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  rest = rest.substr(slash);
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    if (i + 2 >= rest.size()) return std::nullopt;
    const int high = hex_value(rest[i + 1]), low = hex_value(rest[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char decoded = static_cast<char>(high * 16 + low);
    if (decoded == '\0') return std::nullopt;
    path += decoded;
    i += 2;
  }
  return path;
}

Result<std::string> screenshot_file(const PortalResponse& response) {
  if (response.code == 1) return Result<std::string>::failure(kPortalRefusedText);
  if (response.code != 0) return Result<std::string>::failure(kPortalFailedText);
  if (!response.uri) return Result<std::string>::failure(std::string(kPortalFailedText) + " (no picture in its answer)");
  auto path = file_uri_path(*response.uri);
  if (!path) {
    return Result<std::string>::failure(std::string(kPortalFailedText) + " (its picture is not a local file: " +
                                        *response.uri + ")");
  }
  return *path;
}

Result<RgbaImage> read_picture_file(const std::string& path) {
  auto fail = [&](const std::string& why) {
    return Result<RgbaImage>::failure("Could not read the screenshot portal's picture " + path + ": " + why);
  };
  // Opened once and checked through the descriptor, so the file read is the file checked.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return fail("it cannot be opened");
  std::unique_ptr<FILE, int (*)(FILE*)> file(fdopen(fd, "rb"), &fclose);
  if (!file) {
    ::close(fd);
    return fail("it cannot be opened");
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return fail("it is not a regular file");

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, file.get())) return fail(image.message);
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return fail(image.message);
  }
  return out;
}

Result<std::vector<ScreenLayer::Monitor>> PortalScreenLayer::monitors() {
  return std::vector<Monitor>{Monitor{.primary = true}};
}

Result<RgbaImage> PortalScreenLayer::capture_monitor(const Monitor&) {
  auto response = portal_.take_screenshot();
  if (!response.ok()) return Result<RgbaImage>::failure(response.error());
  auto path = screenshot_file(response.value());
  if (!path.ok()) return Result<RgbaImage>::failure(path.error());
  return read_picture_file(path.value());
}

Result<std::vector<ScreenLayer::Window>> PortalScreenLayer::windows() { return std::vector<Window>{}; }

Result<RgbaImage> PortalScreenLayer::capture_window(const Window&) {
  return Result<RgbaImage>::failure("The screenshot portal takes pictures of the whole screen only.");
}

uint32_t PortalScreenLayer::own_process_id() { return static_cast<uint32_t>(getpid()); }

}  // namespace torvel::capture
