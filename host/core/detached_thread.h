#pragma once
// Threads that nobody joins: each ends by itself and takes its task, and what the task holds, with it.
// The audio captures and the task pools start theirs here, because the platform decides how: on Windows
// the threading library under std::thread mishandles a detached thread that ends quickly.

#include <memory>
#include <utility>

namespace torvel {

namespace detail {
struct DetachedTask {
  virtual ~DetachedTask() = default;
  virtual void run() = 0;
};
// Runs the task on a new thread and destroys it there. Throws std::system_error when no thread can be made.
void start_detached_thread(std::unique_ptr<DetachedTask> task);
}  // namespace detail

// Runs `task` (which may hold move-only state) on a thread of its own. As with std::thread, an exception
// that leaves the task ends the program.
template <class Task>
void start_detached_thread(Task task) {
  struct Holder final : detail::DetachedTask {
    explicit Holder(Task t) : task(std::move(t)) {}
    void run() override { task(); }
    Task task;
  };
  detail::start_detached_thread(std::make_unique<Holder>(std::move(task)));
}

}  // namespace torvel
