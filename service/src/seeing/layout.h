#pragma once
// Where the text of a screenshot lies before it is read: the browser's tab strip, address bar and the
// site's menu bar are cut off the top, and what remains is split into its panes (a coding site shows
// the problem on the left and the code editor on the right). Pure: works on a grey picture in memory.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tv::seeing {

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Box &) const = default;
};

// A grey picture, one byte per pixel, row after row.
struct GreyView {
  std::span<const std::uint8_t> pixels;
  int width = 0, height = 0;
  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct Pane {
  Box box;
  // Its blocks top to bottom: a change of background (a code sample's box, a header bar) starts a
  // new one. Read one by one: the engine reads a block in one font and one size far better.
  std::vector<Box> blocks;
};

struct ScreenLayout {
  int content_top = 0;      // rows above are the browser's bars and the site's menu bar
  std::vector<Pane> panes;  // in reading order: left to right
};

// The layout of a screenshot. A picture without bars or panes (a plain page of text) is one pane.
ScreenLayout find_layout(const GreyView &picture);

// Panes of a screenshot come out of the reader in reading order, separated by this character on a
// line of its own (as pages are in plain text).
constexpr char kPaneBreak = '\f';

// The read text split back into its panes.
std::vector<std::string> split_panes(std::string_view text);

// The problem statement among the panes: the panes that are not code, without menu lines (a row of
// short labels such as "Description  Editorial  Solutions") at their top and bottom.
std::string problem_statement(std::string_view text);

// How much a pane's text looks like source code (0 none .. 1 all lines).
double code_likeness(std::string_view pane);

}  // namespace tv::seeing
