// torvel.exe as a user starts it, under Wine: its answers to --version and --help, the page it carries,
// and a start that gets as far as Wine lets it (the main window asks for WebView2, which Wine does not
// have) and says why it stops.

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "core/app_context.h"
#include "core/page_messages.h"

namespace {

struct Outcome {
  DWORD exit_code = 0;
  std::string out, err;
};

std::string drain(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

// Runs torvel.exe with `arguments` and waits at most 60 s for it to end.
Outcome run_torvel(const std::wstring& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  CreatePipe(&out_read, &out_write, &inherit, 0);
  CreatePipe(&err_read, &err_write, &inherit, 0);
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::wstring command = L"torvel.exe " + arguments;
  const std::wstring program = L"" TORVEL_TEST_DRIVE TORVEL_EXE_PATH;
  PROCESS_INFORMATION process{};
  Outcome run;
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "torvel.exe could not be started (error " << GetLastError() << ")";
    return run;
  }
  CloseHandle(out_write);
  CloseHandle(err_write);
  // Both pipes are read to their end (the program's end closes them); stdout first is safe for the little
  // these runs write.
  run.out = drain(out_read);
  run.err = drain(err_read);
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    ADD_FAILURE() << "torvel.exe did not end";
  }
  GetExitCodeProcess(process.hProcess, &run.exit_code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(out_read);
  CloseHandle(err_read);
  return run;
}

TEST(Program, AnswersVersionAndHelpAndRefusesWhatItDoesNotKnow) {
  Outcome version = run_torvel(L"--version");
  EXPECT_EQ(version.exit_code, 0u);
  EXPECT_EQ(version.out, "torvel " TORVEL_EXPECTED_VERSION "\n");

  Outcome help = run_torvel(L"--help");
  EXPECT_EQ(help.exit_code, 0u);
  EXPECT_EQ(help.out.rfind("usage: torvel [--version] [--help]\n", 0), 0u) << help.out;

  Outcome unknown = run_torvel(L"--automation");
  EXPECT_EQ(unknown.exit_code, 2u);
  EXPECT_EQ(unknown.err.rfind("torvel: unknown argument --automation\nusage:", 0), 0u) << unknown.err;
}

// The resources are linked into the program itself: its icon, its manifest and its version record.
TEST(Program, CarriesItsIconManifestAndVersionRecord) {
  const std::wstring program = L"" TORVEL_TEST_DRIVE TORVEL_EXE_PATH;
  HMODULE image = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr) << GetLastError();
  EXPECT_NE(FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr) << "icon group";  // RT_GROUP_ICON
  EXPECT_NE(FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)), nullptr) << "manifest";    // RT_MANIFEST
  FreeLibrary(image);
  DWORD ignored = 0;
  EXPECT_GT(GetFileVersionInfoSizeW(program.c_str(), &ignored), 0u) << "version record";
}

// The page Windows' program carries is the page build, packed by the same tool as on Linux.
TEST(Program, CarriesThePageBuild) {
  const torvel::AppContext app = torvel::build_app_context();
  EXPECT_EQ(app.own_origin, "torvel://localhost");
  EXPECT_EQ(app.version.text, TORVEL_EXPECTED_VERSION);
  auto index = torvel::serve_stored(app, "/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->content_type, "text/html");
  std::string start = index->body.substr(0, 15);
  for (char& c : start) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(start, "<!doctype html>");
  ASSERT_TRUE(index->policy);
  EXPECT_NE(index->policy->find("connect-src 'self'"), std::string::npos);
  size_t files = app.document.files().size();
  EXPECT_GT(files, 5u);
  // Every file of the page unpacks.
  for (const auto& file : app.document.files()) EXPECT_TRUE(torvel::decompress(file)) << file.path;
}

constexpr wchar_t kRuntimeKey[] = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

TEST(Program, StartsUpToTheWebViewAndSaysWhyItCannotGoOn) {
  Outcome bare = run_torvel(L"");
  EXPECT_EQ(bare.exit_code, 101u);
  EXPECT_EQ(bare.err,
            "Failed to setup app: error encountered during setup hook: The Microsoft Edge WebView2 Runtime is not "
            "installed. Install it and start the program again.\n");

  // With a runtime recorded, the next thing it needs is the loader beside it.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRuntimeKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const wchar_t version[] = L"120.0.2210.91";
  RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version);
  RegCloseKey(key);
  Outcome no_loader = run_torvel(L"");
  RegDeleteKeyW(HKEY_CURRENT_USER, kRuntimeKey);
  EXPECT_EQ(no_loader.exit_code, 101u);
  EXPECT_NE(no_loader.err.find("WebView2Loader.dll is missing beside torvel.exe"), std::string::npos) << no_loader.err;
}

}  // namespace
