/*
 * Computes where the answers panel opens, and converts that place to and from its settings text.
 * place_panel tries the remembered corner, then right of the main window, then left of it, then
 * over it, clamping into the work area. parse_panel_place reads back what panel_place_text writes.
 */
#include "panel_placement.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace torvel {

namespace {
constexpr int kGap = 12;

bool inside(const ScreenRect& r, const ScreenRect& area) {
  return r.x >= area.x && r.y >= area.y && r.x + r.width <= area.x + area.width && r.y + r.height <= area.y + area.height;
}

// A span as large as the area or larger is pinned to the area's start. This also keeps std::clamp
// from getting a high bound below its low bound.
int clamp_into(int start, int size, int area_start, int area_size) {
  if (size >= area_size) return area_start;
  return std::clamp(start, area_start, area_start + area_size - size);
}
}  // namespace

ScreenRect place_panel(const std::optional<ScreenRect>& remembered, const ScreenRect& main_window,
                       const ScreenRect& work_area, int width, int height) {
  if (remembered) {
    // The remembered size is dropped; the panel takes the caller's width and height.
    ScreenRect kept{remembered->x, remembered->y, width, height};
    if (inside(kept, work_area)) return kept;
  }
  const int top = clamp_into(main_window.y, height, work_area.y, work_area.height);
  const int right = main_window.x + main_window.width + kGap;
  // Example: work area 0,0 1920x1080, main window at 100,100 sized 800x600, panel 400x560. Then
  // right = 912, and 912 + 400 ≤ 1920, so the panel opens at 912,100.
  if (right + width <= work_area.x + work_area.width) return {right, top, width, height};
  const int left = main_window.x - kGap - width;
  if (left >= work_area.x) return {left, top, width, height};
  // No room on either side: over the main window's right part, which holds its less used controls.
  const int over = clamp_into(main_window.x + main_window.width - width - kGap, width, work_area.x, work_area.width);
  return {over, clamp_into(main_window.y + 2 * kGap + 48, height, work_area.y, work_area.height), width, height};
}

std::string panel_place_text(const ScreenRect& place) {
  return std::to_string(place.x) + " " + std::to_string(place.y) + " " + std::to_string(place.width) + " " +
         std::to_string(place.height);
}

std::optional<ScreenRect> parse_panel_place(std::string_view text) {
  std::vector<int> numbers;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  // Reading stops after a fifth number, so extra numbers fail the count check rather than being
  // ignored.
  while (at < end && numbers.size() < 5) {
    while (at < end && (*at == ' ' || *at == '\n')) ++at;
    if (at == end) break;
    int value = 0;
    auto [next, error] = std::from_chars(at, end, value);
    if (error != std::errc() || next == at) return std::nullopt;
    numbers.push_back(value);
    at = next;
  }
  if (numbers.size() != 4 || numbers[2] <= 0 || numbers[3] <= 0) return std::nullopt;
  return ScreenRect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

}  // namespace torvel
