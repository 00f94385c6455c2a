/*
 * Gives AnswerPanel its Win32 footing. The panel and main windows are looked up in the shell by
 * the names "panel" and "main", and screen areas come from the window and monitor calls. The
 * panel's place is read from and written to a text file whose format belongs to parse_panel_place
 * and panel_place_text.
 */
#include "win32_answer_panel.h"

#include <fstream>
#include <iterator>

#include "wide_text.h"

namespace torvel {

namespace {

// Converts edges to origin and size: {10, 20, 110, 70} becomes {10, 20, 100, 50}.
ScreenRect rect_of(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

}  // namespace

std::wstring default_panel_place_file(const std::string& identifier) {
  wchar_t folder[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"APPDATA", folder, MAX_PATH);
  // Zero means APPDATA is unset; a length of MAX_PATH or more is the size the value needs, so it
  // did not fit.
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(folder, length) + L"\\" + widen(identifier) + L"\\panel-place";
}

bool Win32AnswerPanel::raise_open_panel() {
  HWND open = shell_.find_window("panel");
  if (open == nullptr) return false;
  // Each step is best effort: restored if minimised, shown, brought forward.
  if (IsIconic(open)) ShowWindow(open, SW_RESTORE);
  ShowWindow(open, SW_SHOW);
  SetForegroundWindow(open);
  return true;
}

ScreenRect Win32AnswerPanel::main_window_frame() const {
  RECT frame{};
  HWND main = shell_.find_window("main");
  if (main == nullptr || !GetWindowRect(main, &frame)) return {0, 0, 0, 0};
  return rect_of(frame);
}

ScreenRect Win32AnswerPanel::work_area() const {
  HWND main = shell_.find_window("main");
  // Uses the monitor nearest the main window, else the primary one; when neither answers, the
  // result is a panel-sized area at the origin.
  HMONITOR monitor = main != nullptr ? MonitorFromWindow(main, MONITOR_DEFAULTTONEAREST)
                                     : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return {0, 0, kPanelWidth, kPanelHeight};
  return rect_of(info.rcWork);
}

std::optional<ScreenRect> Win32AnswerPanel::stored_place() const {
  if (place_file_.empty()) return std::nullopt;
  std::ifstream in(place_file_.c_str());
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse_panel_place(text);
}

void Win32AnswerPanel::store_place(const ScreenRect& place) {
  if (place_file_.empty()) return;
  const std::wstring folder = place_file_.substr(0, place_file_.find_last_of(L'\\'));
  // Makes only the last folder level; its result is not checked, so a folder that already exists
  // is no obstacle.
  CreateDirectoryW(folder.c_str(), nullptr);
  std::ofstream out(place_file_.c_str(), std::ios::trunc);
  out << panel_place_text(place);
}

}  // namespace torvel
