#pragma once
// The Win32 message loop's side of core/main_thread.h: tasks for the main thread travel as messages to a
// message-only window of the main thread, so they run in the order each thread posted them, between the
// windows' own messages.

namespace torvel {

// Made on the main thread before any task is posted, and kept for as long as its message loop runs.
// Tasks posted while none exists, or still queued when it goes, are dropped.
class Win32MainThread {
 public:
  Win32MainThread();
  ~Win32MainThread();
  Win32MainThread(const Win32MainThread&) = delete;
  Win32MainThread& operator=(const Win32MainThread&) = delete;

  // Runs the thread's message loop until PostQuitMessage; the exit code it carried.
  int run_loop();
};

}  // namespace torvel
