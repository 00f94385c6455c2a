#include <gtest/gtest.h>

#include <fstream>

#include "meetings/core/meeting_programs.h"

namespace torvel::meetings {
namespace {

using Names = std::vector<std::string>;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(MEETINGS_FIXTURES) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Tasklist, RecordedOutputs) {
  struct Case {
    const char* file;
    Names expected;
  } cases[] = {
      // Zoom twice, Teams through ms-teams.exe, Webex through CiscoCollabHost.exe; CRLF line ends
      {"tasklist_all_three.csv", {"Microsoft Teams", "Webex", "Zoom"}},
      // names that only resemble the table's: ZoomOpener.exe, zoom.exe.bak, webex.exe, zoom
      {"tasklist_lookalikes.csv", {}},
      // "\n" line ends, the last line without one, any letter case, teams.exe and ms-teams.exe together
      {"tasklist_unix_line_ends.csv", {"Microsoft Teams", "Webex", "Zoom"}},
  };
  for (const auto& c : cases) {
    const std::string output = fixture(c.file);
    ASSERT_FALSE(output.empty()) << c.file;
    EXPECT_EQ(meetings_in_tasklist_output(output), c.expected) << c.file;
  }
}

TEST(Tasklist, LineAndFieldRules) {
  struct Case {
    std::string output;
    Names expected;
  } cases[] = {
      {"", {}},
      {"\"Zoom.exe\"", {"Zoom"}},                         // no comma: the whole line, quotes trimmed
      {"zoom.exe\r\n", {"Zoom"}},                         // unquoted
      {"\"\"teams.exe\"\",\"1\"\n", {"Microsoft Teams"}}, // every leading and trailing quote goes
      {"\"ms-teams.exe\",\"1\"\n\"teams.exe\",\"2\"\n", {"Microsoft Teams"}},
      {"\" zoom.exe\",\"1\"", {}},                        // spaces are part of the name
      {"\"zoom.exe\r\",\"1\"", {}},                       // only the "\r" before a line end goes
      {"zoom.exe\r\r\n", {}},                           // one "\r" per line end, no more
      {"\"zo\xffom.exe\",\"1\"\n\"zoom.exe\xff\"", {}},   // undecodable bytes match nothing
      {"\"ZOOM.EXE\"\n\"CISCOCOLLABHOST.EXE\"\n\"WEBEXMTA.EXE\"", {"Webex", "Zoom"}},
      // Unicode lower-casing: KELVIN SIGN lower-cases to "k", which no name has; dotted capital I
      // lower-cases to two code points
      {"\"\xe2\x84\xaaoom.exe\"\n\"\xc4\xb0teams.exe\"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(meetings_in_tasklist_output(c.output), c.expected) << c.output;
}

TEST(Tasklist, ImageNamesAndEmptyLists) {
  EXPECT_EQ(meetings_among_image_names({"System", "ZOOM.EXE", "Zoom.exe", "CiscoCollabHost.exe", "zoom.exe.bak"}),
            (Names{"Webex", "Zoom"}));
  EXPECT_EQ(meetings_among_image_names({}), Names{});
  EXPECT_FALSE(tasklist_lists_processes(""));
  EXPECT_FALSE(tasklist_lists_processes("\r\n \r\n"));
  EXPECT_TRUE(tasklist_lists_processes("\"System Idle Process\",\"0\",\"Services\",\"0\",\"8 K\"\r\n"));
}

TEST(Unicode, LossyDecodingAndLowerCasing) {
  EXPECT_EQ(decode_utf8_lossy("a\xff" "b\xe2\x82"), "a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(decode_utf8_lossy("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");  // a surrogate
  EXPECT_EQ(to_lower_unicode("ZOOM.EXE \xc3\x89\xce\xa3\xd0\x96"), "zoom.exe \xc3\xa9\xcf\x83\xd0\xb6");
  EXPECT_EQ(to_lower_unicode("\xe2\x84\xaa"), "k");
  EXPECT_EQ(to_lower_unicode("\xc4\xb0"), "i\xcc\x87");
  EXPECT_EQ(to_lower_unicode("\xf0\x90\x90\x80"), "\xf0\x90\x90\xa8");  // beyond the BMP: Deseret Long I
}

TEST(LinuxProcesses, ExactNamesOfTheSamePrograms) {
  struct Case {
    std::vector<Names> processes;
    Names expected;
  } cases[] = {
      {{{"zoom"}, {"ZoomWebviewHost"}}, {"Zoom"}},
      {{{"teams"}, {"teams-insiders"}, {"teams-for-linux"}}, {"Microsoft Teams"}},
      {{{"CiscoCollabHost"}, {"zoom"}, {"bash", "teams"}}, {"Microsoft Teams", "Webex", "Zoom"}},
      {{{"zoom.exe"}, {"zoomer"}, {"webex"}, {"teams.exe"}, {"Teams Helper"}}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(meetings_among_processes(c.processes), c.expected);
}

}  // namespace
}  // namespace torvel::meetings
