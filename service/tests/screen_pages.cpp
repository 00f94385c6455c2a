/*
 * Builds HTML mock-ups of a coding-problem page shown in a browser window, loads the problems from
 * sectioned text files, photographs the pages with headless Chromium and scores text read back
 * from the pictures. load_coding_page fills a CodingPage. screen_html turns a page and a PageLook
 * into the markup for one fixed-size screen. render_screens stacks up to twelve screens in one
 * HTML file, has Chromium capture it as a single tall PNG, and uses Leptonica to cut that into one
 * PNG per page. statement_text gives the text the statement pane should yield, and char_errors
 * measures a reading against it.
 */
#include "screen_pages.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "hearing_media.h"

namespace tvtest {

namespace {
// Replaces only the three characters that would be taken as markup, so problem text such as "a < b
// && c > d" is drawn literally; quotes pass through unchanged.
std::string escape(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

// Strips trailing newlines and spaces but only leading newlines, so the first line of a code block
// keeps its indentation; every block line arrives with a newline appended, so the last one is
// always removed here.
std::string trim_lines(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  while (!s.empty() && s.front() == '\n') s.erase(s.begin());
  return s;
}

// The colours of one look. colours() fills it by position, so each returned list must follow the
// fields' order.
struct Colours {
  const char *tabs, *tab_text, *toolbar, *omnibox, *omnibox_text, *nav, *nav_text, *border, *page, *text,
      *muted, *pre, *editor, *code, *gutter;
};

Colours colours(bool dark) {
  if (dark)
    return {"#202124", "#bdc1c6", "#35363a", "#202124", "#e8eaed", "#282828", "#d0d0d0", "#0f0f0f", "#262626",
            "#eeeeee", "#a0a0a0", "#333333", "#1e1e1e", "#d4d4d4", "#6e7681"};
  return {"#dee1e6", "#3c4043", "#ffffff", "#f1f3f4", "#202124", "#fafafa", "#3c3c3c", "#dadce0", "#ffffff",
          "#262626", "#5f6368", "#f3f4f5", "#ffffff", "#1f2328", "#8c959f"};
}

// Lower-cases letters and digits and turns each run of other characters into one '-', with none at
// either end: "Two Sum" gives "two-sum" and "N-Queens" gives "n-queens". A leading run adds
// nothing because out is still empty.
std::string slug(const std::string &title) {
  std::string out;
  for (char c : title) {
    if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    else if (!out.empty() && out.back() != '-') out += '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

// One screen: a browser window showing a coding site.
std::string screen_html(const CodingPage &p, const PageLook &look) {
  const Colours c = colours(look.dark);
  std::ostringstream h;
  // These are the heights of the tab strip, toolbar and menu bar drawn below, in that order; the
  // panes get the rest, 900 - 132 = 768 px.
  const int bars = 40 + 44 + 48;
  // The outer div is exactly one screen tall and hides overflow, so stacked screens never push
  // each other; render_screens relies on screen i starting at y = i * kScreenHeight.
  h << "<div class='screen' style='width:" << kScreenWidth << "px;height:" << kScreenHeight
    << "px;overflow:hidden;position:relative;background:" << c.page << ";color:" << c.text << ";font-family:\""
    << look.font << "\";font-size:" << look.px << "px;line-height:1.55'>";
  // Tab strip: the active tab has the toolbar's colour.
  h << "<div style='height:40px;background:" << c.tabs << ";display:flex;align-items:flex-end;padding-left:12px;"
    << "font:12px \"DejaVu Sans\";color:" << c.tab_text << "'>"
    << "<div style='background:" << c.toolbar << ";width:230px;height:32px;border-radius:8px 8px 0 0;padding:8px "
    << "12px;box-sizing:border-box;white-space:nowrap;overflow:hidden'>" << escape(p.title)
    << " - CodeArena &nbsp; ×</div>"
    << "<div style='width:230px;height:32px;padding:8px 12px;box-sizing:border-box'>Inbox (3) - Mail &nbsp; ×</div>"
    << "<div style='padding:8px 12px;height:32px;box-sizing:border-box'>+</div></div>";
  // Toolbar with the address bar.
  h << "<div style='height:44px;background:" << c.toolbar << ";border-bottom:1px solid " << c.border
    << ";box-sizing:border-box;display:flex;align-items:center;gap:18px;padding:0 14px;font:14px \"DejaVu Sans\";"
    << "color:" << c.tab_text << "'><span>←</span><span>→</span><span>⟳</span>"
    << "<div style='flex:1;background:" << c.omnibox << ";color:" << c.omnibox_text
    << ";border-radius:16px;padding:6px 16px'>codearena.example/problems/" << slug(p.title)
    << "/description/</div><span>☆</span><span>⋮</span></div>";
  // The site's menu bar.
  h << "<div style='height:48px;background:" << c.nav << ";border-bottom:1px solid " << c.border
    << ";box-sizing:border-box;display:flex;align-items:center;gap:28px;padding:0 24px;font:14px \"DejaVu Sans\";"
    << "color:" << c.nav_text << "'><b>CodeArena</b><span>Problems</span><span>Contest</span><span>Discuss</span>"
    << "<span>Interview</span><span style='margin-left:auto'>Premium</span><span>Sign in</span></div>";

  // The statement is built once and placed either in the left pane or in the centred column. Its
  // title is half as large again as the text, in integer pixels: 15 px gives 22 px.
  std::ostringstream statement;
  statement << "<div style='font-size:" << look.px * 3 / 2 << "px;font-weight:bold;margin:4px 0 12px'>"
            << escape(p.title) << "</div>";
  for (const auto &para : p.statement) statement << "<p style='margin:0 0 12px'>" << escape(para) << "</p>";
  // Examples are numbered from 1 exactly as statement_text numbers them, so the expected text
  // matches what is drawn.
  int n = 0;
  for (const auto &ex : p.examples)
    statement << "<div style='font-weight:bold;margin:14px 0 6px'>Example " << ++n << ":</div>"
              << "<pre style='margin:0;padding:8px 12px;border-left:2px solid " << c.muted << ";background:" << c.pre
              << ";font-family:\"" << look.code_font << "\";font-size:" << look.px - 1 << "px;white-space:pre-wrap'>"
              << escape(ex) << "</pre>";
  // With no constraints, neither the heading nor the list is drawn; statement_text likewise leaves
  // out "Constraints:".
  if (!p.constraints.empty()) {
    statement << "<div style='font-weight:bold;margin:14px 0 6px'>Constraints:</div><ul style='margin:0'>";
    for (const auto &line : p.constraints)
      statement << "<li><code style='font-family:\"" << look.code_font << "\";font-size:" << look.px - 1 << "px'>"
                << escape(line) << "</code></li>";
    statement << "</ul>";
  }

  const int content = kScreenHeight - bars;
  if (look.two_pane) {
    // Each code line adds one number to the gutter and one line to the pre. Both share the font
    // size and line height set on their parent, so number k sits beside line k; empty code draws
    // an empty editor.
    std::ostringstream gutter, code;
    int line = 0;
    std::istringstream lines(p.code);
    for (std::string l; std::getline(lines, l);) {
      gutter << ++line << "<br>";
      code << escape(l) << "\n";
    }
    h << "<div style='display:flex;height:" << content << "px'>";
    h << "<div style='width:47%;overflow:hidden;box-sizing:border-box'>"
      << "<div style='height:36px;border-bottom:1px solid " << c.border << ";display:flex;align-items:center;gap:"
      << "22px;padding:0 16px;font:13px \"DejaVu Sans\";color:" << c.muted << "'><span style='color:" << c.text
      << "'>Description</span><span>Editorial</span><span>Solutions</span><span>Submissions</span></div>"
      << "<div style='padding:12px 20px'>" << statement.str() << "</div></div>";
    // An 8 px divider in the border colour separates the statement pane (47 %) from the editor,
    // which takes the remaining width.
    h << "<div style='width:8px;background:" << c.border << "'></div>";
    h << "<div style='flex:1;background:" << c.editor << ";color:" << c.code << ";overflow:hidden'>"
      << "<div style='height:36px;border-bottom:1px solid " << c.border << ";display:flex;align-items:center;gap:"
      << "22px;padding:0 16px;font:13px \"DejaVu Sans\";color:" << c.muted << "'><span>Code</span><span>Python3</span>"
      << "<span>Auto</span></div><div style='display:flex;padding:10px 0;font-family:\"" << look.code_font
      << "\";font-size:" << look.px - 1 << "px;line-height:1.6'><div style='width:44px;text-align:right;padding-right:"
      << "14px;color:" << c.gutter << "'>" << gutter.str() << "</div><pre style='margin:0;font:inherit'>" << code.str()
      << "</pre></div></div>";
    h << "</div>";
  } else {
    // In the single-column look only the statement is drawn, centred and at most 860 px wide.
    h << "<div style='height:" << content << "px;overflow:hidden'><div style='max-width:860px;margin:0 auto;"
      << "padding:24px 32px'>" << statement.str() << "</div></div>";
  }
  h << "</div>";
  return h.str();
}

// pixReadMem gives null for bytes it cannot decode; render_screens checks for that before using
// the picture.
Pix *decode_png(const std::string &png) {
  return pixReadMem(reinterpret_cast<const l_uint8 *>(png.data()), png.size());
}
}  // namespace

// Gives a readable label for traces, such as "two-pane/light/DejaVu-Sans/15px"; spaces in the font
// name become '-'.
std::string PageLook::name() const {
  std::string f = font;
  for (auto &ch : f)
    if (ch == ' ') ch = '-';
  return std::string(two_pane ? "two-pane" : "single") + "/" + (dark ? "dark" : "light") + "/" + f + "/" +
         std::to_string(px) + "px";
}

CodingPage load_coding_page(const std::filesystem::path &file) {
  CodingPage page;
  std::istringstream in(read_file(file));
  std::string section, block, line;
  // Stores the text gathered since the last heading under the current section, then empties the
  // block. Text before the first heading has an empty section and is dropped, as are unknown
  // sections. A repeated "example" adds another example; a repeated id, title or code replaces the
  // earlier one.
  auto flush = [&] {
    std::string text = trim_lines(block);
    block.clear();
    if (section == "id") page.id = text;
    else if (section == "title") page.title = text;
    else if (section == "example") page.examples.push_back(text);
    else if (section == "code") page.code = text;
    else if (section == "constraints") {
      std::istringstream ls(text);
      // Blank lines between constraints are skipped, so each remaining line becomes one list item.
      for (std::string l; std::getline(ls, l);)
        if (!l.empty()) page.constraints.push_back(l);
    } else if (section == "statement") {
      std::string para;
      std::istringstream ls(text + "\n");
      // Lines are joined with single spaces into paragraphs, and blank lines end a paragraph:
      // "a\nb\n\n\nc" gives "a b" and "c". Several blank lines in a row never make an empty
      // paragraph.
      for (std::string l; std::getline(ls, l);) {
        if (l.empty()) {
          if (!para.empty()) page.statement.push_back(para);
          para.clear();
        } else {
          para += (para.empty() ? "" : " ") + l;
        }
      }
      if (!para.empty()) page.statement.push_back(para);
    }
  };
  while (std::getline(in, line)) {
    // Any line beginning with "# " opens a new section, whatever section it appears in; other
    // lines, including "#include", stay in the current block.
    if (line.starts_with("# ")) {
      flush();
      section = line.substr(2);
    } else {
      block += line + "\n";
    }
  }
  // The last section has no heading after it, so it is stored here.
  flush();
  return page;
}

std::string statement_text(const CodingPage &p) {
  // Follows the on-screen order (title, paragraphs, numbered examples, constraints), one line per
  // paragraph or constraint; example blocks keep their own line breaks.
  std::string out = p.title + "\n";
  for (const auto &para : p.statement) out += para + "\n";
  int n = 0;
  for (const auto &ex : p.examples) out += "Example " + std::to_string(++n) + ":\n" + ex + "\n";
  if (!p.constraints.empty()) out += "Constraints:\n";
  for (const auto &c : p.constraints) out += "\u2022 " + c + "\n";  // the list's bullets are on screen too
  return out;
}

std::vector<std::string> render_screens(const std::vector<std::pair<CodingPage, PageLook>> &pages) {
  std::vector<std::string> out;
  // Chromium takes seconds to start on a busy machine: a dozen screens are stacked on one tall page
  // and cut apart.
  constexpr std::size_t kPerRun = 12;
  auto dir = scratch_dir();
  // runs is static, so file numbering continues across calls and a later batch never overwrites an
  // earlier batch's HTML or PNG.
  static int runs = 0;
  for (std::size_t start = 0; start < pages.size(); start += kPerRun) {
    // Pages go in batches of at most kPerRun: 25 pages make runs of 12, 12 and 1.
    std::size_t count = std::min(kPerRun, pages.size() - start);
    auto html = dir / ("screens-" + std::to_string(++runs) + ".html");
    auto png = dir / ("screens-" + std::to_string(runs) + ".png");
    {
      std::ofstream f(html);
      f << "<!doctype html><html><head><meta charset='utf-8'></head><body style='margin:0'>";
      for (std::size_t i = start; i < start + count; ++i) f << screen_html(pages[i].first, pages[i].second);
      f << "</body></html>";
    }
    // The window is one screen wide and count screens tall: 10 screens give "1440,9000".
    std::string size = std::to_string(kScreenWidth) + "," + std::to_string(kScreenHeight * count);
    // A scale factor of 1 keeps one CSS pixel as one image pixel, so the cut boxes line up with
    // the screens.
    if (run_tool({"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                  "--force-device-scale-factor=1", "--user-data-dir=" + (dir / "chromium").string(),
                  "--window-size=" + size, "--screenshot=" + png.string(), "file://" + html.string()}) != 0)
      throw std::runtime_error("chromium could not render " + html.string());
    Pix *tall = decode_png(read_file(png));
    // A picture shorter than count screens would make the lower boxes run past its bottom, so it
    // is rejected before cutting.
    if (!tall || pixGetHeight(tall) < static_cast<int>(kScreenHeight * count))
      throw std::runtime_error("chromium rendered a picture of the wrong size: " + png.string());
    for (std::size_t i = 0; i < count; ++i) {
      // Screen i occupies rows i * 900 to i * 900 + 899 of the tall picture.
      BOX *box = boxCreate(0, static_cast<int>(i) * kScreenHeight, kScreenWidth, kScreenHeight);
      Pix *one = pixClipRectangle(tall, box, nullptr);
      boxDestroy(&box);
      l_uint8 *data = nullptr;
      size_t size_bytes = 0;
      if (!one || pixWriteMem(&data, &size_bytes, one, IFF_PNG) != 0) throw std::runtime_error("cannot cut a screen");
      // Leptonica allocates the PNG bytes; they are copied into the string before lept_free
      // releases them.
      out.emplace_back(reinterpret_cast<char *>(data), size_bytes);
      lept_free(data);
      pixDestroy(&one);
    }
    pixDestroy(&tall);
  }
  return out;
}

CharErrors char_errors(const std::string &reference, const std::string &read) {
  // Turns every run of white space into one space and drops leading and trailing white space: "  a
  // \n\t b " gives "a b".
  auto chars_of = [](const std::string &text) {
    std::string out;
    for (char c : text) {
      bool space = std::isspace(static_cast<unsigned char>(c));
      if (space && (out.empty() || out.back() == ' ')) continue;
      out.push_back(space ? ' ' : c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  };
  std::string a = chars_of(reference), b = chars_of(read);
  // Levenshtein distance kept in two rows: after step i, prev[j] is the distance between the first
  // i characters of a and the first j characters of b.
  std::vector<std::size_t> prev(b.size() + 1), row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      row[j] = std::min({prev[j] + 1, row[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    // After the swap, prev holds the row just finished, so it holds the final row once the loop
    // ends, even when a is empty.
    std::swap(prev, row);
  }
  // With an empty reference, chars is 0 and errors is the length of the reading; rate() then
  // reports 0.
  return CharErrors{prev[b.size()], a.size()};
}

}  // namespace tvtest
