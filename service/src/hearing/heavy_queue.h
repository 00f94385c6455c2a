#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace tv {

// The small bounded queue that runs speech recognition and OCR, beside the HTTP pool. The engines are
// CPU-bound and each worker keeps its own decoder and OCR engine (neither is thread-safe), so a few
// workers do the work while requests beyond the bound are turned away at once instead of piling up.
class HeavyQueue {
 public:
  // `on_idle` runs on a worker that has had no job for `idle` after doing some: it lets go of what the
  // worker keeps for its next job (its decoder, its OCR engine), so a burst of work does not hold the
  // service's memory for the rest of its life.
  HeavyQueue(std::size_t workers, std::size_t max_waiting, std::function<void()> on_idle = {},
             std::chrono::milliseconds idle = std::chrono::seconds(45));
  ~HeavyQueue();
  HeavyQueue(const HeavyQueue &) = delete;
  HeavyQueue &operator=(const HeavyQueue &) = delete;

  // Runs `work` on a worker and waits for its result. Gives nothing, without running it, when
  // `max_waiting` jobs are already waiting. Exceptions thrown by `work` reach the caller.
  template <class F>
  std::optional<std::invoke_result_t<F>> run(F &&work) {
    using R = std::invoke_result_t<F>;
    std::packaged_task<R()> task(std::forward<F>(work));
    auto result = task.get_future();
    auto shared = std::make_shared<std::packaged_task<R()>>(std::move(task));
    if (!submit([shared] { (*shared)(); })) return std::nullopt;
    return result.get();
  }

  std::size_t workers() const { return threads_.size(); }
  std::size_t waiting() {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }

 private:
  bool submit(std::function<void()> job);
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::size_t max_waiting_;
  std::function<void()> on_idle_;
  std::chrono::milliseconds idle_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tv
