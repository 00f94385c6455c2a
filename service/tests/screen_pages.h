#pragma once
// Screenshots of coding sites for the screenshot tests and bench/screens: pages built from a problem
// file (title, statement, examples, constraints, starter code), dressed like a browser window (tab
// strip, address bar, the site's menu bar) in one of several looks, and photographed by headless
// Chromium. Many pages are rendered in one Chromium run and cut apart afterwards.
#include <filesystem>
#include <string>
#include <vector>

namespace tvtest {

struct CodingPage {
  std::string id;         // the catalogue problem it shows ("" when none)
  std::string title;
  std::vector<std::string> statement;    // paragraphs
  std::vector<std::string> examples;     // each one block: "Input: ...\nOutput: ..."
  std::vector<std::string> constraints;  // one line each
  std::string code;                      // the editor's starter code
};

// A problem file: sections "# id", "# title", "# statement" (paragraphs apart by blank lines),
// "# example" (repeatable), "# constraints" (a line each), "# code".
CodingPage load_coding_page(const std::filesystem::path &file);

struct PageLook {
  bool two_pane = true;  // problem left, editor right; otherwise one centred column (code below)
  bool dark = false;
  std::string font = "DejaVu Sans";
  std::string code_font = "DejaVu Sans Mono";
  int px = 15;  // text size in CSS pixels
  std::string name() const;
};

// The text a reader should find in the statement (title, paragraphs, examples, constraints), in
// reading order.
std::string statement_text(const CodingPage &page);

constexpr int kScreenWidth = 1440, kScreenHeight = 900;

// PNG screenshots (1440x900) of the pages in the given looks, one per pair, in order.
std::vector<std::string> render_screens(const std::vector<std::pair<CodingPage, PageLook>> &pages);

// Character errors (edit distance) of `read` against `reference`, with every run of white space counted
// as one space (line breaks and indentation are not what the reading is judged on), and the
// reference's length in those characters.
struct CharErrors {
  std::size_t errors = 0, chars = 0;
  double rate() const { return chars ? double(errors) / double(chars) : 0; }
};
CharErrors char_errors(const std::string &reference, const std::string &read);

}  // namespace tvtest
