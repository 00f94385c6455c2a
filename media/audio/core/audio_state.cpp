/*
 * Implements a one-shot stop signal: a StopHandle and a StopReceiver share one StopSignal, whose
 * flag is set under its mutex. It also implements the registry that maps each source to its
 * capture's handle.
 */
#include "audio_state.h"

namespace torvel {

StopHandle& StopHandle::operator=(StopHandle&& other) noexcept {
  if (this != &other) {
    // The signal held so far is raised before the other one is taken, so the capture it belonged
    // to still learns that it must stop.
    raise();
    signal_ = std::move(other.signal_);
  }
  return *this;
}

void StopHandle::raise() {
  if (!signal_) return;
  {
    std::lock_guard lock(signal_->mutex);
    signal_->raised = true;
  }
  // The flag was set under the lock, so a waiter cannot miss it. Dropping the reference makes a
  // second raise, or the destructor's raise, do nothing.
  signal_->raised_cv.notify_all();
  signal_.reset();
}

void StopReceiver::wait() const {
  std::unique_lock lock(signal_->mutex);
  // The predicate also covers a raise that came before the wait began, and spurious wakeups.
  signal_->raised_cv.wait(lock, [this] { return signal_->raised; });
}

bool StopReceiver::wait_for(std::chrono::milliseconds limit) const {
  std::unique_lock lock(signal_->mutex);
  return signal_->raised_cv.wait_for(lock, limit, [this] { return signal_->raised; });
}

bool StopReceiver::raised() const {
  std::lock_guard lock(signal_->mutex);
  return signal_->raised;
}

std::pair<StopHandle, StopReceiver> make_stop_signal() {
  auto signal = std::make_shared<detail::StopSignal>();
  return {StopHandle(signal), StopReceiver(signal)};
}

void AudioState::insert(const std::string& source, StopHandle handle) {
  std::lock_guard lock(mutex_);
  // Move assignment raises the replaced handle: a concurrent start for the same source loses its capture.
  captures_[source] = std::move(handle);
}

std::size_t AudioState::stop(const std::optional<std::string>& source) {
  std::lock_guard lock(mutex_);
  if (source) {
    auto it = captures_.find(*source);
    if (it == captures_.end()) return 0;
    it->second.raise();
    captures_.erase(it);
    return 1;
  }
  // The count is taken before clearing; an empty registry returns 0.
  const std::size_t n = captures_.size();
  for (auto& [_, handle] : captures_) handle.raise();
  captures_.clear();
  return n;
}

std::vector<std::string> AudioState::sources() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [name, _] : captures_) out.push_back(name);
  return out;
}

}  // namespace torvel
