/*
 * Lists running Windows processes in two ways. The first runs the system folder's tasklist.exe
 * with CSV output, reading its stdout and stderr through a pipe on a helper thread while the
 * caller waits with a time limit. The second reads image names from a Toolhelp32 snapshot and
 * converts them from UTF-16 to UTF-8. A small non-copyable Handle wrapper closes every handle on
 * each return path, so the early exits need no cleanup of their own.
 */
#include "windows_processes.h"

#include <windows.h>
#include <tlhelp32.h>

#include <thread>

namespace torvel::meetings {

namespace {

struct Handle {
  // Either nullptr or INVALID_HANDLE_VALUE means nothing is owned; some calls report failure with
  // one and some with the other.
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

std::string to_utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // With a length of -1 the reported size counts the terminating NUL, so 1 means an empty string
  // and 0 means the conversion failed. Both give "".
  if (size <= 1) return {};
  // For L"Zoom.exe" the size is 9, so the string holds 8 bytes and the terminator lands in the
  // slot std::string keeps past its end.
  std::string out(static_cast<size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

std::optional<std::string> tasklist_output(std::chrono::milliseconds limit) {
  // The system folder's tasklist.exe by its full path: a program of that name in the current folder or
  // elsewhere on PATH is never run in its place.
  wchar_t system_dir[MAX_PATH];
  UINT length = GetSystemDirectoryW(system_dir, MAX_PATH);
  // A length of MAX_PATH or more means the buffer was too small and the path was not written.
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  std::wstring program = std::wstring(system_dir, length) + L"\\tasklist.exe";
  if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  // /FO CSV gives quoted, comma-separated fields, and /NH leaves out the header row.
  std::wstring command = L"\"" + program + L"\" /FO CSV /NH";

  // The handles must be inheritable so that CreateProcessW, called with inheritance on, hands them
  // to tasklist.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return std::nullopt;
  Handle reader(read_end), writer(write_end);
  // Only the write end goes to tasklist.
  SetHandleInformation(reader.h, HANDLE_FLAG_INHERIT, 0);
  // NUL as stdin gives tasklist nothing to wait for on input.
  Handle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                0, nullptr));

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input.h;
  startup.hStdOutput = writer.h;
  startup.hStdError = writer.h;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process)) {
    return std::nullopt;
  }
  Handle process_handle(process.hProcess), thread_handle(process.hThread);
  // This process's own copy of the write end would also keep the pipe open, and ReadFile would
  // then block forever.
  writer.reset();  // the pipe ends when tasklist's copy of the write end closes

  std::string output;
  // Reading runs alongside the wait: if tasklist filled the pipe's buffer with nobody reading, it
  // could not exit, and the wait would run out its whole limit.
  std::thread reading([&] {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(reader.h, buffer, sizeof(buffer), &got, nullptr) && got > 0) output.append(buffer, got);
  });
  const bool ended = WaitForSingleObject(process_handle.h, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
  if (!ended) {
    TerminateProcess(process_handle.h, 1);
    // After termination the wait is unbounded, so that tasklist's write end is closed and the
    // reader can see the end before the join.
    WaitForSingleObject(process_handle.h, INFINITE);
  }
  reading.join();
  DWORD exit_code = 1;
  // A timeout or a non-zero exit code throws the output away, even if part of it was read.
  if (!ended || !GetExitCodeProcess(process_handle.h, &exit_code) || exit_code != 0) return std::nullopt;
  return output;
}

std::optional<std::vector<std::string>> toolhelp_image_names() {
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snapshot.h == INVALID_HANDLE_VALUE) return std::nullopt;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless dwSize is set to the structure's size first.
  entry.dwSize = sizeof(entry);
  std::vector<std::string> names;
  for (BOOL more = Process32FirstW(snapshot.h, &entry); more; more = Process32NextW(snapshot.h, &entry)) {
    names.push_back(to_utf8(entry.szExeFile));
  }
  return names;
}

}  // namespace torvel::meetings
