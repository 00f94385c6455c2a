// The Windows process lists and the detector, with a stand-in program named like Zoom's client running.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "dispatch.h"
#include "meetings/core/meeting_commands.h"
#include "meetings/core/meeting_programs.h"
#include "meetings/windows/windows_processes.h"

namespace torvel::meetings {
namespace {

namespace fs = std::filesystem;

// Runs the stand-in program as `<temp>\<name>` until destroyed.
class StandIn {
 public:
  explicit StandIn(const std::string& name) {
    // The process id in the directory name keeps concurrent test runs from copying over each
    // other's program.
    dir_ = fs::temp_directory_path() / ("torvel-meetings-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir_);
    const fs::path program = dir_ / name;
    fs::copy_file(STANDIN_PROGRAM, program, fs::copy_options::overwrite_existing);
    std::wstring command = L"\"" + program.wstring() + L"\" 60";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // CreateProcessW may write into its command-line argument, so it gets the string's mutable
    // buffer. When it fails, started_ stays false and the destructor closes no handles.
    started_ = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                              nullptr, &startup, &process_);
  }
  ~StandIn() {
    if (started_) {
      TerminateProcess(process_.hProcess, 0);
      // Waiting for the process to end releases its executable, which Windows will not delete
      // while it runs.
      WaitForSingleObject(process_.hProcess, 5000);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  bool started() const { return started_; }

 private:
  fs::path dir_;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

TEST(WindowsProcesses, ToolhelpListsARunningStandIn) {
  StandIn zoom("Zoom.exe");
  ASSERT_TRUE(zoom.started());
  auto names = toolhelp_image_names();
  ASSERT_TRUE(names.has_value());
  EXPECT_NE(std::find(names->begin(), names->end(), "Zoom.exe"), names->end());
  // Only Zoom is expected here, so no other meeting program may be running while the test runs.
  EXPECT_EQ(meetings_among_image_names(*names), std::vector<std::string>{"Zoom"});
}

// tasklist runs from the system folder with its output read through a pipe. Wine's tasklist prints
// nothing; on Windows its CSV names the stand-in.
TEST(WindowsProcesses, TasklistRunsAndNamesTheStandInWhereItListsProcesses) {
  StandIn teams("ms-teams.exe");
  ASSERT_TRUE(teams.started());
  auto output = tasklist_output();
  ASSERT_TRUE(output.has_value()) << "tasklist could not be run";
  // Output with no process rows skips the test instead of failing it.
  if (!tasklist_lists_processes(*output)) GTEST_SKIP() << "this system's tasklist lists no processes (Wine)";
  // The CSV puts each field in quotes, so searching with the quotes matches the whole image name
  // and not a longer one.
  EXPECT_NE(output->find("\"ms-teams.exe\""), std::string::npos) << *output;
  EXPECT_EQ(meetings_in_tasklist_output(*output), std::vector<std::string>{"Microsoft Teams"});
}

TEST(WindowsProcesses, DetectorFindsTheStandInThroughTheCommand) {
  StandIn webex("CiscoCollabHost.exe");
  ASSERT_TRUE(webex.started());
  struct Inline : TaskRunner {
    void run_on_worker(std::function<void()> t) override { t(); }
    void run_blocking(std::function<void()> t) override { t(); }
  } runner;
  CommandTable table;
  register_meeting_commands(table, platform_meeting_detector());
  Json found;
  dispatch_command(table, runner, {"detect_active_meetings", Json::object(), {"main"}},
                   [&](CommandResult r) { found = r.value; });
  // The detector chooses tasklist or Toolhelp32 on its own, and either one should name only Webex.
  EXPECT_EQ(found, Json::array({"Webex"}));
}

}  // namespace
}  // namespace torvel::meetings
