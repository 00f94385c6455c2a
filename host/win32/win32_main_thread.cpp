/*
 * Runs posted tasks on the main thread. post_to_main boxes each task on the heap and posts its
 * pointer to a message-only window; that window's procedure takes ownership back and runs the task
 * when run_loop dispatches the message. The window and the main thread's id are atomics that
 * Win32MainThread sets when made and clears when destroyed.
 */
#include "win32_main_thread.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <stdexcept>

#include "core/main_thread.h"

namespace torvel {

namespace {

constexpr UINT kRunTask = WM_APP + 1;
constexpr wchar_t kClassName[] = L"TorvelMainThreadTasks";

std::atomic<HWND> dispatcher{nullptr};
std::atomic<DWORD> main_thread_id{0};

LRESULT CALLBACK dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTask) {
    // Takes back the ownership that post_to_main released, and frees the task once it has run.
    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
    (*task)();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// A queued task message still owns its task: it is freed when the window goes without running it.
void drop_queued_tasks(HWND window) {
  MSG message;
  while (PeekMessageW(&message, window, kRunTask, kRunTask, PM_REMOVE)) {
    delete reinterpret_cast<std::function<void()>*>(message.lParam);
  }
}

}  // namespace

Win32MainThread::Win32MainThread() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &dispatch;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kClassName;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw std::runtime_error("cannot register the main thread's task window");
  }
  HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) throw std::runtime_error("cannot make the main thread's task window");
  main_thread_id = GetCurrentThreadId();
  dispatcher = window;
}

Win32MainThread::~Win32MainThread() {
  // Cleared before draining, so posts that come afterwards find no window and free their own task.
  HWND window = dispatcher.exchange(nullptr);
  drop_queued_tasks(window);
  DestroyWindow(window);
  main_thread_id = 0;
}

int Win32MainThread::run_loop() {
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // GetMessageW gives 0 for WM_QUIT, whose wParam carries the exit code, and -1 on error.
  return got == 0 ? static_cast<int>(message.wParam) : -1;
}

void post_to_main(std::function<void()> task) {
  auto owned = std::make_unique<std::function<void()>>(std::move(task));
  HWND window = dispatcher.load();
  // Ownership passes to the message only when the post succeeds; otherwise the task is freed here.
  if (window != nullptr && PostMessageW(window, kRunTask, 0, reinterpret_cast<LPARAM>(owned.get()))) owned.release();
}

// Returns false while no Win32MainThread exists, since the id is then 0.
bool on_main_thread() { return main_thread_id.load() != 0 && GetCurrentThreadId() == main_thread_id.load(); }

}  // namespace torvel
