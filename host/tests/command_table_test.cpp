/*
 * Tests dispatch_command against a small table: the capture-exclusion commands bound to a
 * HiddenFlag and RecordingWindows, plus three rows on a worker or the blocking pool. ThreadRunner
 * runs every task on its own thread and counts which pool was asked. call() blocks on an Outcome
 * until the reply callback fires. The cases check exact rejection texts, optional and unknown
 * keys, that main-thread commands answer before dispatch_command returns, and how failures and
 * exceptions are reported.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "capture_commands.h"
#include "dispatch.h"

namespace torvel {
namespace {

// Windows that record the capture-exclusion requests made of them.
class RecordingWindows : public WindowRegistry {
 public:
  std::vector<std::string> open = {"main"};
  std::vector<std::pair<std::string, bool>> requests;
  // When set, every exclusion request returns this text as its failure; nullopt lets each request
  // succeed.
  std::optional<std::string> refuse;

  std::vector<std::string> labels() const override { return open; }
  // Records every request in order, so tests can count one request per open window.
  std::optional<std::string> request_capture_exclusion(std::string_view label, bool excluded) override {
    requests.emplace_back(std::string(label), excluded);
    return refuse;
  }
};

// Runs tasks on real threads and records which pool ran them. A task may start another task (a command
// that answers on a worker), so threads are added while earlier ones are being joined: the list is
// guarded, and the destructor joins until no thread is left.
class ThreadRunner : public TaskRunner {
 public:
  // Atomic because run_on_worker and run_blocking can be called from task threads as well as from
  // the test thread.
  std::atomic<int> worker_tasks{0}, blocking_tasks{0};
  ~ThreadRunner() override {
    // Each round takes the current list under the lock and joins outside it, so a task that starts
    // another task while being joined adds to a fresh list; the loop ends on the first round that
    // finds no threads.
    for (;;) {
      std::vector<std::thread> started;
      {
        std::lock_guard<std::mutex> hold(lock_);
        started.swap(threads_);
      }
      if (started.empty()) return;
      for (auto& t : started) t.join();
    }
  }
  void run_on_worker(std::function<void()> task) override {
    ++worker_tasks;
    start(std::move(task));
  }
  void run_blocking(std::function<void()> task) override {
    ++blocking_tasks;
    start(std::move(task));
  }

 private:
  // The thread starts running its task at once and is joined only by the destructor.
  void start(std::function<void()> task) {
    std::lock_guard<std::mutex> hold(lock_);
    threads_.emplace_back(std::move(task));
  }
  std::mutex lock_;
  std::vector<std::thread> threads_;
};

CommandTable sample_table(HiddenFlag& flag, RecordingWindows& windows) {
  CommandTable table;
  register_capture_exclusion_commands(table, flag, windows);
  // The rejection cases show that a missing or non-string sessionId is refused before the handler
  // runs, so the optional is dereferenced without a check.
  table.add({"open_panel", {{"sessionId", ArgType::Text, true}}, RunsOn::Worker,
             [](const CommandArgs& a, const CallContext&) { return CommandResult::success(*a.text("sessionId")); }});
  table.add({"stop_audio_capture", {{"source", ArgType::Text, false}}, RunsOn::Worker,
             [](const CommandArgs& a, const CallContext&) {
               return CommandResult::success(a.text("source").value_or("<none>"));
             }});
  // Throws so the test can check that an exception from blocking-pool work becomes a failure
  // carrying a fixed prefix.
  table.add({"capture_screen", {}, RunsOn::BlockingPool, [](const CommandArgs&, const CallContext&) -> CommandResult {
               throw std::runtime_error("display went away");
             }});
  return table;
}

// A one-shot meeting point between the reply callback, which may run on any runner thread, and the
// test thread waiting in call().
struct Outcome {
  std::mutex m;
  std::condition_variable cv;
  std::optional<CommandResult> result;
  void set(CommandResult r) {
    std::lock_guard l(m);
    result = std::move(r);
    cv.notify_all();
  }
  CommandResult wait() {
    std::unique_lock l(m);
    // The predicate also covers a reply that was set before the wait began, and spurious wakeups.
    cv.wait(l, [this] { return result.has_value(); });
    return *result;
  }
};

// dispatch_command may answer at once for main-thread commands or later from a runner thread;
// waiting on the Outcome covers both. The call context names the window main.
CommandResult call(const CommandTable& table, TaskRunner& runner, const std::string& name, Json args) {
  Outcome outcome;
  dispatch_command(table, runner, {name, std::move(args), {"main"}}, [&](CommandResult r) { outcome.set(std::move(r)); });
  return outcome.wait();
}

TEST(Dispatch, RejectionTexts) {
  HiddenFlag flag;
  RecordingWindows windows;
  CommandTable table = sample_table(flag, windows);
  ThreadRunner runner;
  // Names must match exactly: a different case or a trailing space gives not found, and a null
  // value counts as a missing required key.
  struct Case {
    std::string name;
    Json args;
    std::string expected;
  } cases[] = {
      {"set_hidden", Json::object(), "command set_hidden missing required key hidden"},
      {"set_hidden", {{"hidden", nullptr}}, "command set_hidden missing required key hidden"},
      {"set_hidden", {{"hidden", "yes"}},
       "invalid args `hidden` for command `set_hidden`: invalid type: string \"yes\", expected a boolean"},
      {"set_hidden", {{"hidden", 1}},
       "invalid args `hidden` for command `set_hidden`: invalid type: integer `1`, expected a boolean"},
      {"open_panel", Json::object(), "command open_panel missing required key sessionId"},
      {"open_panel", {{"sessionId", 42}},
       "invalid args `sessionId` for command `open_panel`: invalid type: integer `42`, expected a string"},
      {"stop_audio_capture", {{"source", true}},
       "invalid args `source` for command `stop_audio_capture`: invalid type: boolean `true`, expected a string"},
      {"stop_audio_capture", {{"source", Json::array()}},
       "invalid args `source` for command `stop_audio_capture`: invalid type: sequence, expected a string"},
      {"Set_hidden", {{"hidden", true}}, "Command Set_hidden not found"},
      {"set_hidden ", {{"hidden", true}}, "Command set_hidden  not found"},
      {"IS_HIDDEN", Json::object(), "Command IS_HIDDEN not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args.dump());
    CommandResult r = call(table, runner, c.name, c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.expected);
  }
  // The flag starts out true, and no rejected set_hidden call may change it.
  EXPECT_TRUE(flag.get()) << "a rejected set_hidden must leave the flag alone";
}

TEST(Dispatch, OptionalArgumentsAndUnknownKeys) {
  HiddenFlag flag;
  RecordingWindows windows;
  CommandTable table = sample_table(flag, windows);
  ThreadRunner runner;
  // A missing optional key and a null one both give no value; keys that are not in the row's list
  // are ignored.
  EXPECT_EQ(call(table, runner, "stop_audio_capture", Json::object()).value, "<none>");
  EXPECT_EQ(call(table, runner, "stop_audio_capture", {{"source", nullptr}}).value, "<none>");
  EXPECT_EQ(call(table, runner, "stop_audio_capture", {{"source", "mic"}, {"extra", 1}}).value, "mic");
  EXPECT_EQ(call(table, runner, "open_panel", {{"sessionId", "3f2a-77"}, {"junk", true}}).value, "3f2a-77");
}

TEST(Dispatch, MainThreadCommandsAnswerBeforeReturning) {
  HiddenFlag flag;
  RecordingWindows windows;
  windows.open = {"main", "panel"};
  CommandTable table = sample_table(flag, windows);
  ThreadRunner runner;
  std::optional<CommandResult> answered;
  // No call() helper here: a plain optional is enough because the answer must already be set when
  // dispatch_command returns.
  dispatch_command(table, runner, {"set_hidden", {{"hidden", false}}, {"main"}}, [&](CommandResult r) { answered = r; });
  ASSERT_TRUE(answered.has_value());
  EXPECT_EQ(answered->value, false);
  EXPECT_FALSE(flag.get());
  // One exclusion request for each open window, here main and panel.
  EXPECT_EQ(windows.requests.size(), 2u);
  dispatch_command(table, runner, {"is_hidden", Json::object(), {"panel"}}, [&](CommandResult r) { answered = r; });
  EXPECT_EQ(answered->value, false);
  // Neither main-thread command went through the worker path.
  EXPECT_EQ(runner.worker_tasks, 0);
}

TEST(Dispatch, SetHiddenKeepsTheNewFlagWhenAWindowCannotBeReached) {
  HiddenFlag flag;
  RecordingWindows windows;
  // Every exclusion request now fails with this text.
  windows.refuse = "event loop closed";
  CommandTable table = sample_table(flag, windows);
  ThreadRunner runner;
  CommandResult r = call(table, runner, "set_hidden", {{"hidden", false}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "event loop closed");
  // The flag keeps its new value even though the reply reports the failure.
  EXPECT_FALSE(flag.get());
}

TEST(Dispatch, BlockingWorkRunsOnTheBlockingPoolAndAbnormalEndsAreReported) {
  HiddenFlag flag;
  RecordingWindows windows;
  CommandTable table = sample_table(flag, windows);
  ThreadRunner runner;
  CommandResult r = call(table, runner, "capture_screen", Json::object());
  EXPECT_FALSE(r.ok);
  // The exception's message follows a fixed prefix.
  EXPECT_EQ(r.error, "The command's work ended abnormally: display went away");
  // One blocking task and one worker task were started for this single call.
  EXPECT_EQ(runner.blocking_tasks, 1);
  EXPECT_EQ(runner.worker_tasks, 1);
}

}  // namespace
}  // namespace torvel
