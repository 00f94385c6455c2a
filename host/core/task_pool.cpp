/*
 * Runs posted tasks on detached threads, which post starts up to max_threads_ and which end after
 * idle_exit_ without work. The queue and all counters share one mutex. wake_ rouses idle threads;
 * drained_ reports an empty pool and the last thread leaving.
 */
#include "task_pool.h"

#include "detached_thread.h"

namespace torvel {

TaskPool::TaskPool(std::string name, unsigned max_threads, std::chrono::milliseconds idle_exit)
    : name_(std::move(name)), max_threads_(max_threads == 0 ? 1 : max_threads), idle_exit_(idle_exit) {}

TaskPool::~TaskPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  drained_.wait(lock, [this] { return threads_ == 0; });
}

void TaskPool::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  // After the push, size - 1 counts the tasks already waiting. An idle thread is woken only if one
  // is left over for this task.
  if (idle_ > queue_.size() - 1) {
    wake_.notify_one();
    return;
  }
  if (threads_ < max_threads_) {
    ++threads_;
    start_detached_thread([this] { run(); });
  }
}

bool TaskPool::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return drained_.wait_for(lock, limit, [this] { return running_ == 0 && queue_.empty(); });
}

void TaskPool::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      // Stopping breaks only once the queue is empty, so the destructor waits for queued tasks to
      // run.
      if (stopping_) break;
      ++idle_;
      bool woke = wake_.wait_for(lock, idle_exit_, [this] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woke) break;
      continue;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    task();
    lock.lock();
    --running_;
    if (running_ == 0 && queue_.empty()) drained_.notify_all();
  }
  --threads_;
  if (threads_ == 0) drained_.notify_all();
}

}  // namespace torvel
