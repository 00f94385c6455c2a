// The X11 layer against a real X server: a private Xvfb per test suite, windows of known colours drawn
// with XCB, and the pictures read back through the layer and the capture rules.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <xcb/xcb.h>

#include "capture/core/capture_service.h"
#include "capture/x11/x11_screen_layer.h"
#include "png_reader.h"

// environ is passed to posix_spawnp so Xvfb inherits this process's environment.
extern char** environ;

namespace torvel::capture {
namespace {

using testing::decode_answer;
using testing::pixel;
using testing::Rgb;

// Xvfb on a display number of its own choosing (-displayfd), stopped when the object goes.
class Xvfb {
 public:
  // -displayfd 1 makes Xvfb pick a free display number and write it, ending in a newline, to its
  // stdout. Stdout is the pipe's write end, and stderr goes to /dev/null.
  explicit Xvfb(const std::string& geometry) {
    int fds[2];
    // If the pipe cannot be made, name_ stays empty, which each test checks before going on.
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string screen = geometry + "x24";
    const char* argv[] = {"Xvfb", "-displayfd", "1", "-screen", "0", screen.c_str(), "-nolisten", "tcp", nullptr};
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Closing this process's write end lets read() see end-of-file if Xvfb exits without writing a
    // number.
    close(fds[1]);
    // The number is read byte by byte up to the newline, so "5\n" gives the name ":5". Waiting for
    // it also means the server is listening before Painter connects.
    std::string number;
    char ch;
    while (pid_ > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  // SIGTERM followed by waitpid leaves neither a running server nor a zombie after the test.
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// A client that paints windows in plain colours and sets the properties a window manager would read.
class Painter {
 public:
  explicit Painter(const std::string& display) {
    c_ = xcb_connect(display.c_str(), nullptr);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  }
  ~Painter() { xcb_disconnect(c_); }

  xcb_window_t window(int16_t x, int16_t y, uint16_t w, uint16_t h, Rgb colour) {
    xcb_window_t id = xcb_generate_id(c_);
    // The background pixel is the colour packed as 0xRRGGBB for the 24-bit screen, so kGreen
    // becomes 0x00a000. Values follow the mask's bit order. Override-redirect keeps any window
    // manager from moving or decorating the window.
    const uint32_t values[] = {(uint32_t{colour.r} << 16) | (uint32_t{colour.g} << 8) | colour.b, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, screen_->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, id);
    // Each request is followed by a round trip, so the server has applied it before the layer
    // under test looks.
    sync();
    return id;
  }
  void set_cardinal(xcb_window_t w, const char* name, uint32_t value) {
    // A single 32-bit CARDINAL, the form in which _NET_WM_PID is set here.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(name), XCB_ATOM_CARDINAL, 32, 1, &value);
    sync();
  }
  void set_title(xcb_window_t w, const std::string& title) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        static_cast<uint32_t>(title.size()), title.data());
    sync();
  }
  // Replaces a property with a list of 32-bit values of the given type; used below for
  // _NET_CLIENT_LIST and WM_STATE.
  void set_windows(xcb_window_t w, const char* name, xcb_atom_t type, std::vector<uint32_t> values) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom(name), type, 32, static_cast<uint32_t>(values.size()),
                        values.data());
    sync();
  }
  void unmap(xcb_window_t w) {
    xcb_unmap_window(c_, w);
    sync();
  }
  xcb_atom_t atom(const char* name) {
    // only_if_exists 0 creates the atom if needed, and a missing reply gives XCB_ATOM_NONE.
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(r);
    return a;
  }
  xcb_window_t root() const { return screen_->root; }

 private:
  // GetInputFocus has a reply, so waiting for it flushes and waits for every earlier request on
  // the connection.
  void sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  xcb_connection_t* c_;
  xcb_screen_t* screen_;
};

struct NoExclusion : WindowExclusion {
  bool flag() const override { return false; }
  void set_all(bool) override {}
};

constexpr Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0}, kGreen{0, 160, 0};

// A 2560x1440 screen with red and blue halves. At the 1600 cap it becomes 1440*1600/2560 = 900
// rows, with the boundary at column 800, far from the sampled 100 and 1500.
TEST(X11ScreenLayer, ScreenOfKnownContentArrivesScaledToTheWidthCap) {
  Xvfb x("2560x1440");
  ASSERT_FALSE(x.name().empty()) << "Xvfb did not start";
  Painter paint(x.name());
  paint.window(0, 0, 1280, 1440, kRed);
  paint.window(1280, 0, 1280, 1440, kBlue);

  X11ScreenLayer layer(x.name());
  auto monitors = layer.monitors();
  ASSERT_TRUE(monitors.ok()) << monitors.error();
  ASSERT_EQ(monitors.value().size(), 1u);  // RandR's monitor of the one output
  EXPECT_EQ(monitors.value()[0].width, 2560u);
  auto text = capture_screen(layer);
  ASSERT_TRUE(text.ok()) << text.error();
  auto png = decode_answer(text.value());
  EXPECT_EQ(png.width, 1600u);
  EXPECT_EQ(png.height, 900u);
  EXPECT_EQ(pixel(png, 100, 450), kRed);
  EXPECT_EQ(pixel(png, 1500, 450), kBlue);
}

TEST(X11ScreenLayer, FindsOurMainWindowByProcessAndTitle) {
  Xvfb x("1024x768");
  ASSERT_FALSE(x.name().empty());
  Painter paint(x.name());
  paint.window(0, 0, 1024, 768, kGreen);  // the desktop
  const uint32_t me = static_cast<uint32_t>(getpid());
  // Of the three windows, only main has both this process's pid and the title "Torvel Vuredizar
  // AI". panel has the pid but another title, and other has the title but another pid. A 300x200
  // yellow answer shows main was chosen.
  xcb_window_t panel = paint.window(600, 50, 200, 150, kBlue);
  paint.set_cardinal(panel, "_NET_WM_PID", me);
  paint.set_title(panel, "Torvel answers");
  xcb_window_t other = paint.window(20, 20, 100, 100, kRed);
  paint.set_cardinal(other, "_NET_WM_PID", me + 1);
  paint.set_title(other, "Torvel Vuredizar AI");
  xcb_window_t main = paint.window(50, 200, 300, 200, kYellow);
  paint.set_cardinal(main, "_NET_WM_PID", me);
  paint.set_title(main, "Torvel Vuredizar AI");

  X11ScreenLayer layer(x.name());
  NoExclusion exclusion;
  auto sleepless = [](std::chrono::milliseconds) {};
  auto png = decode_answer(capture_app_window(layer, exclusion, sleepless).value());
  EXPECT_EQ(png.width, 300u);
  EXPECT_EQ(png.height, 200u);
  EXPECT_EQ(pixel(png, 150, 100), kYellow);

  // A window manager's client list is used when there is one; an iconic window counts as minimised, and
  // then the screen is captured instead.
  paint.set_windows(paint.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {panel, main});
  // Under ICCCM, WM_STATE 3 is IconicState, so main counts as minimised and the whole 1024x768
  // screen comes back instead.
  paint.set_windows(main, "WM_STATE", paint.atom("WM_STATE"), {3, 0});
  png = decode_answer(capture_app_window(layer, exclusion, sleepless).value());
  EXPECT_EQ(png.width, 1024u);
  EXPECT_EQ(png.height, 768u);

  // State 1 is NormalState, which makes the window itself the answer again.
  paint.set_windows(main, "WM_STATE", paint.atom("WM_STATE"), {1, 0});
  EXPECT_EQ(decode_answer(capture_app_window(layer, exclusion, sleepless).value()).width, 300u);
  paint.unmap(main);  // withdrawn: nothing on screen to photograph
  EXPECT_EQ(decode_answer(capture_app_window(layer, exclusion, sleepless).value()).width, 1024u);
}

TEST(X11ScreenLayer, WindowPartlyOffScreenGivesItsVisiblePart) {
  Xvfb x("800x600");
  ASSERT_FALSE(x.name().empty());
  Painter paint(x.name());
  // At x -100 on an 800x600 screen, columns -100 to 199 and rows 500 to 699 clip to 0 to 199 and
  // 500 to 599, giving 200x100.
  xcb_window_t main = paint.window(-100, 500, 300, 200, kYellow);
  paint.set_cardinal(main, "_NET_WM_PID", static_cast<uint32_t>(getpid()));
  paint.set_title(main, "Torvel Vuredizar AI");
  X11ScreenLayer layer(x.name());
  NoExclusion exclusion;
  auto png = decode_answer(capture_app_window(layer, exclusion, [](auto) {}).value());
  EXPECT_EQ(png.width, 200u);
  EXPECT_EQ(png.height, 100u);
  EXPECT_EQ(pixel(png, 0, 0), kYellow);
}

TEST(X11ScreenLayer, NoDisplayIsTheLayersError) {
  // The test expects no server on display :9999, so the connect error names it and both commands
  // return that text unchanged.
  X11ScreenLayer layer(":9999");
  auto r = capture_screen(layer);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Could not connect to the X display :9999");
  NoExclusion exclusion;
  EXPECT_EQ(capture_app_window(layer, exclusion, [](auto) {}).error(), "Could not connect to the X display :9999");
}

// A Wayland session without XWayland: the picture commands say so instead of naming an X display.
TEST(X11ScreenLayer, AWaylandSessionWithoutXWaylandIsSaidPlainly) {
  // DISPLAY is saved here and put back below, so later tests keep the outer session's display.
  const char* saved_display = std::getenv("DISPLAY");
  const std::string display = saved_display ? saved_display : "";
  unsetenv("DISPLAY");
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  // The default-constructed layer is expected to read DISPLAY and WAYLAND_DISPLAY from the
  // environment, so it sees a Wayland session with no X display.
  X11ScreenLayer layer;
  const auto r = capture_screen(layer);
  // The environment is restored before the assertions, because a failing ASSERT returns early and
  // would skip the restore.
  unsetenv("WAYLAND_DISPLAY");
  if (saved_display) setenv("DISPLAY", display.c_str(), 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "This Wayland session offers no X11 display (XWayland) to take pictures of the screen from.");
}

}  // namespace
}  // namespace torvel::capture
