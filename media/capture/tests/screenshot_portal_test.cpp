/*
 * Tests the screenshot-portal path. It covers choosing the portal or X11 from the session's
 * display variables, building request paths and handle tokens, and turning the portal's response
 * code and URI into a local file path or a clear error. It also covers reading that file as a
 * picture, and a PortalScreenLayer serving capture_screen and capture_app_window. FakePortal
 * replays one fixed answer and counts calls, so no desktop is needed. TempDir and write_png put
 * real PNG files on disk for the code under test to read.
 */
#include "capture/core/screenshot_portal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "png_reader.h"

namespace torvel::capture {
namespace {

using testing::decode_answer;
using testing::pixel;
using testing::Rgb;

// The portal is chosen only when WAYLAND_DISPLAY is set and non-empty while DISPLAY is unset or
// empty; any non-empty DISPLAY selects X11.
TEST(PictureSource, PortalOnlyInAWaylandSessionWithoutAnX11Display) {
  using O = std::optional<std::string>;
  struct Case {
    O wayland, display;
    PictureSource expected;
  } cases[] = {
      {O("wayland-0"), std::nullopt, PictureSource::Portal},
      {O("wayland-0"), O(""), PictureSource::Portal},
      {O("wayland-0"), O(":0"), PictureSource::X11},  // XWayland
      {std::nullopt, O(":0"), PictureSource::X11},
      {O(""), O(":0"), PictureSource::X11},
      {std::nullopt, std::nullopt, PictureSource::X11},  // the X11 layer then says there is no display
  };
  for (const auto& c : cases) {
    EXPECT_EQ(picture_source(c.wayland, c.display), c.expected)
        << c.wayland.value_or("<unset>") << " / " << c.display.value_or("<unset>");
  }
}

TEST(PortalRequest, PathAndTokenFollowTheSendersName) {
  // The sender's unique name loses its leading ':' and its dots become underscores, so ':1.42'
  // becomes '1_42' in the path.
  EXPECT_EQ(portal_request_path(":1.42", "torvel_7_1"), "/org/freedesktop/portal/desktop/request/1_42/torvel_7_1");
  const std::string token = portal_handle_token(1234, 5);
  EXPECT_NE(token, portal_handle_token(1234, 6));
  // The token becomes an element of that object path, so it may hold only letters, digits and
  // underscores.
  for (char c : token) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_') << token;
}

// Accepted URIs have the scheme in any case, an empty or localhost host and percent escapes
// decoded. Other hosts and schemes, a missing host part, an encoded NUL, broken escapes and a
// query are rejected.
TEST(PortalResponse, OnlyALocalFileUriIsRead) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///tmp/Screenshot.png", "/tmp/Screenshot.png"},
      {"file://localhost/home/a%20b/S%C3%A9.png", "/home/a b/S\xc3\xa9.png"},
      {"FILE:///x.png", "/x.png"},
      {"file://otherhost/x.png", std::nullopt},
      {"http://example.com/x.png", std::nullopt},
      {"/tmp/x.png", std::nullopt},
      {"file:", std::nullopt},
      {"file://", std::nullopt},
      {"file:///x%00.png", std::nullopt},
      {"file:///x%2", std::nullopt},
      {"file:///x%zz", std::nullopt},
      {"file:///x.png?y", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(file_uri_path(c.uri), c.path) << c.uri;
}

TEST(PortalResponse, CodesBecomeClearTexts) {
  // Code 0 with a file URI is success. Code 1 reads as refused, while 2 and any other code read as
  // failed. Code 0 without a URI still fails, with the failed text inside a longer message.
  auto ok = screenshot_file({0, "file:///tmp/s.png"});
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok.value(), "/tmp/s.png");
  EXPECT_EQ(screenshot_file({1, std::nullopt}).error(), kPortalRefusedText);
  EXPECT_EQ(screenshot_file({2, std::nullopt}).error(), kPortalFailedText);
  EXPECT_EQ(screenshot_file({7, "file:///tmp/s.png"}).error(), kPortalFailedText);
  EXPECT_NE(screenshot_file({0, std::nullopt}).error().find(kPortalFailedText), std::string::npos);
  auto remote = screenshot_file({0, "https://example.com/s.png"});
  ASSERT_FALSE(remote.ok());
  EXPECT_NE(remote.error().find("not a local file"), std::string::npos) << remote.error();
  // When the flag is true, the fixed no-portal text replaces the call's error; otherwise the error
  // is appended to a fixed prefix.
  EXPECT_EQ(portal_call_failure_text(true, "The name is not activatable"), kNoPortalText);
  EXPECT_EQ(portal_call_failure_text(false, "Access denied"),
            "The desktop's screenshot portal did not answer: Access denied");
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvel-portal-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
    path_ = mkdtemp(pattern.data());
  }
  // Removes the directory and everything a test created in it.
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Left half red, right half blue.
RgbaImage two_colours(uint32_t width, uint32_t height) {
  RgbaImage image{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = image.pixels.data() + (size_t{y} * width + x) * 4;
      // For an even width, x < width/2 splits the picture exactly; at 40 wide, columns 0 to 19 are
      // red.
      const bool left = x < width / 2;
      p[0] = left ? 220 : 10;
      p[1] = 20;
      p[2] = left ? 30 : 200;
      p[3] = 255;
    }
  }
  return image;
}

void write_png(const std::filesystem::path& path, const RgbaImage& image) {
  auto png = encode_png(image);
  // A failing ASSERT in a void helper only returns from the helper, so the caller's later reads
  // are what fail.
  ASSERT_TRUE(png.ok()) << png.error();
  std::ofstream(path, std::ios::binary) << png.value();
}

TEST(PortalPictureFile, ReadsOnlyARegularPictureFile) {
  TempDir dir;
  write_png(dir / "s.png", two_colours(40, 10));
  auto image = read_picture_file((dir / "s.png").string());
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image.value().width, 40u);
  EXPECT_EQ(pixel(image.value(), 5, 5), (Rgb{220, 20, 30}));
  EXPECT_EQ(pixel(image.value(), 35, 5), (Rgb{10, 20, 200}));

  // Each bad entry is a different non-picture: a symlink to a valid PNG, a FIFO, text, a missing
  // path and a directory. All must give the same prefixed error.
  std::filesystem::create_symlink(dir / "s.png", dir / "link.png");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::ofstream(dir / "text.png") << "not a picture";
  for (const char* name : {"link.png", "fifo", "text.png", "missing.png", "."}) {
    auto bad = read_picture_file((dir / name).string());
    EXPECT_FALSE(bad.ok()) << name;
    EXPECT_NE(bad.error().find("Could not read the screenshot portal's picture"), std::string::npos) << bad.error();
  }
}

// Returns its stored answer on every call and counts the calls, so tests can check how often the
// portal was asked.
class FakePortal final : public ScreenshotPortal {
 public:
  explicit FakePortal(Result<PortalResponse> answer) : answer_(std::move(answer)) {}
  Result<PortalResponse> take_screenshot() override {
    ++calls;
    return answer_;
  }
  int calls = 0;

 private:
  Result<PortalResponse> answer_;
};

// Reports no exclusion and ignores changes, so capture_app_window's exclusion steps have no
// effect.
class NoExclusion final : public WindowExclusion {
 public:
  bool flag() const override { return false; }
  void set_all(bool) override {}
};

TEST(PortalScreenLayer, BothPictureCommandsGiveTheScaledWholeScreen) {
  TempDir dir;
  // Scaled to the 1600 cap, a 3200x200 screen becomes 200*1600/3200 = 100 rows.
  write_png(dir / "screen.png", two_colours(3200, 200));
  FakePortal portal(PortalResponse{0, "file://" + (dir / "screen.png").string()});
  PortalScreenLayer layer(portal);
  NoExclusion exclusion;

  auto screen = capture_screen(layer);
  ASSERT_TRUE(screen.ok()) << screen.error();
  // No window list: the program's own window is replaced by the whole screen.
  auto window = capture_app_window(layer, exclusion, [](std::chrono::milliseconds) {});
  ASSERT_TRUE(window.ok()) << window.error();
  // Two calls show that each picture command asks the portal afresh.
  EXPECT_EQ(portal.calls, 2);
  for (const auto* answer : {&screen.value(), &window.value()}) {
    RgbaImage image = decode_answer(*answer);
    EXPECT_EQ(image.width, 1600u);
    EXPECT_EQ(image.height, 100u);
    EXPECT_EQ(pixel(image, 100, 50), (Rgb{220, 20, 30}));
    EXPECT_EQ(pixel(image, 1500, 50), (Rgb{10, 20, 200}));
  }
}

TEST(PortalScreenLayer, FailuresKeepThePortalsText) {
  // The cases cover no portal service, a refusal and an unreadable file. Each must surface its own
  // text and never mention X11, so a portal session's error does not point at X.
  struct Case {
    Result<PortalResponse> answer;
    std::string expected;
  } cases[] = {
      {Result<PortalResponse>::failure(kNoPortalText), kNoPortalText},
      {PortalResponse{1, std::nullopt}, kPortalRefusedText},
      {PortalResponse{0, "file:///nonexistent/torvel/screen.png"}, "Could not read the screenshot portal's picture"},
  };
  for (auto& c : cases) {
    FakePortal portal(c.answer);
    PortalScreenLayer layer(portal);
    auto screen = capture_screen(layer);
    ASSERT_FALSE(screen.ok());
    EXPECT_NE(screen.error().find(c.expected), std::string::npos) << screen.error();
    EXPECT_EQ(screen.error().find("X11"), std::string::npos) << screen.error();
  }
}

}  // namespace
}  // namespace torvel::capture
