#pragma once
// Getting work onto the GTK main loop from any thread.

#include <functional>
#include <future>

namespace torvel {

// Queues `task` on the main loop. Tasks queued by one thread run in the order that thread queued them.
void post_to_main(std::function<void()> task);

// Runs `task` on the main loop and waits for its value. Never call it on the main thread.
template <typename F>
auto call_on_main(F task) -> decltype(task()) {
  using T = decltype(task());
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  post_to_main([promise, task = std::move(task)]() mutable {
    if constexpr (std::is_void_v<T>) {
      task();
      promise->set_value();
    } else {
      promise->set_value(task());
    }
  });
  return future.get();
}

bool on_main_thread();

}  // namespace torvel
