#pragma once
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "answer_engine.h"
#include "session_events.h"
#include "store.h"

namespace tv {

// Answers that the chat endpoint writes while the page reads them. Each is stored at once, marked
// "writing", and grows in the store as its words arrive; then it is "done", or "failed" with a notice
// (the part written stays). When the endpoint fails, the built-in engine's answer follows with a
// notice saying so. At most one answer per transcript line is being written at a time.
class AnswerJobs {
 public:
  AnswerJobs(Store &store, SessionEvents &events, const AnswerWriter &writer, int workers = 4);
  ~AnswerJobs();
  AnswerJobs(const AnswerJobs &) = delete;
  AnswerJobs &operator=(const AnswerJobs &) = delete;

  // Stores a new answer to `question`, marked as being written, and has it written. An answer still
  // being written for the same line is stopped first, keeping its words.
  AnswerRow start(const SessionRow &session, const std::string &question, std::optional<std::string> transcript_id,
                  AnswerContext context);
  // Stops the answers being written in a session (it was closed), keeping what they hold.
  void stop_session(const std::string &session_id, const std::string &notice);
  // Stops everything and the workers: the service is stopping.
  void shutdown(const std::string &notice);

  // What the user reads beside an answer that did not come from the endpoint as asked.
  static constexpr const char *kStoppedForNew = "Stopped: a new answer was asked for.";
  static constexpr const char *kSessionEnded = "Stopped: the session ended.";
  static constexpr const char *kServiceStopped = "The service stopped before this answer was finished.";

 private:
  struct Job {
    AnswerRow row;
    AnswerContext context;
    StopSignal stop;
    std::mutex mutex;        // guards text, stored_ms and final
    std::string text;        // the words written so far
    std::int64_t stored_ms = 0;
    bool final = false;      // its last state is stored: nothing more is written to it
  };

  void work();
  void write(const std::shared_ptr<Job> &job);
  // Ends a job from outside with `notice`, keeping its words.
  void halt(const std::shared_ptr<Job> &job, const std::string &notice);
  // Stores the job's last state unless it has one; false when another had already ended it.
  bool finish(Job &job, const std::string &text, const std::string &state, const std::optional<std::string> &notice,
              const std::string &source);
  void fall_back(const std::shared_ptr<Job> &job, const ChatFailure &failure);

  Store &store_;
  SessionEvents &events_;
  const AnswerWriter &writer_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::unordered_map<std::string, std::shared_ptr<Job>> writing_;  // by answer id, queued or running
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tv
