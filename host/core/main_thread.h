#pragma once
// Getting work onto the main loop from any thread. post_to_main and on_main_thread belong to the
// platform's shell (gtk/main_thread.cpp on the GLib main loop, win32/main_thread.cpp on the Win32 message
// loop); waiting for a task and the end of the loop are the same everywhere (core/main_thread.cpp).

#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace torvel {

// Queues `task` on the main loop. Tasks queued by one thread run in the order that thread queued them.
void post_to_main(std::function<void()> task);

// What a worker gets instead of an answer once the main loop has ended: closing the last window must not
// leave the process waiting for work that can no longer run.
class MainLoopEnded : public std::runtime_error {
 public:
  MainLoopEnded() : std::runtime_error("the program is closing") {}
};

// Runs `task` on the main loop and waits for it; rethrows what it threw. Throws MainLoopEnded when the
// main loop has ended, or ends before the task could run. Never call it on the main thread.
void run_on_main_and_wait(std::function<void()> task);

// Called once the main loop has returned: every waiting run_on_main_and_wait fails now, later ones at once.
void close_main_loop();

// Runs `task` on the main loop and waits for its value (see run_on_main_and_wait).
template <typename F>
auto call_on_main(F task) -> decltype(task()) {
  using T = decltype(task());
  if constexpr (std::is_void_v<T>) {
    run_on_main_and_wait(std::move(task));
  } else {
    std::optional<T> value;
    run_on_main_and_wait([&value, &task] { value.emplace(task()); });
    return std::move(*value);
  }
}

bool on_main_thread();

}  // namespace torvel
