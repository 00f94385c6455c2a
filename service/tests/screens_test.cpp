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
    EXPECT_LE(errors.rate(), 0.02) << errors.errors << " of " << errors.chars << "\n" << statement;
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
