/*
 * Writes answers in the background on a fixed pool of worker threads. start stores a "writing"
 * row, queues the job and returns at once. A worker then streams the endpoint's text into that
 * row, and on failure the built-in engine takes over. writing_ holds every job that is queued or
 * being written; mutex_ guards it and the queue, and start, stop_session and shutdown all use it
 * to find jobs to halt. Each job has its own mutex and final flag, so finish stores the end of a
 * job at most once: a stream, a fall-back and a halt racing on one job cannot overwrite each
 * other's result.
 */
#include "answer_jobs.h"

#include "crypto.h"
#include "log.h"
#include "text_util.h"

namespace tv {

namespace {
// Answers waiting for a writer beyond this many are written by the built-in engine at once.
constexpr std::size_t kMaxQueued = 256;
// The store takes a growing answer at most this often; the last words are always stored.
constexpr std::int64_t kStoreEveryMs = 20;

// The steady clock is used so that changes to the wall clock cannot stall or speed up the store
// throttle.
std::int64_t steady_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

AnswerJobs::AnswerJobs(Store &store, SessionEvents &events, const AnswerWriter &writer, int workers)
    : store_(store), events_(events), writer_(writer) {
  // With zero workers nothing takes jobs from the queue, and every answer after the 256th queued
  // one is written by the built-in engine.
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

AnswerJobs::~AnswerJobs() { shutdown(kServiceStopped); }

AnswerRow AnswerJobs::start(const SessionRow &session, const std::string &question,
                            std::optional<std::string> transcript_id, AnswerContext context) {
  auto job = std::make_shared<Job>();
  job->row = AnswerRow{crypto::new_id(), session.id, std::move(transcript_id), question, "", "endpoint", now_ms()};
  job->row.state = "writing";
  job->context = std::move(context);

  std::vector<std::shared_ptr<Job>> earlier;
  bool refused = false;
  {
    std::lock_guard lock(mutex_);
    // Earlier jobs for the same transcript line are gathered under the lock but halted after it is
    // released, because halting locks the job and writes to the store.
    if (job->row.transcript_id)
      for (auto &[id, other] : writing_)
        if (other->row.transcript_id == job->row.transcript_id) earlier.push_back(other);
    refused = stopping_ || queue_.size() >= kMaxQueued;
  }
  // Never two answers being written for one line: the earlier one ends before this one is stored.
  for (auto &other : earlier) halt(other, kStoppedForNew);

  // A refused job is written synchronously and stored as done; it never enters writing_ or the
  // queue.
  if (refused) {
    job->row.state = "done";
    job->row.source = "builtin";
    job->row.answer = builtin_answer(question, job->context);
    job->row.notice = "The answer model is busy, so the built-in engine wrote this answer.";
    job->row.version = store_.insert_answer(job->row);
    events_.changed(session.id);
    return job->row;
  }
  // The row is inserted before the job is queued, so a worker never updates a row that does not
  // exist yet.
  job->row.version = store_.insert_answer(job->row);
  {
    std::lock_guard lock(mutex_);
    writing_[job->row.id] = job;
    queue_.push_back(job);
  }
  queued_.notify_one();
  events_.changed(session.id);
  return job->row;
}

void AnswerJobs::stop_session(const std::string &session_id, const std::string &notice) {
  std::vector<std::shared_ptr<Job>> jobs;
  {
    std::lock_guard lock(mutex_);
    // Jobs are copied out under the lock and halted outside it, for the same reason as in start.
    for (auto &[id, job] : writing_)
      if (job->row.session_id == session_id) jobs.push_back(job);
  }
  for (auto &job : jobs) halt(job, notice);
}

void AnswerJobs::shutdown(const std::string &notice) {
  std::vector<std::shared_ptr<Job>> jobs;
  {
    std::lock_guard lock(mutex_);
    // A second call, such as the destructor's after an explicit shutdown, returns here.
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
    // Jobs still waiting in the queue are in writing_ as well, so they too are marked failed, even
    // though no worker will ever start them.
    for (auto &[id, job] : writing_) jobs.push_back(job);
  }
  queued_.notify_all();
  for (auto &job : jobs) {
    try {
      // One job that fails to store does not stop the others from being halted or the workers from
      // being joined.
      halt(job, notice);
    } catch (const std::exception &e) {
      log::warn(std::string("an unfinished answer could not be marked: ") + e.what());
    }
  }
  for (auto &worker : workers_)
    if (worker.joinable()) worker.join();
  workers_.clear();
}

void AnswerJobs::work() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Once stopping, the worker leaves even if jobs remain queued; shutdown has already halted
      // them.
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      write(job);
    } catch (const std::exception &e) {
      // The store failed (a full disk): whatever the row holds, it must not stay "writing".
      log::warn(std::string("writing an answer failed: ") + e.what());
      try {
        // The job is halted so its row ends as "failed" with this notice, instead of staying
        // "writing".
        halt(job, "The answer could not be stored. Try answering the line again.");
      } catch (const std::exception &) {
      }
    }
    std::lock_guard lock(mutex_);
    // The job leaves writing_ only after its end is stored, so stop_session can still reach it
    // while it streams.
    writing_.erase(job->row.id);
  }
}

void AnswerJobs::write(const std::shared_ptr<Job> &job) {
  // A job halted while still queued is never sent to the endpoint.
  if (job->stop.stopped()) return;
  auto on_text = [&](const std::string &text) {
    bool store = false;
    {
      std::lock_guard lock(job->mutex);
      // Text arriving after the end has been stored, for example after a halt, is dropped and
      // cannot overwrite the end.
      if (job->final) return;
      job->text = text;
      std::int64_t now = steady_now_ms();
      if (now - job->stored_ms >= kStoreEveryMs) {
        job->stored_ms = now;
        store = true;
        // The store is written under the job's mutex, so a chunk cannot land after finish has
        // stored the end. Chunks within 20 ms of the last store only update the text in memory.
        store_.update_writing_answer(job->row.id, text, "writing", std::nullopt, "endpoint");
      }
    }
    if (store) events_.changed(job->row.session_id);
  };
  auto result = writer_.stream_answer(job->row.question, job->context, on_text, job->stop);
  if (auto *text = std::get_if<std::string>(&result)) {
    if (finish(*job, *text, "done", std::nullopt, "endpoint")) events_.changed(job->row.session_id);
    return;
  }
  const auto &failure = std::get<ChatFailure>(result);
  // A stopped stream returns without storing anything, because halt has already stored the text so
  // far.
  if (failure.stopped) return;  // whoever stopped it has stored its end
  log::warn("answer endpoint failed: " + failure.reason + "; the built-in engine wrote the answer");
  fall_back(job, failure);
}

void AnswerJobs::fall_back(const std::shared_ptr<Job> &job, const ChatFailure &failure) {
  std::string written;
  {
    std::lock_guard lock(job->mutex);
    written = trim(job->text);
  }
  std::string builtin = builtin_answer(job->row.question, job->context);
  std::string seconds = std::to_string(writer_.timeout_seconds());
  // This checks the trimmed partial text, so a stream that sent only whitespace counts as having
  // written nothing.
  if (written.empty()) {
    // Nothing was written: the built-in engine's answer takes the place, saying why.
    std::string notice = failure.timed_out ? "The answer model did not answer within " + seconds +
                                                 " s, so the built-in engine wrote this answer."
                                           : "The answer model could not answer, so the built-in engine wrote this answer.";
    if (finish(*job, builtin, "done", notice, "builtin")) events_.changed(job->row.session_id);
    return;
  }
  // The part written stays, marked, and the built-in engine's answer follows as an answer of its own.
  std::string notice = failure.timed_out ? "The answer model did not finish within " + seconds + " s."
                                         : "The answer model stopped in the middle of this answer.";
  // If a halt already ended the job, no follow-up row is added either.
  if (!finish(*job, written, "failed", notice, "endpoint")) return;
  AnswerRow follow{crypto::new_id(), job->row.session_id, job->row.transcript_id, job->row.question, builtin,
                   "builtin", now_ms()};
  follow.notice = "The answer model stopped, so the built-in engine wrote this answer.";
  // The follow-up is a separate row for the same line and question, so the partial endpoint text
  // is kept next to it.
  store_.insert_answer(follow);
  events_.changed(job->row.session_id);
}

bool AnswerJobs::finish(Job &job, const std::string &text, const std::string &state,
                        const std::optional<std::string> &notice, const std::string &source) {
  std::lock_guard lock(job.mutex);
  if (job.final) return false;
  // final is set even when the store changes no row, so the job is not finished twice.
  job.final = true;
  job.text = text;
  // True only if a row was updated; callers send a change event only then.
  return store_.update_writing_answer(job.row.id, text, state, notice, source) != 0;
}

void AnswerJobs::halt(const std::shared_ptr<Job> &job, const std::string &notice) {
  // The stop comes first so a running stream ends; the text written so far is then stored as
  // failed, and a job still in the queue stores empty text.
  job->stop.stop();
  std::string written;
  {
    std::lock_guard lock(job->mutex);
    written = job->text;
  }
  if (finish(*job, written, "failed", notice, "endpoint")) events_.changed(job->row.session_id);
}

}  // namespace tv
