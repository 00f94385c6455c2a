// The GDI layer and the display affinity against real windows (under Wine: on a virtual X display). A
// red topmost window of this process is listed, photographed on the screen and on its own, and then
// either kept out of the screen's picture or, where the system refuses, reported as not hidden.

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "capture/win32/gdi_screen_layer.h"
#include "display_affinity.h"

namespace torvel::capture {
namespace {

// The window's place and size in screen coordinates; the monitor tests require the primary monitor
// to be wider than kX + kWidth.
constexpr int kX = 100, kY = 120, kWidth = 200, kHeight = 150;

// Dispatches this thread's messages for the given time, in 10 ms rounds, so painting and state
// changes happen before a picture is taken.
void pump(int milliseconds) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
  while (GetTickCount() < end) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    ::Sleep(10);
  }
}

class RedWindow {
 public:
  RedWindow() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    // The class brush paints the whole window RGB(255, 0, 0), and DefWindowProcW leaves it that
    // colour.
    window_class.hbrBackground = CreateSolidBrush(RGB(255, 0, 0));
    window_class.lpszClassName = L"TorvelRedWindow";
    RegisterClassW(&window_class);
    handle = CreateWindowExW(WS_EX_TOPMOST, L"TorvelRedWindow", L"Torvel red window \u00e9", WS_POPUP | WS_VISIBLE, kX,
                             kY, kWidth, kHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    UpdateWindow(handle);
    // Gives the new window time to be painted before any picture.
    pump(400);
  }
  ~RedWindow() { DestroyWindow(handle); }
  HWND handle;
};

// Pixels are RGBA rows, so pixel (3, 2) of a 10-wide image starts at byte (2 * 10 + 3) * 4 = 92;
// the thresholds allow slight colour shifts.
bool red_at(const RgbaImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
  return p[0] > 200 && p[1] < 60 && p[2] < 60;
}

// A monitor whose primary state is unknown counts as not primary; with none found, the test fails
// and a default monitor is returned.
ScreenLayer::Monitor primary(GdiScreenLayer& layer) {
  auto monitors = layer.monitors();
  EXPECT_TRUE(monitors.ok()) << monitors.error();
  for (const auto& m : monitors.value()) {
    if (m.primary.value_or(false)) return m;
  }
  ADD_FAILURE() << "no primary monitor";
  return {};
}

TEST(Gdi, MonitorPictureShowsTheWindow) {
  RedWindow window;
  GdiScreenLayer layer;
  const auto monitor = primary(layer);
  ASSERT_GT(monitor.width, uint32_t(kX + kWidth));
  auto picture = layer.capture_monitor(monitor);
  ASSERT_TRUE(picture.ok()) << picture.error();
  EXPECT_EQ(picture.value().width, monitor.width);
  EXPECT_EQ(picture.value().height, monitor.height);
  // Screen coordinates become picture coordinates by subtracting the monitor's origin; the
  // window's centre must be red and a point 20 pixels to its right must not.
  EXPECT_TRUE(red_at(picture.value(), kX + kWidth / 2 - monitor.x, kY + kHeight / 2 - monitor.y));
  EXPECT_FALSE(red_at(picture.value(), kX + kWidth + 20 - monitor.x, kY + kHeight / 2 - monitor.y));
}

TEST(Gdi, ListsWindowsWithProcessStateAndTitleAndPhotographsOne) {
  RedWindow window;
  GdiScreenLayer layer;
  auto find = [&]() -> std::optional<ScreenLayer::Window> {
    auto windows = layer.windows();
    EXPECT_TRUE(windows.ok());
    for (const auto& w : windows.value()) {
      // The layer's window id is the HWND's value.
      if (w.id == reinterpret_cast<uintptr_t>(window.handle)) return w;
    }
    return std::nullopt;
  };
  auto listed = find();
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->process_id, layer.own_process_id());
  EXPECT_EQ(listed->minimised, false);
  // The non-ASCII character in the title checks how the layer converts the window's wide-character
  // title.
  EXPECT_EQ(listed->title, "Torvel red window \xc3\xa9");

  auto picture = layer.capture_window(*listed);
  ASSERT_TRUE(picture.ok()) << picture.error();
  EXPECT_EQ(picture.value().width, uint32_t(kWidth));
  EXPECT_EQ(picture.value().height, uint32_t(kHeight));
  EXPECT_TRUE(red_at(picture.value(), kWidth / 2, kHeight / 2));

  // Minimising and listing again checks that minimised follows the window's current state.
  ShowWindow(window.handle, SW_MINIMIZE);
  pump(200);
  listed = find();
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->minimised, true);
}

// Excluded where the system accepts an affinity: the screen's picture no longer shows the window. Where it
// refuses (Wine), the program says it cannot hide, and the window is indeed still in the picture.
TEST(DisplayAffinity, HiddenOnlyWhereTheSystemAcceptsIt) {
  RedWindow window;
  GdiScreenLayer layer;
  DisplayAffinityExclusion exclusion;
  // Read before apply and compared again afterwards: applying the affinity must not change whether
  // it is supported.
  const bool supported = exclusion.supported();
  exclusion.apply(window.handle, true);
  pump(200);
  auto picture = layer.capture_monitor(primary(layer));
  ASSERT_TRUE(picture.ok());
  const auto monitor = primary(layer);
  const bool shown = red_at(picture.value(), kX + kWidth / 2 - monitor.x, kY + kHeight / 2 - monitor.y);
  EXPECT_EQ(exclusion.supported(), supported);
  // The window vanishes from the monitor's picture exactly when the affinity is supported.
  EXPECT_EQ(shown, !supported) << "supported: " << supported;
  EXPECT_EQ(exclusion.last_affinity() != WDA_NONE, supported);
}

// With the setter injected, apply tries WDA_EXCLUDEFROMCAPTURE first, then WDA_MONITOR, and
// records WDA_NONE when both are refused; lifting always sets WDA_NONE.
TEST(DisplayAffinity, FallsBackToMonitorAffinityAndReportsRefusal) {
  struct Case {
    bool exclude_accepted, monitor_accepted;
    DWORD expected;
  } cases[] = {
      {true, true, WDA_EXCLUDEFROMCAPTURE},
      {false, true, WDA_MONITOR},
      {false, false, WDA_NONE},
  };
  for (const auto& c : cases) {
    std::vector<DWORD> calls;
    DisplayAffinityExclusion exclusion([&](HWND, DWORD affinity) {
      calls.push_back(affinity);
      // WDA_NONE is always accepted, so lifting never fails in these cases.
      return affinity == WDA_NONE || (affinity == WDA_EXCLUDEFROMCAPTURE ? c.exclude_accepted : c.monitor_accepted);
    });
    // The injected setter never uses the handle, so any non-null value will do.
    HWND any = reinterpret_cast<HWND>(1);
    exclusion.apply(any, true);
    EXPECT_EQ(exclusion.last_affinity(), c.expected);
    EXPECT_EQ(exclusion.supported(), c.expected != WDA_NONE);
    exclusion.apply(any, false);
    EXPECT_EQ(calls.back(), DWORD(WDA_NONE));
  }
}

}  // namespace
}  // namespace torvel::capture
