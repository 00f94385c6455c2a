/*
 * Runs jobs on a fixed set of worker threads that take them from a deque guarded by one mutex.
 * submit turns a job away while the queue is stopping or full. The destructor sets stopping, wakes
 * every worker and joins them all. A worker calls on_idle only after it has run at least one job
 * and then waited the idle time without a new one.
 */
#include "hearing/heavy_queue.h"

namespace tv {

HeavyQueue::HeavyQueue(std::size_t workers, std::size_t max_waiting, std::function<void()> on_idle,
                       std::chrono::milliseconds idle)
    : max_waiting_(max_waiting), on_idle_(std::move(on_idle)), idle_(idle) {
  // With no workers, accepted jobs would never run and run() would wait forever.
  if (workers == 0) workers = 1;
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { loop(); });
}

HeavyQueue::~HeavyQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto &t : threads_) t.join();
}

bool HeavyQueue::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    // The bound counts only jobs waiting, not ones being run; a bound of 0 turns every job away.
    if (stopping_ || jobs_.size() >= max_waiting_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void HeavyQueue::loop() {
  bool worked = false;  // since the last time this worker let go of what it keeps
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      auto ready = [this] { return stopping_ || !jobs_.empty(); };
      if (worked && on_idle_) {
        // wait_for with a predicate returns false only when the time ran out with no job and no
        // stop.
        if (!wake_.wait_for(lock, idle_, ready)) {
          lock.unlock();
          on_idle_();
          worked = false;
          continue;
        }
      } else {
        wake_.wait(lock, ready);
      }
      // Jobs already accepted still run, so no caller waits forever on its future.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // The job runs outside the lock, so other workers can take jobs and submit can add them
    // meanwhile.
    job();
    worked = true;
  }
}

}  // namespace tv
