// torvel-setup.exe installed silently as a user would script it, under Wine: the program's files in the
// chosen folder, the Start-menu entry, the entry in Windows' list of installed apps, the installed
// program running, and the uninstaller taking all of it away again.

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" TORVEL_IDENTIFIER_W;

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Runs a program with its command line, waits for it (at most `limit` ms) and gives its exit code, with
// whatever it printed when `out` is given.
DWORD run(const std::wstring& program, std::wstring command_line, std::string* out = nullptr, DWORD limit = 120000) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (out != nullptr) {
    CreatePipe(&read_end, &write_end, &inherit, 0);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, out != nullptr, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "could not start the program (error " << GetLastError() << ")";
    return static_cast<DWORD>(-1);
  }
  if (out != nullptr) {
    CloseHandle(write_end);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) out->append(buffer, got);
    CloseHandle(read_end);
  }
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, limit) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    TerminateProcess(process.hProcess, 1);
    ADD_FAILURE() << "the program did not end";
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return code;
}

std::wstring known_folder(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  std::wstring out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = path;
  CoTaskMemFree(path);
  return out;
}

std::wstring registry_text(const wchar_t* name) {
  wchar_t value[1024];
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return L"(missing)";
  }
  return value;
}

// Waits up to 30 s for `done` (the uninstaller finishes in a copy of itself, after its first process ended).
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 300; ++i) {
    if (done()) return true;
    Sleep(100);
  }
  return done();
}

TEST(Installer, InstallsSilentlyAndUninstallsWithoutTrace) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"torvel install " + std::to_wstring(GetCurrentProcessId());
  const std::wstring setup = L"" TORVEL_TEST_DRIVE TORVEL_SETUP_PATH;
  const std::wstring shortcut = known_folder(FOLDERID_Programs) + L"\\Torvel Vuredizar AI.lnk";
  ASSERT_FALSE(exists(shortcut)) << "an earlier install was left behind";

  ASSERT_EQ(run(setup, L"torvel-setup.exe /S /D=" + folder), 0u);
  EXPECT_TRUE(exists(folder + L"\\torvel.exe"));
  EXPECT_TRUE(exists(folder + L"\\uninstall.exe"));
  EXPECT_TRUE(exists(shortcut));
  EXPECT_EQ(registry_text(L"DisplayName"), L"Torvel Vuredizar AI");
  EXPECT_EQ(registry_text(L"DisplayVersion"), L"" TORVEL_EXPECTED_VERSION);
  EXPECT_EQ(registry_text(L"InstallLocation"), folder);
  EXPECT_EQ(registry_text(L"QuietUninstallString"), L"\"" + folder + L"\\uninstall.exe\" /S");

  // The installed program is the build's.
  std::string version;
  EXPECT_EQ(run(folder + L"\\torvel.exe", L"torvel.exe --version", &version), 0u);
  EXPECT_EQ(version, "torvel " TORVEL_EXPECTED_VERSION "\n");

  ASSERT_EQ(run(folder + L"\\uninstall.exe", L"uninstall.exe /S"), 0u);
  EXPECT_TRUE(eventually([&] { return !exists(folder); })) << "the program's folder stayed";
  EXPECT_FALSE(exists(shortcut));
  EXPECT_EQ(registry_text(L"DisplayName"), L"(missing)");
}

}  // namespace
