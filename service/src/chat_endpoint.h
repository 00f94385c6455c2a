#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "config.h"

namespace tv {

struct ChatFailure {
  std::string reason;  // safe to log: never holds the key
  bool timed_out = false;  // the endpoint had not finished when the configured wait was over
  bool stopped = false;    // the caller asked it to stop
};

// One chat completion from an OpenAI-compatible endpoint: the assistant message's text, or a failure.
std::variant<std::string, ChatFailure> chat_complete(const ChatEndpointConfig &endpoint, const std::string &system,
                                                     const std::string &user);

// A request to stop work in progress, from another thread.
class StopSignal {
 public:
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }
  bool stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  // Waits until stopped or until `deadline`; true when stopped.
  bool wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [this] { return stopped_; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
};

// The server-sent events of a streamed chat completion, read as they arrive: each `data:` event is a
// chunk whose choices[0].delta.content carries the next words; `[DONE]` (or a finish_reason) ends it.
class ChatStreamReader {
 public:
  // Takes the next bytes; gives the words of the events they completed.
  std::string feed(std::string_view bytes);
  // The bytes left over once the connection has ended (a last event without its blank line).
  std::string finish();
  bool done() const { return done_; }
  // Why the stream cannot be read on (an error event, an unreadable chunk, a line without end); empty if none.
  const std::string &failure() const { return failure_; }

 private:
  void line(std::string_view text, std::string &words);
  void dispatch(std::string &words);

  std::string pending_;  // an unfinished line
  std::string data_;     // the data lines of the event being read
  bool has_data_ = false;
  bool done_ = false;
  std::string failure_;
};

// A chat completion asked with stream: true. `on_text` receives the whole text written so far each time
// new words arrive. The wait for the whole answer is bounded by the endpoint's timeout; `stop` ends it
// early. An endpoint that answers with one JSON completion instead of a stream is read as such.
std::variant<std::string, ChatFailure> chat_stream(const ChatEndpointConfig &endpoint, const std::string &system,
                                                   const std::string &user,
                                                   const std::function<void(const std::string &)> &on_text,
                                                   StopSignal &stop);

}  // namespace tv
