// Detached threads on Windows, started through the C runtime instead of std::thread.
//
// std::thread sits on winpthreads here (mingw-w64 10). pthread_detach of a thread that has already ended
// returns its record to the pool at once, while the ended thread's exit handler still holds the record.
// When the next thread gets that record, the old exit handler marks it ended too, so detaching the new
// thread returns and clears its record while it starts: it calls its function with a null argument and
// crashes. std::thread(...).detach() of a short-lived thread (a capture start that fails at once) is that
// pattern. A thread started here has no such record: winpthreads gives it one of its own only when the
// thread asks, and frees it on the thread's own way out.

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
