// Detached threads on Windows, started through the C runtime instead of std::thread.
//
// std::thread sits on winpthreads here, which recycles a thread's record when it is detached after it has
// already finished, while the ending thread still points at that record: the next thread made may then
// be handed a record whose argument the old thread has cleared, and it crashes on its first instruction.
// A short-lived thread (a capture start that fails at once) detached by std::thread(...).detach() hits
// exactly that. A thread started here has no such record to recycle: winpthreads gives it one of its
// own only if it asks, and frees it on the thread's own way out.

#include <errno.h>
#include <process.h>
#include <windows.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <system_error>

#include "detached_thread.h"

namespace torvel::detail {

namespace {

unsigned __stdcall run_detached(void* raw) {
  std::unique_ptr<DetachedTask> task(static_cast<DetachedTask*>(raw));
  try {
    task->run();
  } catch (...) {
    std::terminate();  // as for an exception that leaves a std::thread's function
  }
  task.reset();  // what the task holds goes on this thread, as it would with std::thread
  return 0;
}

}  // namespace

void start_detached_thread(std::unique_ptr<DetachedTask> task) {
  const std::uintptr_t handle = _beginthreadex(nullptr, 0, &run_detached, task.get(), 0, nullptr);
  if (handle == 0) throw std::system_error(errno, std::generic_category(), "cannot start a thread");
  task.release();  // the thread owns it now
  CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace torvel::detail
