/*
 * Implements the Windows screen layer on GDI. Monitors and visible top-level windows are listed
 * through enumeration callbacks that append into a vector passed as the LPARAM. Pictures are drawn
 * into a Canvas, a 32-bit DIB section, and converted from BGRX to opaque RGBA. Monitor capture
 * copies from the screen DC with BitBlt. Window capture first asks the window to paint itself with
 * PrintWindow and otherwise copies its on-screen rectangle. Failures come back as Result texts.
 */
#include "gdi_screen_layer.h"

#include <windows.h>

namespace torvel::capture {

namespace {

// Two passes: the first call returns the UTF-8 byte count and the second fills a string of that
// size. With an explicit input length, no terminator is written or needed.
std::string to_utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// A 32-bit top-down DIB section selected into a memory device context.
class Canvas {
 public:
  // like is the screen DC, so the memory DC and the DIB match its format. bits_ points into pixel
  // memory owned by the bitmap and freed with it.
  Canvas(HDC like, int width, int height) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(like);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows top to bottom
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_ = CreateDIBSection(like, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    // Selecting happens only if both objects were created; otherwise old_ stays null, so ok() is
    // false and the destructor skips reselecting.
    if (dc_ != nullptr && bitmap_ != nullptr) old_ = SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    // The original object is selected back first, because GDI will not delete a bitmap still
    // selected into a DC.
    if (old_ != nullptr) SelectObject(dc_, old_);
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool ok() const { return old_ != nullptr && bits_ != nullptr; }
  HDC dc() const { return dc_; }

  // BGRX as drawn by GDI, to opaque RGBA.
  RgbaImage image() const {
    // GdiFlush makes sure batched GDI drawing has reached the DIB memory before it is read.
    GdiFlush();
    RgbaImage out;
    out.width = static_cast<uint32_t>(width_);
    out.height = static_cast<uint32_t>(height_);
    out.pixels.resize(static_cast<size_t>(width_) * height_ * 4);
    const auto* in = static_cast<const uint8_t*>(bits_);
    // Rows of 32-bit pixels are already 4-byte aligned, so the buffer has no padding and can be
    // walked as one run of width*height pixels. The fourth byte is ignored and alpha is set to
    // 255.
    for (size_t i = 0; i < out.pixels.size(); i += 4) {
      out.pixels[i] = in[i + 2];
      out.pixels[i + 1] = in[i + 1];
      out.pixels[i + 2] = in[i];
      out.pixels[i + 3] = 255;
    }
    return out;
  }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

// The screen's pixels of a rectangle in virtual-screen coordinates.
Result<RgbaImage> copy_screen(int x, int y, int width, int height) {
  // Zero or negative sizes are refused before any GDI object is made.
  if (width <= 0 || height <= 0) return Result<RgbaImage>::failure("the area to capture is empty");
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return Result<RgbaImage>::failure("cannot read the screen");
  // Starts as a failure, so any step that fails below leaves this text as the answer.
  Result<RgbaImage> result = Result<RgbaImage>::failure("cannot read the screen");
  {
    // The enclosing scope destroys the Canvas, freeing its DC and bitmap, before the screen DC is
    // released.
    Canvas canvas(screen, width, height);
    // CAPTUREBLT includes layered windows in the copy. x and y are virtual-screen coordinates,
    // which are negative for monitors left of or above the primary one.
    if (canvas.ok() && BitBlt(canvas.dc(), 0, 0, width, height, screen, x, y, SRCCOPY | CAPTUREBLT)) {
      result = canvas.image();
    }
  }
  ReleaseDC(nullptr, screen);
  return result;
}

// A monitor whose info cannot be read is skipped, and returning TRUE keeps the enumeration going
// either way.
BOOL CALLBACK add_monitor(HMONITOR handle, HDC, LPRECT, LPARAM out) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  ScreenLayer::Monitor monitor;
  if (GetMonitorInfoW(handle, &info)) {
    monitor.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    monitor.x = info.rcMonitor.left;
    monitor.y = info.rcMonitor.top;
    // rcMonitor is the monitor's full rectangle in virtual-screen coordinates, taskbar area
    // included.
    monitor.width = static_cast<uint32_t>(info.rcMonitor.right - info.rcMonitor.left);
    monitor.height = static_cast<uint32_t>(info.rcMonitor.bottom - info.rcMonitor.top);
    reinterpret_cast<std::vector<ScreenLayer::Monitor>*>(out)->push_back(monitor);
  }
  return TRUE;
}

BOOL CALLBACK add_window(HWND handle, LPARAM out) {
  // Hidden windows are left out, but minimised ones stay in the list with minimised set, so the
  // caller can decide what to do with them.
  if (!IsWindowVisible(handle)) return TRUE;
  ScreenLayer::Window window;
  window.id = reinterpret_cast<uintptr_t>(handle);
  DWORD pid = 0;
  if (GetWindowThreadProcessId(handle, &pid) != 0) window.process_id = pid;
  window.minimised = IsIconic(handle) != FALSE;
  // The buffer is one character longer for the terminator. It is then trimmed to the length
  // actually copied, and a zero or negative result gives an empty title.
  int length = GetWindowTextLengthW(handle);
  std::wstring title(static_cast<size_t>(length) + 1, L'\0');
  length = GetWindowTextW(handle, title.data(), length + 1);
  title.resize(static_cast<size_t>(length > 0 ? length : 0));
  window.title = to_utf8(title);
  reinterpret_cast<std::vector<ScreenLayer::Window>*>(out)->push_back(std::move(window));
  return TRUE;
}

}  // namespace

Result<std::vector<ScreenLayer::Monitor>> GdiScreenLayer::monitors() {
  std::vector<Monitor> out;
  // A failed enumeration and an empty list are both reported as no monitor found.
  if (!EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<LPARAM>(&out)) || out.empty()) {
    return Result<std::vector<Monitor>>::failure("no monitor could be found");
  }
  return out;
}

Result<RgbaImage> GdiScreenLayer::capture_monitor(const Monitor& monitor) {
  return copy_screen(monitor.x, monitor.y, static_cast<int>(monitor.width), static_cast<int>(monitor.height));
}

Result<std::vector<ScreenLayer::Window>> GdiScreenLayer::windows() {
  std::vector<Window> out;
  if (!EnumWindows(&add_window, reinterpret_cast<LPARAM>(&out))) {
    return Result<std::vector<Window>>::failure("the windows could not be listed");
  }
  return out;
}

Result<RgbaImage> GdiScreenLayer::capture_window(const Window& window) {
  // id holds the HWND value that add_window stored.
  HWND handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(window.id));
  RECT rect;
  // IsWindow catches a handle whose window was closed after the list was taken.
  if (!IsWindow(handle) || !GetWindowRect(handle, &rect)) return Result<RgbaImage>::failure("the window is gone");
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return Result<RgbaImage>::failure("the window has no area");
  // PrintWindow asks the window to draw itself, so windows above it do not show; PW_RENDERFULLCONTENT
  // includes content drawn by DirectComposition (browsers, web views).
  HDC screen = GetDC(nullptr);
  if (screen != nullptr) {
    std::optional<RgbaImage> printed;
    {
      Canvas canvas(screen, width, height);
      if (canvas.ok() && PrintWindow(handle, canvas.dc(), PW_RENDERFULLCONTENT)) printed = canvas.image();
    }
    ReleaseDC(nullptr, screen);
    // PrintWindow's picture is used only if it succeeded. Otherwise the screen rectangle is
    // copied, which can include windows lying over this one.
    if (printed) return std::move(*printed);
  }
  return copy_screen(rect.left, rect.top, width, height);
}

uint32_t GdiScreenLayer::own_process_id() { return GetCurrentProcessId(); }

}  // namespace torvel::capture
