#pragma once
// A small thread pool: the command workers, and the pool for blocking work (device enumeration, screen
// capture, process listing, starting capture streams). Threads are started on demand up to `max_threads`
// and leave after a while without work.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace torvel {

class TaskPool {
 public:
  explicit TaskPool(std::string name, unsigned max_threads,
                    std::chrono::milliseconds idle_exit = std::chrono::seconds(10));
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task);

  // Waits at most `limit` until no task is queued or running; whether that happened.
  bool wait_idle(std::chrono::milliseconds limit);

 private:
  void run();

  std::string name_;
  unsigned max_threads_;
  std::chrono::milliseconds idle_exit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<std::function<void()>> queue_;
  unsigned threads_ = 0;
  unsigned idle_ = 0;
  unsigned running_ = 0;
  bool stopping_ = false;
};

}  // namespace torvel
