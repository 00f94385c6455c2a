#pragma once
// What commands may ask of the desktop shell. The GTK shell implements these; tests give their own.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace torvel {

// Sends an event to every window whose page subscribed to its name. Callable from any thread; events
// sent by one thread arrive in the order it sent them. Failures are not reported.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

// Whether the program's windows are kept out of screen capture. On at start; written only by
// "set_hidden", read whenever a window is created. One byte, no lock.
class HiddenFlag {
 public:
  bool get() const { return value_.load(std::memory_order_relaxed); }
  void set(bool hidden) { value_.store(hidden, std::memory_order_relaxed); }

 private:
  std::atomic<bool> value_{true};
};

// Keeping a window out of screen capture. A platform that has the facility implements it; the others
// say they cannot, and windows stay capturable.
class CaptureExclusion {
 public:
  virtual ~CaptureExclusion() = default;
  virtual bool supported() const = 0;
  // Best effort: a refusal by the system is not an error.
  virtual void apply(void* native_window, bool excluded) = 0;
};

// The program's windows, found by label ("main", "panel"). Main-thread operations.
class WindowRegistry {
 public:
  virtual ~WindowRegistry() = default;
  virtual std::vector<std::string> labels() const = 0;
  // Asks the window to change its capture exclusion. The error text when the request cannot be made.
  virtual std::optional<std::string> request_capture_exclusion(std::string_view label, bool excluded) = 0;
};

}  // namespace torvel
