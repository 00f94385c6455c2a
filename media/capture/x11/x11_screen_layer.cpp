/*
 * Implements the X11 screen layer over XCB. Each public method opens a fresh Connection to the
 * configured display, which picks the screen named by the display string and disconnects when its
 * shared_ptr goes. Monitors come from RandR 1.5 when the server has it, else the whole X screen.
 * Windows come from _NET_CLIENT_LIST or the root's children, with process id, minimised state and
 * title read from their properties. Pictures are cut to the screen by clip_to_screen, then
 * read_pixels fetches a Z-pixmap with GetImage and converts the server's visual to opaque RGBA.
 */
#include "x11_screen_layer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/randr.h>
#include <xcb/xcb.h>

namespace torvel::capture {

namespace {

// XCB allocates replies with malloc, so Reply releases them with free; a null reply from a failed
// request holds nothing to free.
template <typename T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// Takes ownership of the error and frees it once its code is read; a null error is reported as
// code 0.
std::string x_error_text(const char* what, xcb_generic_error_t* error) {
  std::string text = std::string(what) + " (X error " + std::to_string(error ? error->error_code : 0) + ")";
  std::free(error);
  return text;
}

class Connection {
 public:
  static Result<std::shared_ptr<Connection>> open(const std::string& display) {
    // An empty display passes null, which makes xcb_connect use $DISPLAY.
    const char* name = display.empty() ? nullptr : display.c_str();
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(name, &screen_number);
    if (xcb_connection_has_error(c)) {
      // xcb_connect returns a connection object even on failure, and it still has to be
      // disconnected.
      xcb_disconnect(c);
      const char* shown = name ? name : std::getenv("DISPLAY");
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      // Only when no display was named, DISPLAY is unset and WAYLAND_DISPLAY is non-empty is the
      // Wayland message given instead of the generic one.
      if (shown == nullptr && wayland != nullptr && *wayland != '\0') {
        return Result<std::shared_ptr<Connection>>::failure(
            "This Wayland session offers no X11 display (XWayland) to take pictures of the screen from.");
      }
      return Result<std::shared_ptr<Connection>>::failure(std::string("Could not connect to the X display ") +
                                                          (shown ? shown : "(DISPLAY is not set)"));
    }
    // Wrapped before the screen lookup so that the failure return below disconnects through the
    // destructor.
    auto conn = std::shared_ptr<Connection>(new Connection(c));
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the screen number xcb_connect parsed from the display name, e.g. ":0.1" selects the
    // second root.
    for (int i = 0; it.rem && i < screen_number; ++i) xcb_screen_next(&it);
    if (!it.rem) return Result<std::shared_ptr<Connection>>::failure("The X display has no screen");
    conn->screen = it.data;
    return conn;
  }
  ~Connection() { xcb_disconnect(c); }

  xcb_atom_t atom(const char* name) {
    // only_if_exists is 1, so a name the server has never interned gives XCB_ATOM_NONE instead of
    // creating it; a failed request also gives NONE.
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    uint8_t format = 0;
    std::vector<uint8_t> bytes;
    // Format is the item size in bits, so 12 bytes of format 32 hold 3 items; format 0 gives 0
    // items.
    size_t count() const { return format ? bytes.size() / (format / 8) : 0; }
    // Reads item i of a format-32 property; callers check format and count() first.
    uint32_t u32(size_t i) const {
      uint32_t v;
      std::memcpy(&v, bytes.data() + i * 4, 4);
      return v;
    }
  };
  // nullopt when the property cannot be read or is absent.
  std::optional<Property> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type = XCB_ATOM_ANY) {
    // Lets atoms that atom() could not find count as absent properties without a server round
    // trip.
    if (name == XCB_ATOM_NONE) return std::nullopt;
    // Reads from offset 0 up to 1<<24 32-bit units and does not delete the property; a property
    // that does not exist comes back with type NONE.
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1u << 24), nullptr));
    if (!r || r->type == XCB_ATOM_NONE) return std::nullopt;
    Property p;
    p.type = r->type;
    p.format = r->format;
    const auto* data = static_cast<const uint8_t*>(xcb_get_property_value(r.get()));
    p.bytes.assign(data, data + xcb_get_property_value_length(r.get()));
    return p;
  }

  // c is owned and disconnected by the destructor; screen points into the connection's setup data,
  // so it is valid only while this Connection lives.
  xcb_connection_t* c;
  xcb_screen_t* screen = nullptr;

 private:
  explicit Connection(xcb_connection_t* conn) : c(conn) {}
};

// Searches the visuals of each depth the screen allows; null when the id is not found.
const xcb_visualtype_t* find_visual(const xcb_screen_t* screen, xcb_visualid_t id) {
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == id) return v.data;
    }
  }
  return nullptr;
}

// One colour channel of a pixel, from its mask to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  // shift counts the zero bits below the mask and max is the mask shifted down; get scales the
  // field to 0..255 with rounding. Example with mask 0xf800: shift 11, max 31, a field of 16 gives
  // (16*255+15)/31 = 132. A zero mask gives 0 for every pixel.
  explicit Channel(uint32_t m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    max = m >> shift;
  }
  uint8_t get(uint32_t pixel) const {
    if (!max) return 0;
    return static_cast<uint8_t>((((pixel & mask) >> shift) * 255 + max / 2) / max);
  }
};

// Reads a rectangle of `drawable` and turns the server's pixel format into RGBA (opaque).
// `taken`, when given, is called once the server has answered, before the conversion.
Result<RgbaImage> read_pixels(Connection& conn, xcb_drawable_t drawable, int16_t x, int16_t y, uint16_t width,
                              uint16_t height, const std::function<void()>* taken = nullptr) {
  xcb_generic_error_t* error = nullptr;
  // A plane mask of ~0u asks for all planes; on failure the reply is null and error is set.
  Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
      conn.c, xcb_get_image(conn.c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x, y, width, height, ~0u), &error));
  // Runs on success and failure alike, before any conversion work.
  if (taken) (*taken)();
  if (!reply) return Result<RgbaImage>::failure(x_error_text("The X server did not give the picture", error));

  const xcb_setup_t* setup = xcb_get_setup(conn.c);
  // A visual of 0 in the reply falls back to the screen's root visual.
  const xcb_visualtype_t* visual = find_visual(conn.screen, reply->visual ? reply->visual : conn.screen->root_visual);
  // Only TrueColor and DirectColor visuals carry the RGB masks the conversion uses.
  if (!visual || (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)) {
    return Result<RgbaImage>::failure("The X display uses a colour format that cannot be captured");
  }
  uint8_t bpp = 0, pad = 0;
  // Takes bits per pixel and scanline padding from the pixmap format matching the reply's depth;
  // with no match bpp stays 0, the check below fails, and pad is never 0 in the stride.
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
    if (f.data->depth == reply->depth) {
      bpp = f.data->bits_per_pixel;
      pad = f.data->scanline_pad;
    }
  }
  if (bpp != 16 && bpp != 24 && bpp != 32) {
    return Result<RgbaImage>::failure("The X display uses a pixel size that cannot be captured");
  }
  // Rows are padded to scanline_pad bits, e.g. width 3 at 24 bpp with pad 32: (72+31)/32*32/8 = 12
  // bytes, not 9.
  const size_t stride = (size_t{width} * bpp + pad - 1) / pad * pad / 8;
  const auto* data = xcb_get_image_data(reply.get());
  // Rejects a reply too short to hold every padded row.
  if (static_cast<size_t>(xcb_get_image_data_length(reply.get())) < stride * height) {
    return Result<RgbaImage>::failure("The X server gave a picture shorter than its size");
  }
  // The server's image byte order decides how each pixel's bytes assemble into a value.
  const bool lsb = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  const Channel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
  const unsigned bytes = bpp / 8;

  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(size_t{width} * height * 4);
  uint8_t* out = image.pixels.data();
  // With 4-byte LSB pixels and these masks the bytes in memory are blue, green, red, unused, so
  // bytes 2, 1, 0 give red, green, blue.
  if (bytes == 4 && lsb && red.mask == 0xff0000 && green.mask == 0xff00 && blue.mask == 0xff) {
    // The usual 24-bit colour in 32-bit pixels: a plain byte shuffle, several times faster than the
    // general conversion below on a large monitor.
    for (uint16_t row = 0; row < height; ++row) {
      const uint8_t* in = data + row * stride;
      for (uint16_t col = 0; col < width; ++col, in += 4) {
        *out++ = in[2];
        *out++ = in[1];
        *out++ = in[0];
        *out++ = 255;
      }
    }
    return image;
  }
  for (uint16_t row = 0; row < height; ++row) {
    const uint8_t* in = data + row * stride;
    for (uint16_t col = 0; col < width; ++col, in += bytes) {
      uint32_t pixel = 0;
      // Builds the pixel value in the server's byte order, e.g. 16-bit LSB bytes 0x1f, 0xf8 give
      // 0xf81f.
      for (unsigned b = 0; b < bytes; ++b) pixel |= uint32_t{in[lsb ? b : bytes - 1 - b]} << (8 * b);
      *out++ = red.get(pixel);
      *out++ = green.get(pixel);
      *out++ = blue.get(pixel);
      *out++ = 255;
    }
  }
  return image;
}

struct Rect {
  int32_t x, y, width, height;
};

// Intersects r with the screen, giving zero width or height when they do not overlap. Example on
// 1920x1080: {-100, 50, 300, 200} gives {0, 50, 200, 200}.
Rect clip_to_screen(Rect r, const xcb_screen_t* screen) {
  const int32_t x0 = std::max<int32_t>(r.x, 0), y0 = std::max<int32_t>(r.y, 0);
  const int32_t x1 = std::min<int32_t>(r.x + r.width, screen->width_in_pixels);
  const int32_t y1 = std::min<int32_t>(r.y + r.height, screen->height_in_pixels);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

}  // namespace

Result<std::vector<ScreenLayer::Monitor>> X11ScreenLayer::monitors() {
  auto opened = Connection::open(display_);
  if (!opened.ok()) return Result<std::vector<Monitor>>::failure(opened.error());
  Connection& conn = *opened.value();

  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(conn.c, &xcb_randr_id);
  // GetMonitors needs RandR 1.5, so the extension must be present and report at least that
  // version.
  if (randr && randr->present) {
    Reply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(conn.c, xcb_randr_query_version(conn.c, 1, 5), nullptr));
    if (version && (version->major_version > 1 || version->minor_version >= 5)) {
      xcb_generic_error_t* error = nullptr;
      Reply<xcb_randr_get_monitors_reply_t> reply(
          xcb_randr_get_monitors_reply(conn.c, xcb_randr_get_monitors(conn.c, conn.screen->root, 1), &error));
      if (!reply) return Result<std::vector<Monitor>>::failure(x_error_text("The monitors could not be listed", error));
      std::vector<Monitor> out;
      for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        // Each entry takes the monitor's primary flag and its position and size in root
        // coordinates.
        out.push_back({m->primary != 0, m->x, m->y, m->width, m->height});
      }
      return out;
    }
  }
  // Without RandR 1.5 the X screen is the one monitor there is; whether it is primary is unknown.
  return std::vector<Monitor>{{std::nullopt, 0, 0, conn.screen->width_in_pixels, conn.screen->height_in_pixels}};
}

// Same capture with a callback that does nothing.
Result<RgbaImage> X11ScreenLayer::capture_monitor(const Monitor& monitor) { return capture_monitor_then(monitor, [] {}); }

Result<RgbaImage> X11ScreenLayer::capture_monitor_then(const Monitor& monitor, const std::function<void()>& taken) {
  auto opened = Connection::open(display_);
  if (!opened.ok()) return Result<RgbaImage>::failure(opened.error());
  Connection& conn = *opened.value();
  Rect r = clip_to_screen({monitor.x, monitor.y, static_cast<int32_t>(monitor.width),
                           static_cast<int32_t>(monitor.height)}, conn.screen);
  // The callback also runs on this failure; only a failed connection returns without calling it.
  if (r.width == 0 || r.height == 0) {
    taken();
    return Result<RgbaImage>::failure("The monitor lies outside the X screen");
  }
  // Reads the root window, so the picture is whatever the screen shows in that rectangle.
  return read_pixels(conn, conn.screen->root, static_cast<int16_t>(r.x), static_cast<int16_t>(r.y),
                     static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height), &taken);
}

Result<std::vector<ScreenLayer::Window>> X11ScreenLayer::windows() {
  auto opened = Connection::open(display_);
  if (!opened.ok()) return Result<std::vector<Window>>::failure(opened.error());
  Connection& conn = *opened.value();
  const xcb_window_t root = conn.screen->root;

  // The window manager's list of client windows; without a window manager, the root's children.
  std::vector<xcb_window_t> ids;
  // The client list is used only when it is WINDOW-typed with 32-bit items; otherwise the root's
  // children are listed.
  if (auto list = conn.property(root, conn.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW); list && list->format == 32) {
    for (size_t i = 0; i < list->count(); ++i) ids.push_back(list->u32(i));
  } else {
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn.c, xcb_query_tree(conn.c, root), &error));
    if (!tree) return Result<std::vector<Window>>::failure(x_error_text("The windows could not be listed", error));
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    ids.assign(children, children + xcb_query_tree_children_length(tree.get()));
  }

  // Interned once before the loop; any that the server lacks are NONE, and property() treats them
  // as absent.
  const xcb_atom_t net_wm_pid = conn.atom("_NET_WM_PID"), net_wm_state = conn.atom("_NET_WM_STATE"),
                   hidden = conn.atom("_NET_WM_STATE_HIDDEN"), wm_state = conn.atom("WM_STATE"),
                   net_wm_name = conn.atom("_NET_WM_NAME"), utf8 = conn.atom("UTF8_STRING");
  std::vector<Window> out;
  for (xcb_window_t id : ids) {
    Window w;
    w.id = id;
    // process_id is set only from a 32-bit CARDINAL with at least one item; otherwise it keeps its
    // default.
    if (auto pid = conn.property(id, net_wm_pid, XCB_ATOM_CARDINAL); pid && pid->format == 32 && pid->count() >= 1) {
      w.process_id = pid->u32(0);
    }
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(conn.c, xcb_get_window_attributes(conn.c, id), nullptr));
    if (attributes) {
      bool minimised = attributes->map_state != XCB_MAP_STATE_VIEWABLE;  // nothing on screen to photograph
      if (auto state = conn.property(id, net_wm_state, XCB_ATOM_ATOM); state && state->format == 32) {
        // The hidden check skips the comparison when _NET_WM_STATE_HIDDEN was not interned, since
        // NONE is 0.
        for (size_t i = 0; i < state->count(); ++i) minimised = minimised || (hidden && state->u32(i) == hidden);
      }
      if (auto icccm = conn.property(id, wm_state); icccm && icccm->format == 32 && icccm->count() >= 1) {
        minimised = minimised || icccm->u32(0) == 3;  // IconicState
      }
      // When the attributes cannot be read, minimised keeps its default.
      w.minimised = minimised;
    }
    // _NET_WM_NAME as 8-bit UTF8_STRING is copied as it is; otherwise the 8-bit STRING WM_NAME is
    // converted from Latin-1.
    if (auto name = conn.property(id, net_wm_name, utf8); name && name->format == 8) {
      w.title = std::string(name->bytes.begin(), name->bytes.end());
    } else if (auto legacy = conn.property(id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING); legacy && legacy->format == 8) {
      std::string title;  // Latin-1 to UTF-8
      for (uint8_t ch : legacy->bytes) {
        if (ch < 0x80) {
          title += static_cast<char>(ch);
        } else {
          // A byte of 0x80 or more becomes two bytes, e.g. 0xE9 gives 0xC3 0xA9.
          title += static_cast<char>(0xc0 | (ch >> 6));
          title += static_cast<char>(0x80 | (ch & 0x3f));
        }
      }
      w.title = std::move(title);
    }
    out.push_back(std::move(w));
  }
  return out;
}

Result<RgbaImage> X11ScreenLayer::capture_window(const Window& window) {
  auto opened = Connection::open(display_);
  if (!opened.ok()) return Result<RgbaImage>::failure(opened.error());
  Connection& conn = *opened.value();
  const auto id = static_cast<xcb_window_t>(window.id);
  xcb_generic_error_t* error = nullptr;
  // Geometry gives the window's size; a window that no longer exists fails here.
  Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(conn.c, xcb_get_geometry(conn.c, id), &error));
  if (!geometry) return Result<RgbaImage>::failure(x_error_text("The window is no longer there", error));
  // Translates the window's (0, 0) into root coordinates to find where it sits on the screen.
  Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
      conn.c, xcb_translate_coordinates(conn.c, id, conn.screen->root, 0, 0), &error));
  if (!origin) return Result<RgbaImage>::failure(x_error_text("The window is no longer there", error));
  // The X server gives only what lies on the screen: read the part of the window that does.
  Rect on_screen = clip_to_screen({origin->dst_x, origin->dst_y, geometry->width, geometry->height}, conn.screen);
  if (on_screen.width == 0 || on_screen.height == 0) return Result<RgbaImage>::failure("The window is off the screen");
  // Offsets go back to window-relative coordinates, here (50, 0), because the image is read from
  // the window itself.
  return read_pixels(conn, id, static_cast<int16_t>(on_screen.x - origin->dst_x),
                     static_cast<int16_t>(on_screen.y - origin->dst_y), static_cast<uint16_t>(on_screen.width),
                     static_cast<uint16_t>(on_screen.height));
}

// The process id of this program.
uint32_t X11ScreenLayer::own_process_id() { return static_cast<uint32_t>(getpid()); }

}  // namespace torvel::capture
