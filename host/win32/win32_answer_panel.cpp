#include "win32_answer_panel.h"

#include <fstream>
#include <iterator>

#include "core/main_thread.h"
#include "wide_text.h"

namespace torvel {

namespace {

constexpr const char* kLabel = "panel";

ScreenRect rect_of(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

}  // namespace

std::wstring default_panel_place_file(const std::string& identifier) {
  wchar_t folder[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"APPDATA", folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(folder, length) + L"\\" + widen(identifier) + L"\\panel-place";
}

std::optional<ScreenRect> Win32AnswerPanel::stored_place() const {
  if (place_file_.empty()) return std::nullopt;
  std::ifstream in(place_file_.c_str());
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse_panel_place(text);
}

void Win32AnswerPanel::remember(const ScreenRect& place) const {
  if (place_file_.empty()) return;
  // Best effort: a place that cannot be kept only means the next panel opens beside the main window.
  const std::wstring folder = place_file_.substr(0, place_file_.find_last_of(L'\\'));
  CreateDirectoryW(folder.c_str(), nullptr);
  std::ofstream out(place_file_.c_str(), std::ios::trunc);
  out << panel_place_text(place);
}

ScreenRect Win32AnswerPanel::opening_place() const {
  ScreenRect main_window{0, 0, 0, 0};
  ScreenRect work_area{0, 0, kPanelWidth, kPanelHeight};
  HWND main = shell_.find_window("main");
  HMONITOR monitor = main != nullptr ? MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST)
                                     : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (main != nullptr) {
    RECT frame{};
    GetWindowRect(main, &frame);
    main_window = rect_of(frame);
  }
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) work_area = rect_of(info.rcWork);
  return place_panel(last_place_ ? last_place_ : stored_place(), main_window, work_area, kPanelWidth, kPanelHeight);
}

std::variant<PanelWindows::Opened, std::string> Win32AnswerPanel::open_or_raise(const std::string& page_path) {
  return call_on_main([this, page_path]() -> std::variant<Opened, std::string> {
    if (HWND open = shell_.find_window(kLabel)) {
      // Each step is best effort: restored if minimised, shown, brought forward.
      if (IsIconic(open)) ShowWindow(open, SW_RESTORE);
      ShowWindow(open, SW_SHOW);
      SetForegroundWindow(open);
      return Opened::Raised;
    }
    WindowSpec spec = panel_window_spec(page_path, opening_place());
    spec.on_moved = [this](int x, int y, int width, int height) { last_place_ = ScreenRect{x, y, width, height}; };
    // Told once per window, whatever destroyed it: close_panel, the title bar's close button or the system.
    spec.on_destroyed = [this] {
      if (last_place_) remember(*last_place_);
      events_.emit("panel-closed", nullptr);
    };
    if (auto error = shell_.create_window(std::move(spec))) return *error;
    return Opened::Created;
  });
}

std::optional<std::string> Win32AnswerPanel::close() {
  return call_on_main([this] { return shell_.destroy_window(kLabel); });
}

bool Win32AnswerPanel::is_open() {
  return call_on_main([this] { return shell_.has_window(kLabel); });
}

}  // namespace torvel
