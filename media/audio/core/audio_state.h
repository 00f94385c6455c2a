#pragma once
// The registry of running captures and the one-shot stop signal between it and each audio thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvel {

namespace detail {
struct StopSignal {
  std::mutex mutex;
  std::condition_variable raised_cv;
  bool raised = false;
};
}  // namespace detail

// The sending side of a stop signal. Raising it and destroying it are the same request.
class StopHandle {
 public:
  StopHandle() = default;
  explicit StopHandle(std::shared_ptr<detail::StopSignal> signal) : signal_(std::move(signal)) {}
  StopHandle(StopHandle&&) noexcept = default;
  StopHandle& operator=(StopHandle&& other) noexcept;
  StopHandle(const StopHandle&) = delete;
  StopHandle& operator=(const StopHandle&) = delete;
  ~StopHandle() { raise(); }

  void raise();

 private:
  std::shared_ptr<detail::StopSignal> signal_;
};

// The receiving side, kept by the audio thread.
class StopReceiver {
 public:
  explicit StopReceiver(std::shared_ptr<detail::StopSignal> signal) : signal_(std::move(signal)) {}
  void wait() const;
  // Waits at most `limit`; whether the stop was requested.
  bool wait_for(std::chrono::milliseconds limit) const;
  bool raised() const;

 private:
  std::shared_ptr<detail::StopSignal> signal_;
};

std::pair<StopHandle, StopReceiver> make_stop_signal();

// Source name -> stop handle of the capture running under it. Only started captures are registered;
// replacing or removing an entry ends the capture it belonged to.
class AudioState {
 public:
  // Registers a started capture; a capture already registered under `source` is ended.
  void insert(const std::string& source, StopHandle handle);
  // Ends the capture of `source`, or every capture when none is given. The number ended.
  std::size_t stop(const std::optional<std::string>& source);
  std::vector<std::string> sources() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, StopHandle> captures_;
};

}  // namespace torvel
