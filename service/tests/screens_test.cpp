// Screenshots of coding sites, rendered by headless Chromium: the reader finds the panes, leaves the
// browser's bars and the site's menus out and reads the problem statement nearly without error; the
// service's screenshot route answers with the problem shown (or an outline for one it does not know).
#include <gtest/gtest.h>

#include "screen_pages.h"
#include "seeing/layout.h"
#include "seeing/ocr.h"
#include "service_process.h"

using namespace tvtest;

namespace {
const std::filesystem::path kProblems = TORVEL_SCREEN_PROBLEMS;

struct Shot {
  CodingPage page;
  PageLook look;
  std::string png;
  std::string title;  // the catalogue title the answer must name, "" for an outline
  double max_error = 0.02;  // the statement's character error allowed
};

// Two-pane and single-column pages, light and dark, in different fonts; rendered once for all tests.
const std::vector<Shot> &shots() {
  static const std::vector<Shot> all = [] {
    std::vector<Shot> out = {
        {load_coding_page(kProblems / "two-sum.txt"), {true, false, "DejaVu Sans", "DejaVu Sans Mono", 15}, "", "Two Sum"},
        {load_coding_page(kProblems / "merge-intervals.txt"), {true, true, "Nimbus Sans", "Nimbus Mono PS", 16}, "",
         "Merge Intervals"},
        {load_coding_page(kProblems / "course-schedule.txt"), {false, false, "DejaVu Serif", "DejaVu Sans Mono", 16}, "",
         "Course Schedule"},
        {load_coding_page(kProblems / "roman-to-integer.txt"), {false, true, "DejaVu Sans", "DejaVu Sans Mono", 15}, "",
         ""},
        // Examples holding grids: rows of quoted digits, of quoted letters, a board of '.' and 'Q', a
        // matrix of numbers, arrays of strings. The engine garbles such rows at random (whole rows came
        // out as "i Wal, at ea ey] 5", 14-18 % of the islands statements), so they are read again.
        {load_coding_page(kProblems / "number-of-islands.txt"), {true, false, "Nimbus Roman", "Nimbus Mono PS", 15}, "",
         "Number of Islands", 0.09},
        {load_coding_page(kProblems / "number-of-islands.txt"), {false, false, "Nimbus Sans", "Nimbus Mono PS", 16}, "",
         "Number of Islands", 0.09},
        {load_coding_page(kProblems / "word-search.txt"), {false, true, "Nimbus Roman", "Nimbus Mono PS", 15}, "",
         "Word Search", 0.04},
        {load_coding_page(kProblems / "n-queens.txt"), {false, true, "Nimbus Roman", "Nimbus Mono PS", 16}, "",
         "N-Queens", 0.05},
        {load_coding_page(kProblems / "rotate-image.txt"), {true, false, "DejaVu Sans", "DejaVu Sans Mono", 14}, "",
         "Rotate Image"},
        {load_coding_page(kProblems / "group-anagrams.txt"), {true, true, "DejaVu Sans", "DejaVu Sans Mono", 16}, "",
         "Group Anagrams"},
    };
    std::vector<std::pair<CodingPage, PageLook>> pages;
    for (const auto &s : out) pages.emplace_back(s.page, s.look);
    auto pngs = render_screens(pages);
    for (std::size_t i = 0; i < out.size(); ++i) out[i].png = pngs[i];
    return out;
  }();
  return all;
}
}  // namespace

TEST(Screens, StatementIsReadPaneByPaneWithoutTheBrowserOrTheSiteMenus) {
  tv::seeing::Reader reader;
  for (const auto &shot : shots()) {
    SCOPED_TRACE(shot.look.name() + " " + shot.page.title);
    auto read = reader.read_picture(shot.png);
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << std::get<tv::seeing::OcrFailure>(read).detail;
    const std::string &text = std::get<std::string>(read);
    std::string statement = tv::seeing::problem_statement(text);

    auto errors = char_errors(statement_text(shot.page), statement);
    EXPECT_LE(errors.rate(), shot.max_error) << errors.errors << " of " << errors.chars << "\n" << statement;
    for (const char *chrome : {"codearena.example", "Inbox", "Premium", "Sign in", "Editorial", "Submissions"})
      EXPECT_EQ(text.find(chrome), std::string::npos) << chrome << " was read:\n" << text;
    EXPECT_EQ(statement.find("class Solution"), std::string::npos) << statement;
    if (shot.look.two_pane) {
      // The editor pane is read whole, after the statement, not interleaved with it.
      auto panes = tv::seeing::split_panes(text);
      ASSERT_EQ(panes.size(), 2u) << text;
      EXPECT_NE(panes[1].find("class Solution"), std::string::npos) << panes[1];
      EXPECT_GE(tv::seeing::code_likeness(panes[1]), 0.4) << panes[1];
    }
  }
}

TEST(Screens, ScreenshotRouteAnswersWithTheProblemOnTheScreen) {
  ServiceProcess service;
  service.add_user("lin@example.com", "password-lin");
  auto c = service.client();
  std::string token = sign_in(c, "lin@example.com", "password-lin").first;
  const std::string sessions = "/api/v1/torvel/console/sessions";
  auto created = post(c, sessions, json{{"title", "Interview"}, {"mode", "non-coding"}}, token);
  ASSERT_EQ(created.status, 201) << created.raw;
  std::string id = created.body["session"]["id"];
  for (const auto &shot : shots()) {
    SCOPED_TRACE(shot.look.name() + " " + shot.page.title);
    auto r = post_form(c, sessions + "/" + id + "/screenshot", {{"image", shot.png, "screenshot.png", "image/png"}},
                       token);
    ASSERT_EQ(r.status, 201) << r.raw;
    EXPECT_EQ(r.body["answer"]["question"], "Screenshot");
    std::string answer = r.body["answer"]["answer"];
    if (shot.title.empty()) {
      EXPECT_NE(answer.find("Outline"), std::string::npos) << answer;
      EXPECT_EQ(answer.find("```"), std::string::npos) << "no code for another problem:\n" << answer;
    } else {
      EXPECT_NE(answer.find("Recognised problem: " + shot.title + "."), std::string::npos) << answer;
      EXPECT_NE(answer.find("```python\n"), std::string::npos) << answer;
    }
  }
}

TEST(Screens, StatementIsThePaneWithProseWithoutMenusAndWithItsNotationGivenBack) {
  std::string read = std::string("Description   Editorial   Solutions   Submissions\n") +
                     "1. Two Sum\n"
                     "Return \u2018indices\u2019 of the two numbers that add up to target.\n"
                     "Constraints:\n"
                     "e 2 <= nums.length <= 10%4\n"
                     "«© -10*9 <= nums[i] <= 10*°9\n"
                     "Seen this question in a real interview before?   Yes   No\n" +
                     "\n" + tv::seeing::kPaneBreak + "\n" +
                     "Code   Python3   Auto\n"
                     "1 class Solution:\n"
                     "2     def twoSum(self, nums: List[int], target: int) -> List[int]:\n"
                     "3         seen = {}\n"
                     "4         return []\n";
  EXPECT_EQ(tv::seeing::problem_statement(read),
            "1. Two Sum\n"
            "Return 'indices' of the two numbers that add up to target.\n"
            "Constraints:\n"
            "\u2022 2 <= nums.length <= 10^4\n"
            "\u2022 -10^9 <= nums[i] <= 10^9");
  auto panes = tv::seeing::split_panes(read);
  ASSERT_EQ(panes.size(), 2u);
  EXPECT_LT(tv::seeing::code_likeness(panes[0]), 0.4);
  EXPECT_GE(tv::seeing::code_likeness(panes[1]), 0.4);
  // One pane: all of it is the statement, even when it holds some code.
  EXPECT_EQ(tv::seeing::problem_statement("Reverse a linked list.\ndef reverse(head):\n    pass"),
            "Reverse a linked list.\ndef reverse(head):\n    pass");
  EXPECT_EQ(tv::seeing::problem_statement(""), "");
}

TEST(Screens, ReadingsOfAHardLineAreMergedCharacterByCharacter) {
  using tv::seeing::agreed_reading;
  struct Case {
    std::vector<std::string> readings;
    int first_votes;
    std::string agreed;
  } cases[] = {
      // Each reading wrong somewhere else, the first one garbled throughout: the agreed text is right.
      {{"i Wal, at ea ey] 5", R"(["1","0","0"],)", R"(c"1","0","0"],)", R"(["i","0","0"],)", R"(["1","0","O"),)",
        R"(["1",'0","0"],)"},
       1,
       R"(["1","0","0"],)"},
      // A dropped or an extra character is outvoted like a wrong one.
      {{"[2,7,11,15]", "[2,711,15]", "[2,7,11,15]", "[2,7,,11,15]"}, 1, "[2,7,11,15]"},
      // The block's reading outweighs a mistake the others share.
      {{"* 1 <= n <= 6", "el<=n<=6", "el<=n<=6", "e 1<=n<=6"}, 5, "* 1 <= n <= 6"},
      {{"* 1 <= n <= 6", "el<=n<=6", "el<=n<=6", "e 1<=n<=6"}, 1, "el<=n<=6"},
      // Characters of several bytes are voted on whole.
      {{"it’s “Q”", "it’s “Q”", "it's \"Q\""}, 1, "it’s “Q”"},
      {{"only one"}, 1, "only one"},
      {{}, 1, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.readings.empty() ? "" : c.readings.front());
    EXPECT_EQ(agreed_reading(c.readings, c.first_votes), c.agreed);
  }
}

TEST(Screens, LayoutCutsTheBarsOffAndFindsTwoPanes) {
  // A 600x400 screen drawn in memory: a grey tab strip and a white toolbar with a border, then a
  // light pane and a dark pane, each with rows of "letters".
  const int w = 600, h = 400;
  std::vector<std::uint8_t> px(w * h, 255);
  auto fill = [&](int x0, int y0, int x1, int y1, std::uint8_t v) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) px[y * w + x] = v;
  };
  auto text = [&](int x0, int y0, int x1, int y1, std::uint8_t ink) {
    for (int y = y0; y < y1; y += 20)
      for (int x = x0; x < x1; x += 6) fill(x, y, x + 3, y + 10, ink);
  };
  fill(0, 0, w, 30, 220);          // tab strip
  text(10, 10, 120, 20, 40);       // a tab's title
  fill(0, 61, w, 62, 200);         // the toolbar's border
  text(40, 40, 300, 50, 40);       // the address
  text(20, 80, 270, 390, 30);      // problem pane (light)
  fill(300, 62, w, h, 30);         // editor pane (dark)
  text(320, 80, 560, 300, 220);
  auto layout = tv::seeing::find_layout(tv::seeing::GreyView{px, w, h});
  EXPECT_EQ(layout.content_top, 62);
  ASSERT_EQ(layout.panes.size(), 2u);
  EXPECT_EQ(layout.panes[0].box.x, 0);
  EXPECT_NEAR(layout.panes[1].box.x, 300, 2);
  // A page of plain text is one pane of one block.
  std::vector<std::uint8_t> page(w * h, 255);
  px.swap(page);
  text(20, 20, 580, 380, 30);
  auto plain = tv::seeing::find_layout(tv::seeing::GreyView{px, w, h});
  EXPECT_EQ(plain.content_top, 0);
  ASSERT_EQ(plain.panes.size(), 1u);
  EXPECT_EQ(plain.panes[0].blocks.size(), 1u);
}
