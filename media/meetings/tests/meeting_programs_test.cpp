#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "dispatch.h"
#include "meetings/core/meeting_commands.h"
#include "meetings/core/meeting_programs.h"
#include "meetings/linux/proc_processes.h"

extern char** environ;

namespace torvel::meetings {
namespace {

namespace fs = std::filesystem;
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

TEST(Unicode, LossyDecodingAndLowerCasing) {
  EXPECT_EQ(decode_utf8_lossy("a\xff" "b\xe2\x82"), "a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(decode_utf8_lossy("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");  // a surrogate
  EXPECT_EQ(to_lower_unicode("ZOOM.EXE \xc3\x89\xce\xa3\xd0\x96"), "zoom.exe \xc3\xa9\xcf\x83\xd0\xb6");
  EXPECT_EQ(to_lower_unicode("\xe2\x84\xaa"), "k");
  EXPECT_EQ(to_lower_unicode("\xc4\xb0"), "i\xcc\x87");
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

TEST(LinuxProcesses, ReadsNamesFromAProcTree) {
  const fs::path root = fs::temp_directory_path() / ("torvel-proc-" + std::to_string(getpid()));
  fs::remove_all(root);
  auto process = [&](const std::string& pid, const std::string& comm, const std::string& cmdline) {
    fs::create_directories(root / pid);
    std::ofstream(root / pid / "comm") << comm;
    std::ofstream(root / pid / "cmdline", std::ios::binary) << cmdline;
  };
  process("10", "zoom\n", std::string("/opt/zoom/zoom\0--url\0", 22));
  process("11", "kworker/0:1\n", "");                                     // kernel thread
  process("12", "CiscoCollabHos\n", std::string("/opt/Webex/bin/CiscoCollabHost\0", 31));  // comm cut short
  process("13", "sh\n", std::string("sh\0-c\0zoom\0", 11));
  fs::create_directories(root / "self");
  std::ofstream(root / "self" / "cmdline") << "zoom";
  auto listed = list_process_names(root.string());
  fs::remove_all(root);
  EXPECT_EQ(meetings_among_processes(listed), (Names{"Webex", "Zoom"}));
  EXPECT_EQ(listed.size(), 3u);
  EXPECT_TRUE(list_process_names("/nonexistent/proc").empty());
}

// A real process named like Zoom's client, found in the real /proc through the command.
TEST(LinuxProcesses, DetectsARunningProcessThroughTheCommand) {
  const fs::path dir = fs::temp_directory_path() / ("torvel-zoom-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path program = dir / "zoom";
  fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
  const std::string path = program.string();
  const char* argv[] = {path.c_str(), "30", nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, path.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);

  struct Inline : TaskRunner {
    void run_on_worker(std::function<void()> t) override { t(); }
    void run_blocking(std::function<void()> t) override { t(); }
  } runner;
  CommandTable table;
  register_meeting_commands(table, platform_meeting_detector());
  Json found;
  // exec may not have happened yet when posix_spawn returns
  for (int attempt = 0; attempt < 50; ++attempt) {
    dispatch_command(table, runner, {"detect_active_meetings", Json::object(), {"main"}},
                     [&](CommandResult r) { found = r.value; });
    if (found.is_array() && !found.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  fs::remove_all(dir);
  ASSERT_TRUE(found.is_array());
  EXPECT_NE(std::find(found.begin(), found.end(), "Zoom"), found.end()) << found.dump();
}

}  // namespace
}  // namespace torvel::meetings
