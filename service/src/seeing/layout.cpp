#include "seeing/layout.h"

#include <algorithm>
#include <cstdlib>
#include <regex>

#include "text_util.h"

namespace tv::seeing {

namespace {
// A change of background between two rows or columns (bars, pane borders): faint in dark themes.
constexpr int kEdge = 6;
// A text stroke against its background.
constexpr int kInk = 40;

int diff(std::uint8_t a, std::uint8_t b) { return std::abs(int(a) - int(b)); }

// Rows where the background changes across most of the width: the bottom of the tab strip, the
// toolbar's border, the site's menu bar.
std::vector<int> horizontal_boundaries(const GreyView &g) {
  std::vector<int> rows;
  for (int y = 0; y + 1 < g.height; ++y) {
    int changed = 0;
    for (int x = 0; x < g.width; ++x) changed += diff(g.at(x, y), g.at(x, y + 1)) >= kEdge;
    if (changed >= g.width * 6 / 10) rows.push_back(y + 1);
  }
  return rows;
}

// The rows at the top that belong to the browser and the site's menu: thin bands separated by
// full-width boundaries near the top; the first tall band is the page's content.
int content_top(const GreyView &g) {
  const int limit = g.height / 4, thin = std::max(72, g.height * 9 / 100);
  int top = 0;
  for (int b : horizontal_boundaries(g)) {
    if (b > limit) break;
    if (b - top > thin) break;  // a tall band above: page content already started
    top = b;
  }
  return top;
}

struct Columns {
  std::vector<int> border;  // rows in which the column has a faint edge (pane borders)
  std::vector<int> ink;     // rows in which the column has a strong edge (text)
};

Columns column_profile(const GreyView &g, const Box &r) {
  Columns c{std::vector<int>(r.w, 0), std::vector<int>(r.w, 0)};
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x + 1 < r.x + r.w; ++x) {
      int d = diff(g.at(x, y), g.at(x + 1, y));
      if (d >= kEdge) ++c.border[x - r.x];
      if (d >= kInk) ++c.ink[x - r.x];
    }
  return c;
}

// Where a region splits into two panes side by side: a border running down most of its height, or
// a wide empty gutter with text on both sides. -1 when it does not split.
int vertical_split(const GreyView &g, const Box &r) {
  if (r.w < 200 || r.h < 60) return -1;
  auto c = column_profile(g, r);
  const int lo = r.w * 15 / 100, hi = r.w * 85 / 100;
  long total_ink = 0;
  for (int v : c.ink) total_ink += v;
  if (total_ink == 0) return -1;
  auto ink_left_of = [&](int x) {
    long s = 0;
    for (int i = 0; i < x; ++i) s += c.ink[i];
    return s;
  };
  auto both_sides_have_text = [&](int x, double share) {
    long left = ink_left_of(x);
    return left >= total_ink * share && total_ink - left >= total_ink * share;
  };
  // A pane border: the strongest straight edge down the region.
  int best = -1, best_rows = r.h * 8 / 10;
  for (int x = lo; x < hi; ++x)
    if (c.border[x] >= best_rows && c.ink[x] < r.h / 2) {
      best_rows = c.border[x];
      best = x;
    }
  if (best >= 0 && both_sides_have_text(best, 0.05)) return best + 1;
  // A gutter: the widest run of columns without text, text on both sides.
  const int min_gutter = std::max(24, r.w / 40);
  int run_start = -1, widest = 0, at = -1;
  for (int x = lo; x <= hi; ++x) {
    bool empty = x < hi && c.ink[x] == 0;
    if (empty && run_start < 0) run_start = x;
    if (!empty && run_start >= 0) {
      int width = x - run_start;
      if (width >= min_gutter && width > widest && both_sides_have_text(run_start + width / 2, 0.2)) {
        widest = width;
        at = run_start + width / 2;
      }
      run_start = -1;
    }
  }
  return at;
}

bool has_text(const GreyView &g, const Box &r) {
  int strokes = 0;
  for (int y = r.y; y < r.y + r.h; y += 2)
    for (int x = r.x; x + 1 < r.x + r.w; ++x)
      if (diff(g.at(x, y), g.at(x + 1, y)) >= kInk && ++strokes > 20) return true;
  return false;
}

// The grey most pixels of a row of a region have: its background, whatever text lies on it.
int row_background(const GreyView &g, const Box &r, int y) {
  int counts[256] = {};
  for (int x = r.x; x < r.x + r.w; ++x) ++counts[g.at(x, y)];
  return int(std::max_element(counts, counts + 256) - counts);
}

// A block narrowed to its text: the engine takes a vertical rule beside the text (a quote bar, a box's
// border) for letters, and garbles the lines next to it.
Box without_side_rules(const GreyView &g, const Box &b) {
  auto c = column_profile(g, b);
  auto is_text = [&](int i) { return c.ink[i] > 0 && c.ink[i] < b.h * 7 / 10; };
  int left = 0, right = b.w - 1;
  while (left < b.w && !is_text(left)) ++left;
  while (right > left && !is_text(right)) --right;
  if (left >= right) return b;
  // Keep some background around the text, but no rule.
  int from = left, to = right;
  for (int i = 0; i < 8 && from > 0 && c.ink[from - 1] < b.h * 7 / 10; ++i) --from;
  for (int i = 0; i < 8 && to + 1 < b.w && c.ink[to + 1] < b.h * 7 / 10; ++i) ++to;
  return Box{b.x + from, b.y, to - from + 1, b.h};
}

// Cuts a pane where its background changes for good (three rows or more).
std::vector<Box> blocks_of(const GreyView &g, const Box &pane) {
  std::vector<Box> out;
  std::vector<int> bg(pane.h);
  for (int i = 0; i < pane.h; ++i) bg[i] = row_background(g, pane, pane.y + i);
  auto emit = [&](int from, int to) {
    Box b{pane.x, pane.y + from, pane.w, to - from};
    if (b.h > 0 && has_text(g, b)) out.push_back(without_side_rules(g, b));
  };
  // Never through a line of text: a row of text may look like another background where its text
  // covers most of the row.
  auto no_text = [&](int i) {
    int strokes = 0;
    for (int x = pane.x; x + 1 < pane.x + pane.w; ++x)
      strokes += diff(g.at(x, pane.y + i), g.at(x + 1, pane.y + i)) >= kInk;
    return strokes <= 4;  // box borders, not letters
  };
  int start = 0;
  for (int i = 1; i + 2 < pane.h; ++i)
    if (std::abs(bg[i] - bg[start]) >= kEdge && std::abs(bg[i + 1] - bg[i]) < kEdge &&
        std::abs(bg[i + 2] - bg[i]) < kEdge && no_text(i - 1) && no_text(i)) {
      emit(start, i);
      start = i;
    }
  emit(start, pane.h);
  return out;
}

void split(const GreyView &g, const Box &r, int depth, std::vector<Pane> &out) {
  int at = depth < 2 ? vertical_split(g, r) : -1;
  if (at < 0) {
    if (has_text(g, r)) out.push_back(Pane{r, blocks_of(g, r)});
    return;
  }
  split(g, Box{r.x, r.y, at, r.h}, depth + 1, out);
  split(g, Box{r.x + at, r.y, r.w - at, r.h}, depth + 1, out);
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    out.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// A row of short labels: three or more items apart by wide gaps, or a lone label of one or two words
// with nothing a sentence or an example would carry.
bool menu_line(const std::string &line) {
  std::string t = trim(line);
  if (t.empty()) return false;
  int items = 1;
  for (std::size_t at = t.find("   "); at != std::string::npos; at = t.find("   ", at)) {
    ++items;
    at = t.find_first_not_of(' ', at);
  }
  if (items >= 3 && t.find_first_of(".:=[]") == std::string::npos) return true;
  return false;
}
// Fixes what the reader gets wrong in statements of coding problems, where the intended text is
// never in doubt: list bullets come out as whatever glyph they resemble ("*", "e", "«", "+»"), and a
// line never starts with such a lone glyph otherwise; powers of ten lose their caret ("10%4",
// "10*4"); the sites show straight quotes, which come out curly.
std::string statement_fixed(const std::string &line) {
  static const std::regex bullet(R"(^(\s*)(\*|e|o|«|»|°|©|·|•|\+|-){1,2}\s+(\S))");
  static const std::regex power(R"(\b10(?:[%*°"'^]|\*°){1,2}(-?\d))");
  std::string out = std::regex_replace(line, bullet, "$1\u2022 $3", std::regex_constants::format_first_only);
  out = std::regex_replace(out, power, "10^$1");
  for (auto [curly, straight] : {std::pair{"\u2018", "'"}, {"\u2019", "'"}, {"\u201C", "\""}, {"\u201D", "\""}})
    for (auto at = out.find(curly); at != std::string::npos; at = out.find(curly, at))
      out.replace(at, std::string_view(curly).size(), straight);
  return out;
}
}  // namespace

ScreenLayout find_layout(const GreyView &g) {
  ScreenLayout layout;
  if (g.width < 2 || g.height < 2) return layout;
  layout.content_top = content_top(g);
  split(g, Box{0, layout.content_top, g.width, g.height - layout.content_top}, 0, layout.panes);
  return layout;
}

std::vector<std::string> split_panes(std::string_view text) {
  std::vector<std::string> panes(1);
  for (auto &line : lines_of(text)) {
    if (line.size() == 1 && line[0] == kPaneBreak) {
      panes.emplace_back();
      continue;
    }
    if (!panes.back().empty()) panes.back() += '\n';
    panes.back() += line;
  }
  for (auto &p : panes) p = trim(p);
  std::erase_if(panes, [](const std::string &p) { return p.empty(); });
  return panes;
}

double code_likeness(std::string_view pane) {
  static const std::regex code(
      R"(^\s*\d{0,3}\s*(def |class |return\b|import |from \w+ import|public |private |func |fn |var |let |const |#include|//|@\w)|[{};]\s*$|\bself\.|=>|->|\w\(.*\)\s*:\s*$|^\s*(if|for|while|elif|else)\b.*:\s*$)");
  int lines = 0, coded = 0;
  for (auto &line : lines_of(pane)) {
    if (trim(line).empty()) continue;
    ++lines;
    coded += std::regex_search(line, code);
  }
  return lines ? double(coded) / lines : 0;
}

std::string problem_statement(std::string_view text) {
  auto panes = split_panes(text);
  // The statement is the pane with the most prose; code editors and consoles are left out.
  const std::string *best = nullptr;
  std::size_t best_letters = 0;
  for (const auto &p : panes) {
    if (panes.size() > 1 && code_likeness(p) >= 0.4) continue;
    std::size_t letters = std::count_if(p.begin(), p.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    if (letters > best_letters) {
      best_letters = letters;
      best = &p;
    }
  }
  if (!best) return panes.empty() ? std::string() : panes.front();
  auto lines = lines_of(*best);
  std::size_t first = 0, last = lines.size();
  while (first < last && (menu_line(lines[first]) || trim(lines[first]).empty())) ++first;
  while (last > first && (menu_line(lines[last - 1]) || trim(lines[last - 1]).empty())) --last;
  std::string out;
  for (std::size_t i = first; i < last; ++i) out += statement_fixed(lines[i]) + (i + 1 < last ? "\n" : "");
  return out;
}

}  // namespace tv::seeing
