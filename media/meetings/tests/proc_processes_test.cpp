// The /proc lister and the Linux detector, against a made-up /proc tree and a real process.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

TEST(LinuxProcesses, ReadsNamesFromAProcTree) {
  // The directory name carries this test's pid so that parallel runs do not share a tree.
  const fs::path root = fs::temp_directory_path() / ("torvel-proc-" + std::to_string(getpid()));
  // Clears anything a crashed earlier run left under the same name.
  fs::remove_all(root);
  auto process = [&](const std::string& pid, const std::string& comm, const std::string& cmdline) {
    fs::create_directories(root / pid);
    std::ofstream(root / pid / "comm") << comm;
    std::ofstream(root / pid / "cmdline", std::ios::binary) << cmdline;
  };
  // The length is passed explicitly because the argument separators are NUL bytes, and a plain
  // literal would stop at the first one.
  process("10", "zoom\n", std::string("/opt/zoom/zoom\0--url\0", 22));
  process("11", "kworker/0:1\n", "");                                     // kernel thread
  // comm holds a cut-down name here, so Webex can only be found if the full program path in
  // cmdline is used.
  process("12", "CiscoCollabHos\n", std::string("/opt/Webex/bin/CiscoCollabHost\0", 31));  // comm cut short
  process("13", "sh\n", std::string("sh\0-c\0zoom\0", 11));
  // Five directories exist now; the count of three below means two of them are left out of the
  // listing.
  fs::create_directories(root / "self");
  std::ofstream(root / "self" / "cmdline") << "zoom";
  auto listed = list_process_names(root.string());
  // The tree is removed before any expectation runs, so a failing check leaves nothing behind.
  fs::remove_all(root);
  // The expected names come back in alphabetical order and are listed once each.
  EXPECT_EQ(meetings_among_processes(listed), (Names{"Webex", "Zoom"}));
  EXPECT_EQ(listed.size(), 3u);
  // A root that does not exist gives an empty list rather than an error.
  EXPECT_TRUE(list_process_names("/nonexistent/proc").empty());
}

// A real process named like Zoom's client, found in the real /proc through the command.
TEST(LinuxProcesses, DetectsARunningProcessThroughTheCommand) {
  // A copy of sleep under the name zoom makes both the process name and its command line look like
  // Zoom's client.
  const fs::path dir = fs::temp_directory_path() / ("torvel-zoom-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path program = dir / "zoom";
  fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
  const std::string path = program.string();
  // The 30-second argument ends the child on its own if the kill below never happens.
  const char* argv[] = {path.c_str(), "30", nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, path.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);

  // Runs every task at once on the calling thread, so `found` can be checked right after
  // dispatch_command.
  struct Inline : TaskRunner {
    void run_on_worker(std::function<void()> t) override { t(); }
    void run_blocking(std::function<void()> t) override { t(); }
  } runner;
  CommandTable table;
  register_meeting_commands(table, platform_meeting_detector());
  Json found;
  // exec may not have happened yet when posix_spawn returns
  for (int attempt = 0; attempt < 50; ++attempt) {
    // 50 attempts 20 ms apart give the child about one second to appear.
    dispatch_command(table, runner, {"detect_active_meetings", Json::object(), {"main"}},
                     [&](CommandResult r) { found = r.value; });
    if (found.is_array() && !found.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(child, SIGKILL);
  // Reaping the child before the checks means no process or zombie outlives the test.
  waitpid(child, nullptr, 0);
  fs::remove_all(dir);
  ASSERT_TRUE(found.is_array());
  EXPECT_NE(std::find(found.begin(), found.end(), "Zoom"), found.end()) << found.dump();
}

}  // namespace
}  // namespace torvel::meetings
