/*
 * Tests capture_screen, capture_screen_without and capture_app_window against TableLayer, a fake
 * ScreenLayer whose monitors and windows come from tables. Each picture is one pixel high and its
 * width names the monitor or window photographed, so width_of shows which one was chosen. Monitor
 * and window captures, hiding and restoring, lifting and re-excluding, and sleeps all append to
 * one shared log vector, so each test can assert the order of steps, including when a capture
 * fails or the layer throws.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "capture/core/capture_service.h"
#include "png_reader.h"

namespace torvel::capture {
namespace {

using testing::decode_answer;

// The process id own_process_id reports; windows listed with it count as the program's own.
constexpr uint32_t kOwnPid = 4242;

// A platform whose monitors and windows are a table; each picture is a 1-pixel-high image whose width
// tells which monitor or window was photographed.
struct TableLayer : ScreenLayer {
  // Empty by default, so an unconfigured layer has no monitors and no windows, which FailureTexts
  // relies on for "No screen found".
  Result<std::vector<Monitor>> monitor_list = std::vector<Monitor>{};
  Result<std::vector<Window>> window_list = std::vector<Window>{};
  // When set, the matching capture fails with this text instead of returning a picture.
  std::optional<std::string> monitor_capture_error, window_capture_error;
  // Shared with the tests' own recorders so captures appear in the same sequence as hide/restore
  // and lift/exclude; null records nothing.
  std::vector<std::string>* log = nullptr;

  // Every pixel is 4 bytes of 255: image(22) is 22 by 1 with 88 bytes.
  static RgbaImage image(uint32_t width) { return RgbaImage{width, 1, std::vector<uint8_t>(size_t{width} * 4, 255)}; }

  Result<std::vector<Monitor>> monitors() override { return monitor_list; }
  Result<RgbaImage> capture_monitor(const Monitor& m) override {
    if (log) log->push_back("capture monitor");
    if (monitor_capture_error) return Result<RgbaImage>::failure(*monitor_capture_error);
    return image(m.width);
  }
  Result<std::vector<Window>> windows() override { return window_list; }
  Result<RgbaImage> capture_window(const Window& w) override {
    if (log) log->push_back("capture window");
    if (window_capture_error) return Result<RgbaImage>::failure(*window_capture_error);
    // The window's id becomes the width, so width 108 means window 108 was photographed.
    return image(static_cast<uint32_t>(w.id));
  }
  uint32_t own_process_id() override { return kOwnPid; }
};

// Fails the test on an error and returns 0 so the following comparison fails too; decode_answer
// turns the answer string back into an image.
uint32_t width_of(const Result<std::string>& r) {
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? decode_answer(r.value()).width : 0;
}

// Every monitor sits at x 0, y 0 and is 1 high; nullopt for primary models a query that failed.
ScreenLayer::Monitor monitor(std::optional<bool> primary, uint32_t width) { return {primary, 0, 0, width, 1}; }

TEST(CaptureScreen, ChoosesTheFirstPrimaryElseTheFirstMonitor) {
  struct Case {
    std::vector<ScreenLayer::Monitor> monitors;
    uint32_t expected_width;
  } cases[] = {
      {{monitor(false, 11), monitor(true, 22)}, 22},
      {{monitor(true, 11), monitor(true, 22)}, 11},
      {{monitor(std::nullopt, 11), monitor(true, 22)}, 22},  // a failed query counts as not primary
      {{monitor(false, 11), monitor(std::nullopt, 22)}, 11},
      {{monitor(false, 33)}, 33},
  };
  // A fresh layer per case, so no monitor list carries over.
  for (const auto& c : cases) {
    TableLayer layer;
    layer.monitor_list = c.monitors;
    EXPECT_EQ(width_of(capture_screen(layer)), c.expected_width);
  }
}

// Hiding and restoring go into the same log as the layer's captures, so their order around the
// reading can be checked.
struct LoggedWindows : OwnWindows {
  std::vector<std::string>* log;
  explicit LoggedWindows(std::vector<std::string>* l) : log(l) {}
  void hide() override { log->push_back("hide"); }
  void restore() override { log->push_back("restore"); }
};

// The program's windows are off the screen exactly while the monitor is read, and always come back:
// after a refused capture and when the layer throws.
TEST(CaptureScreenWithoutOwnWindows, HidesOnlyAroundTheReadingAndAlwaysRestores) {
  std::vector<std::string> log;
  LoggedWindows own(&log);
  TableLayer layer;
  layer.log = &log;
  layer.monitor_list = std::vector{monitor(true, 40)};
  EXPECT_EQ(width_of(capture_screen_without(layer, own)), 40u);
  EXPECT_EQ(log, (std::vector<std::string>{"hide", "capture monitor", "restore"}));

  log.clear();
  // A refused reading still restores the windows afterwards.
  layer.monitor_capture_error = "BadMatch";
  EXPECT_FALSE(capture_screen_without(layer, own).ok());
  EXPECT_EQ(log, (std::vector<std::string>{"hide", "capture monitor", "restore"}));

  // Its capture_monitor does not log, so "capture monitor" is absent; "restore" still appears, so
  // restoring also runs while the exception unwinds.
  struct ThrowingLayer : TableLayer {
    Result<RgbaImage> capture_monitor(const Monitor&) override { throw std::runtime_error("display gone"); }
  } throwing;
  throwing.monitor_list = std::vector{monitor(true, 40)};
  log.clear();
  EXPECT_THROW(capture_screen_without(throwing, own), std::runtime_error);
  EXPECT_EQ(log, (std::vector<std::string>{"hide", "restore"}));
}

TEST(CaptureScreen, FailureTexts) {
  TableLayer none;
  EXPECT_EQ(capture_screen(none).error(), "No screen found");

  TableLayer unlisted;
  // The layer's own list error is passed through unchanged.
  unlisted.monitor_list = Result<std::vector<ScreenLayer::Monitor>>::failure("no RandR");
  EXPECT_EQ(capture_screen(unlisted).error(), "no RandR");

  TableLayer refused;
  refused.monitor_list = std::vector{monitor(true, 10)};
  refused.monitor_capture_error = "BadMatch";
  // A capture error is wrapped in the fixed hint text, with the layer's text in parentheses at the
  // end.
  EXPECT_EQ(capture_screen(refused).error(),
            "Could not take a screenshot. On a Mac, allow Torvel in System Settings \u203a Privacy & Security "
            "\u203a Screen Recording. (BadMatch)");
}

// Records what capture_app_window does to the windows' exclusion, and when it sleeps.
struct RecordedExclusion : WindowExclusion {
  // On by default, so capture_app_window lifts the exclusion and puts it back; set_all logs
  // "exclude" or "lift".
  bool on = true;
  std::vector<std::string>* log;
  explicit RecordedExclusion(std::vector<std::string>* l) : log(l) {}
  bool flag() const override { return on; }
  void set_all(bool excluded) override { log->push_back(excluded ? "exclude" : "lift"); }
};

class CaptureAppWindow : public ::testing::Test {
 protected:
  CaptureAppWindow() {
    layer.log = &log;
    // One primary monitor 7 wide, so a fallback to the screen shows up as width 7.
    layer.monitor_list = std::vector{monitor(true, 7)};
  }
  Result<std::string> run() {
    // The sleep is recorded with its duration instead of waiting.
    return capture_app_window(layer, exclusion, [this](std::chrono::milliseconds d) {
      log.push_back("sleep " + std::to_string(d.count()));
    });
  }
  std::vector<std::string> log;
  TableLayer layer;
  RecordedExclusion exclusion{&log};
};

TEST_F(CaptureAppWindow, ChoosesOurOwnVisibleMainWindow) {
  using W = ScreenLayer::Window;
  layer.window_list = std::vector<W>{
      {101, 999, false, "Torvel Vuredizar AI"},            // another process
      {102, std::nullopt, false, "Torvel Vuredizar AI"},   // process unknown: skipped
      {103, kOwnPid, true, "Torvel Vuredizar AI"},         // minimised
      {104, kOwnPid, false, "Torvel answers"},             // the answers panel
      {105, kOwnPid, false, std::nullopt},                 // title unknown: skipped
      {106, kOwnPid, false, "torvel vuredizar ai"},        // the prefix is compared exactly
      {107, kOwnPid, std::nullopt, "Torvel Vuredizar AI"}, // state unknown: counts as not minimised
      {108, kOwnPid, false, "Torvel Vuredizar AI"},
  };
  // Windows 101 to 106 are skipped for another or unknown process, being minimised, another title,
  // no title or a title in other case. Window 107, whose minimised state is unknown, is the first
  // that qualifies and wins over 108, so the first qualifying window is chosen.
  EXPECT_EQ(width_of(run()), 107u);
}

TEST_F(CaptureAppWindow, FallsBackToTheScreenWhenNoWindowQualifies) {
  layer.window_list = std::vector<ScreenLayer::Window>{{103, kOwnPid, true, "Torvel Vuredizar AI"}};
  EXPECT_EQ(width_of(run()), 7u);
  // The fallback still lifts the exclusion and waits 300 ms before reading the monitor, and
  // re-excludes afterwards.
  EXPECT_EQ(log, (std::vector<std::string>{"lift", "sleep 300", "capture monitor", "exclude"}));

  // The fallback answers with the screen capture's own texts.
  layer.monitor_capture_error = "gone";
  EXPECT_NE(run().error().find("Could not take a screenshot."), std::string::npos);
}

TEST_F(CaptureAppWindow, LayerErrorsWithoutHintOrFallback) {
  layer.window_list = Result<std::vector<ScreenLayer::Window>>::failure("cannot list windows");
  // A failed window list is returned as it stands, with no hint text and no fallback to the
  // screen.
  EXPECT_EQ(run().error(), "cannot list windows");

  layer.window_list = std::vector<ScreenLayer::Window>{{108, kOwnPid, false, "Torvel Vuredizar AI"}};
  layer.window_capture_error = "window vanished";
  log.clear();
  EXPECT_EQ(run().error(), "window vanished");
  // The exclusion goes back on after a failed capture too.
  EXPECT_EQ(log, (std::vector<std::string>{"lift", "sleep 300", "capture window", "exclude"}));
}

TEST_F(CaptureAppWindow, ExclusionOffMeansNoWaitAndNoChange) {
  exclusion.on = false;
  layer.window_list = std::vector<ScreenLayer::Window>{{108, kOwnPid, false, "Torvel Vuredizar AI"}};
  EXPECT_EQ(width_of(run()), 108u);
  // With the flag off there is no lift, no wait and no exclude, only the capture.
  EXPECT_EQ(log, std::vector<std::string>{"capture window"});
}

// The program draws its window itself: the picture is that drawing, for the window chosen as ever, and a
// drawing that fails says so instead of reading the screen where something else may cover the window.
TEST_F(CaptureAppWindow, TheProgramsOwnDrawingOfItsWindowNeverTheScreensArea) {
  struct Drawing : OwnWindowContent {
    std::vector<uint64_t> asked;
    std::optional<std::string> failure;
    Result<RgbaImage> draw(uint64_t id) override {
      asked.push_back(id);
      if (failure) return Result<RgbaImage>::failure(*failure);
      // Drawn pictures are id + 1000 wide, so 1108 marks a drawing of window 108 rather than a
      // layer capture of it.
      return TableLayer::image(static_cast<uint32_t>(id) + 1000);
    }
  } drawing;
  layer.window_list = std::vector<ScreenLayer::Window>{{104, kOwnPid, false, "Torvel answers"},
                                                       {108, kOwnPid, false, "Torvel Vuredizar AI"}};
  const auto with_drawing = [&] {
    return capture_app_window(layer, exclusion, [](auto) {}, &drawing);
  };
  EXPECT_EQ(width_of(with_drawing()), 1108u);
  drawing.failure = "The window could not be drawn.";
  EXPECT_EQ(with_drawing().error(), "The window could not be drawn.");
  // Both calls drew the main window 108; the answers panel 104 is never asked for.
  EXPECT_EQ(drawing.asked, (std::vector<uint64_t>{108, 108}));
  for (const auto& step : log) EXPECT_NE(step, "capture window");

  // Minimised: the screen, as without a drawing.
  layer.window_list = std::vector<ScreenLayer::Window>{{108, kOwnPid, true, "Torvel Vuredizar AI"}};
  // A minimised main window is not drawn; the screen's width 7 comes back.
  EXPECT_EQ(width_of(with_drawing()), 7u);
}

TEST_F(CaptureAppWindow, FlagSwitchedOffMeanwhileIsNotRestored) {
  struct SwitchingLayer : TableLayer {
    RecordedExclusion* exclusion;
    Result<std::vector<Window>> windows() override {
      // The flag goes off after the lift, so the exclusion is not put back at the end, as the log
      // shows.
      exclusion->on = false;  // "set_hidden" false arrives during the capture
      return TableLayer::windows();
    }
  } switching;
  switching.exclusion = &exclusion;
  switching.log = &log;
  switching.window_list = std::vector<ScreenLayer::Window>{{108, kOwnPid, false, "Torvel Vuredizar AI"}};
  auto r = capture_app_window(switching, exclusion, [this](auto) { log.push_back("sleep"); });
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(log, (std::vector<std::string>{"lift", "sleep", "capture window"}));
}

TEST_F(CaptureAppWindow, RestoresWhenTheLayerThrows) {
  struct ThrowingLayer : TableLayer {
    Result<std::vector<Window>> windows() override { throw std::runtime_error("layer crashed"); }
  } throwing;
  EXPECT_THROW(capture_app_window(throwing, exclusion, [](auto) {}), std::runtime_error);
  // windows() throws after the lift and before the wait, so no sleep is logged; "exclude" still
  // follows while the exception unwinds.
  EXPECT_EQ(log, (std::vector<std::string>{"lift", "exclude"}));
}

}  // namespace
}  // namespace torvel::capture
