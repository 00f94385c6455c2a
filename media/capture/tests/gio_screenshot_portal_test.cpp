// The portal client over a real, private D-Bus session bus, against the stand-in portal in
// portal_standin.py: a picture, a refusal, a portal that never answers, and no portal at all.

#include "capture/portal/gio_screenshot_portal.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "png_reader.h"

namespace torvel::capture {
namespace {

using testing::decode_answer;
using testing::pixel;
using testing::Rgb;

// A child process, ended (SIGTERM) and reaped with the object.
class Child {
 public:
  // The C-string array points into argv and ends with null as g_subprocess_newv requires; stdout
  // is piped so the test can read the child's lines.
  explicit Child(const std::vector<std::string>& argv) {
    std::vector<const gchar*> args;
    for (const auto& a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    GError* error = nullptr;
    process_ = g_subprocess_newv(args.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
    if (!process_) {
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << error->message;
      g_error_free(error);
      return;
    }
    out_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
  }
  ~Child() {
    if (!process_) return;
    // The child is ended and waited for before its stream and process objects are released.
    g_subprocess_force_exit(process_);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(out_);
    g_object_unref(process_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The child's next line on stdout (empty at its end).
  std::string line() {
    if (!out_) return {};
    // Blocks until a whole line or the end of the stream; null at the end becomes an empty string.
    gchar* text = g_data_input_stream_read_line_utf8(out_, nullptr, nullptr, nullptr);
    std::string result = text ? text : "";
    g_free(text);
    return result;
  }

 private:
  GSubprocess* process_ = nullptr;
  GDataInputStream* out_ = nullptr;
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvel-portal-bus-XXXXXX").string();
    // mkdtemp replaces the Xs in place, so it needs the writable buffer of pattern.
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

class PortalOnPrivateBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // --print-address=1 writes the bus address to stdout, the pipe, so the first line read is that
    // address.
    bus_ = std::make_unique<Child>(std::vector<std::string>{DBUS_DAEMON, "--session", "--nofork", "--print-address=1"});
    const std::string address = bus_->line();
    ASSERT_FALSE(address.empty()) << "dbus-daemon gave no address";
    // Overwrites any existing value, so each take_screenshot, which looks the address up anew,
    // reaches this private bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  void TearDown() override {
    // The portal process is ended before the bus it is connected to.
    portal_.reset();
    bus_.reset();
  }
  void start_portal(const std::string& mode) {
    // The mode picks how the portal script answers; files_ is where it writes the pictures it
    // names.
    portal_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/python3", PORTAL_STANDIN, mode, files_.str()});
    // Waiting for "ready" means the portal owns its name before the first request is made.
    ASSERT_EQ(portal_->line(), "ready") << "the stand-in portal did not start";
  }

  TempDir files_;
  std::unique_ptr<Child> bus_;
  std::unique_ptr<Child> portal_;
};

TEST_F(PortalOnPrivateBus, PicturesComeFromThePortalsFile) {
  start_portal("picture");
  GioScreenshotPortal portal;
  PortalScreenLayer layer(portal);
  // Two requests on one portal object check that a second call, with a new serial and token, also
  // succeeds.
  for (int request = 0; request < 2; ++request) {
    auto answer = capture_screen(layer);
    ASSERT_TRUE(answer.ok()) << answer.error();
    RgbaImage image = decode_answer(answer.value());
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 32u);
    EXPECT_EQ(pixel(image, 10, 16), (Rgb{0xDC, 0x14, 0x1E}));
    EXPECT_EQ(pixel(image, 54, 16), (Rgb{0x0A, 0x14, 0xC8}));
  }
}

TEST_F(PortalOnPrivateBus, ARefusalInTheDialogIsSaidPlainly) {
  start_portal("refuse");
  GioScreenshotPortal portal;
  auto response = portal.take_screenshot();
  ASSERT_TRUE(response.ok()) << response.error();
  // A refusal is a successful call whose code is 1; capture_screen turns it into a failure that
  // includes kPortalRefusedText.
  EXPECT_EQ(response.value().code, 1u);
  PortalScreenLayer layer(portal);
  auto answer = capture_screen(layer);
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().find(kPortalRefusedText), std::string::npos) << answer.error();
}

TEST_F(PortalOnPrivateBus, APortalThatNeverAnswersIsGivenUpOn) {
  start_portal("silent");
  // A short deadline instead of the two-minute default keeps the test quick.
  GioScreenshotPortal portal(std::chrono::milliseconds(1500));
  auto response = portal.take_screenshot();
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error(), kPortalTimeoutText);
}

// No portal is started, so nothing owns the portal's name on the bus and the call fails as no
// portal.
TEST_F(PortalOnPrivateBus, NoPortalOnTheBus) {
  GioScreenshotPortal portal;
  auto response = portal.take_screenshot();
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error(), kNoPortalText);
}

TEST(PortalWithoutBus, NoSessionBus) {
  // Nothing listens at this path, so connecting fails and the result is still kNoPortalText; no
  // private bus is started for this test.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/torvel/bus", 1);
  GioScreenshotPortal portal;
  auto response = portal.take_screenshot();
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error(), kNoPortalText);
}

}  // namespace
}  // namespace torvel::capture
