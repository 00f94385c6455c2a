/*
 * Tests PageMessages, which takes JSON command messages from a window's page, checks the page's
 * URI against the program's origin, dispatches through a CommandTable and answers with an ok/err
 * envelope. The fixture supplies a TestMainLoop run by the test thread, two real TaskPools, and
 * Platform callbacks that post to that loop, record opened URLs and record delivered events.
 * call() checks that each answer arrives exactly once and on the main loop. Further tests cover
 * event subscriptions and delivery order, the built-in opener, app and event commands, and the
 * free helpers reply_envelope, document_path and the web_message functions.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "page_messages.h"
#include "task_pool.h"

namespace torvel {
namespace {

using namespace std::chrono_literals;

// Pages under the origin given to PageMessages below; kWebsite is another origin, used to check
// refusals.
constexpr const char* kOwnPage = "torvel://localhost/index.html";
constexpr const char* kPanelPage = "torvel://localhost/panel/3f2a-77";
constexpr const char* kWebsite = "http://localhost:8710/connect";

// The main loop of a shell, run by the test's own thread: tasks queue up until the test runs them.
class TestMainLoop {
 public:
  // May be called from any thread; waiters are notified after the lock is released.
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
    }
    queued_.notify_all();
  }
  // main_ is taken when the loop is constructed, that is on the test thread that builds the
  // fixture.
  bool on_main() const { return std::this_thread::get_id() == main_; }

  // Runs queued tasks until `done` holds; false when it did not within `limit`.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    // Tasks run one at a time with the lock released, so a task can post more tasks; done() is
    // checked before each wait, so a condition that already holds returns at once.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::unique_lock lock(mutex_);
      // Gives up only when the deadline passes with nothing queued; a long-running task can carry
      // the loop past the deadline.
      if (!queued_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) return false;
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
    }
    return true;
  }

 private:
  std::thread::id main_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> queue_;
};

// Two threads per pool, so worker and blocking commands run off the test thread and their answers
// have to come back through the loop.
struct PoolRunner : TaskRunner {
  TaskPool workers{"test-worker", 2};
  TaskPool blocking{"test-blocking", 2};
  void run_on_worker(std::function<void()> task) override { workers.post(std::move(task)); }
  void run_blocking(std::function<void()> task) override { blocking.post(std::move(task)); }
};

// The defaulted == lets whole vectors of deliveries be compared, and operator<< lets gtest print
// them.
struct Delivered {
  std::string label, event, payload;
  bool operator==(const Delivered&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Delivered& d) {
  return out << d.label << " <- " << d.event << " " << d.payload;
}

class PageMessagesTest : public ::testing::Test {
 protected:
  // echo_main runs on the main thread and returns the caller's window label; on_worker reports
  // whether it ran on the loop thread; blocking_fails throws on the blocking pool.
  PageMessagesTest() {
    commands.add({"echo_main", {{"text", ArgType::Text, true}}, RunsOn::MainThread,
                  [](const CommandArgs& args, const CallContext& caller) {
                    return CommandResult::success(Json{{"text", *args.text("text")}, {"from", caller.window_label}});
                  }});
    commands.add({"on_worker", {}, RunsOn::Worker, [this](const CommandArgs&, const CallContext&) {
                    return CommandResult::success(loop.on_main() ? "main" : "worker");
                  }});
    commands.add({"blocking_fails", {}, RunsOn::BlockingPool, [](const CommandArgs&, const CallContext&) -> CommandResult {
                    throw std::runtime_error("device gone");
                  }});
  }

  // Sends one message and waits for its answer on the main loop; the envelope as JSON.
  Json call(const std::string& label, std::string_view uri, std::string_view message) {
    std::optional<std::string> answer;
    bool answered_on_main = false;
    int answers = 0;
    // The callback counts its calls, so a duplicate answer fails the check below.
    messages.receive(label, uri, message, [&](std::string envelope) {
      answered_on_main = loop.on_main();
      ++answers;
      answer = std::move(envelope);
    });
    // An answer that comes through a pool only appears once the loop runs; on a timeout, answer
    // stays empty and a null Json is returned.
    EXPECT_TRUE(loop.run_until([&] { return answer.has_value(); })) << message;
    EXPECT_TRUE(answered_on_main) << message;
    EXPECT_EQ(answers, 1) << message;
    return answer ? Json::parse(*answer) : Json();
  }
  Json invoke(std::string_view name, Json args = Json::object(), const std::string& label = "main",
              std::string_view uri = kOwnPage) {
    // Builds a message of the same shape the bridge script posts: cmd plus args.
    return call(label, uri, std::string_view(Json{{"cmd", name}, {"args", std::move(args)}}.dump()));
  }

  TestMainLoop loop;
  PoolRunner runner;
  CommandTable commands;
  std::vector<std::string> opened;
  std::optional<std::string> open_error;
  std::vector<Delivered> delivered;
  // The origin decides which pages reach commands, and 1.5.3 is what plugin:app|version answers;
  // the four callbacks post to the loop, test for the loop thread, open a URL and deliver an
  // event.
  PageMessages messages{commands, runner, "torvel://localhost", "1.5.3",
                        PageMessages::Platform{
                            [this](std::function<void()> task) { loop.post(std::move(task)); },
                            [this] { return loop.on_main(); },
                            [this](const std::string& url) {
                              opened.push_back(url);
                              // nullopt means the open succeeded; any text is returned to the page
                              // as the error.
                              return open_error;
                            },
                            [this](const std::string& label, const std::string& event, const std::string& payload) {
                              // Each event delivery must happen on the main loop.
                              EXPECT_TRUE(loop.on_main());
                              delivered.push_back({label, event, payload});
                            }}};
};

// Shapes of the two reply envelopes; ok() with no value matches a success without a value, which
// answers null.
Json err(const std::string& text) { return Json{{"err", text}}; }
Json ok(Json value = nullptr) { return Json{{"ok", std::move(value)}}; }

TEST_F(PageMessagesTest, MalformedCallsAreRefused) {
  // Anything that is not a JSON object with a string cmd, including truncated JSON, gets the same
  // error text.
  for (const char* message : {"", "not json", "[1,2]", "\"echo_main\"", "{}", R"({"cmd": 3})", R"({"cmd": null})",
                              R"({"args": {}})", R"({"cmd": "echo_main", )"}) {
    EXPECT_EQ(call("main", kOwnPage, std::string_view(message)), err("The command call is malformed.")) << message;
  }
}

TEST_F(PageMessagesTest, CommandsRunWhereTheirRowSaysAndAnswerOnTheMainLoop) {
  EXPECT_EQ(invoke("echo_main", {{"text", "hi"}}), ok({{"text", "hi"}, {"from", "main"}}));
  EXPECT_EQ(invoke("echo_main", {{"text", "hi"}}, "panel", kPanelPage), ok({{"text", "hi"}, {"from", "panel"}}));
  // The answer is worker, because the row runs on a pool thread rather than on the loop.
  EXPECT_EQ(invoke("on_worker"), ok("worker"));
  EXPECT_EQ(invoke("blocking_fails"), err("The command's work ended abnormally: device gone"));
  // No "args" at all is an empty argument object; the table's own checks answer the rest.
  EXPECT_EQ(call("main", kOwnPage, R"({"cmd": "on_worker"})"), ok("worker"));
  // Argument errors come from the table's own checks, with the same texts dispatch_command
  // produces.
  EXPECT_EQ(invoke("echo_main"), err("command echo_main missing required key text"));
  EXPECT_EQ(invoke("echo_main", {{"text", true}}),
            err("invalid args `text` for command `echo_main`: invalid type: boolean `true`, expected a string"));
  EXPECT_EQ(invoke("no_such_command"), err("Command no_such_command not found"));
  // Keys the shell adds to a message (a call id) do not matter here.
  EXPECT_EQ(call("main", kOwnPage, R"({"id": 7, "cmd": "echo_main", "args": {"text": "x"}})"),
            ok({{"text", "x"}, {"from", "main"}}));
}

TEST_F(PageMessagesTest, OnlyTheProgramsOwnDocumentReachesCommands) {
  struct Case {
    const char* label;
    const char* uri;
    const char* name;
    Json expected;
  } cases[] = {
      {"main", kWebsite, "echo_main", err("Command echo_main not allowed by ACL")},
      {"main", kWebsite, "plugin:app|version", err("Command plugin:app|version not allowed by ACL")},
      {"main", "", "echo_main", err("Command echo_main not allowed by ACL")},  // nothing loaded yet
      {"main", "torvel://localhost", "echo_main", err("Command echo_main not allowed by ACL")},
      {"main", "torvel://localhost.evil.example/index.html", "on_worker",
       err("Command on_worker not allowed by ACL")},
      {"main", "http://torvel://localhost/index.html", "on_worker", err("Command on_worker not allowed by ACL")},
      {"main", kOwnPage, "plugin:window|close", err("Command plugin:window|close not allowed by ACL")},
      {"other", kOwnPage, "plugin:app|version", err("Command plugin:app|version not allowed by ACL")},
      {"main", kOwnPage, "plugin:app|version", ok("1.5.3")},
      {"panel", kPanelPage, "plugin:app|version", ok("1.5.3")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(invoke(c.name, Json::object(), c.label, c.uri), c.expected) << c.label << " " << c.uri << " " << c.name;
  }
}

TEST_F(PageMessagesTest, OpenerHandsOnlyWebMailAndPhoneAddressesToTheSystem) {
  // Only web, mail and telephone addresses reach the platform; the refused file: address never
  // appears in opened, as the final check shows.
  EXPECT_EQ(invoke("plugin:opener|open_url", {{"url", "https://example.org/a?b=c"}}), ok());
  EXPECT_EQ(invoke("plugin:opener|open_url", {{"url", "mailto:someone@example.org"}}, "panel", kPanelPage), ok());
  EXPECT_EQ(invoke("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}),
            err("Not allowed to open url file:///etc/passwd"));
  // An absent, numeric or null url, or an array given as args, all produce the missing-key text.
  for (const Json& args : {Json::object(), Json{{"url", 5}}, Json{{"url", nullptr}}, Json::array()}) {
    EXPECT_EQ(invoke("plugin:opener|open_url", args), err("command plugin:opener|open_url missing required key url"))
        << args;
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/a?b=c", "mailto:someone@example.org"}));

  // The platform's error text is passed back to the page unchanged.
  open_error = "no handler for tel addresses";
  EXPECT_EQ(invoke("plugin:opener|open_url", {{"url", "tel:+4912345"}}), err("no handler for tel addresses"));
}

TEST_F(PageMessagesTest, EventsReachTheWindowsWhosePageListens) {
  // listen answers with a numeric event id; the handler key is accepted but the panel's call shows
  // it is not required.
  const Json main_id = invoke("plugin:event|listen", {{"event", "panel-opened"}, {"handler", 1}});
  const Json panel_id = invoke("plugin:event|listen", {{"event", "panel-opened"}}, "panel", kPanelPage);
  invoke("plugin:event|listen", {{"event", "audio-chunk"}}, "panel", kPanelPage);
  ASSERT_TRUE(main_id["ok"].is_number_unsigned());
  ASSERT_TRUE(panel_id["ok"].is_number_unsigned());
  EXPECT_NE(main_id["ok"], panel_id["ok"]);  // ids are unique across windows
  // Subscribers are listed by window label, here main and then panel.
  EXPECT_EQ(messages.subscribers("panel-opened"), (std::vector<std::string>{"main", "panel"}));

  // Deliveries go through the loop's task queue, so nothing arrives until run_until pumps it.
  messages.emit("panel-opened", nullptr);
  // The payload reaches the page as JSON text, with the invalid byte replaced by U+FFFD.
  messages.emit("audio-chunk", {{"samples", "\xff"}});  // not UTF-8: replaced, still sent
  messages.emit("nobody-listens", 1);
  ASSERT_TRUE(loop.run_until([&] { return delivered.size() == 3; }));
  EXPECT_EQ(delivered, (std::vector<Delivered>{{"main", "panel-opened", "null"},
                                               {"panel", "panel-opened", "null"},
                                               {"panel", "audio-chunk", "{\"samples\":\"\xef\xbf\xbd\"}"}}));

  // Unlistening ends one subscription; an unknown id is no error.
  EXPECT_EQ(invoke("plugin:event|unlisten", {{"event", "panel-opened"}, {"eventId", main_id["ok"]}}), ok());
  // An id that was never handed out still answers ok.
  EXPECT_EQ(invoke("plugin:event|unlisten", {{"eventId", 99999}}), ok());
  EXPECT_EQ(messages.subscribers("panel-opened"), (std::vector<std::string>{"panel"}));
  // A new document in the panel starts without subscriptions; so does a window that is gone.
  messages.document_changed("panel");
  EXPECT_TRUE(messages.subscribers("panel-opened").empty());
  EXPECT_TRUE(messages.subscribers("audio-chunk").empty());
  invoke("plugin:event|listen", {{"event", "x"}});
  // Closing main removes its subscription to x, just as a document change would.
  messages.window_closed("main");
  EXPECT_TRUE(messages.subscribers("x").empty());
}

TEST_F(PageMessagesTest, ListenAndUnlistenNeedTheirKeys) {
  // A non-string event, or args that are not an object, count as missing.
  for (const Json& args : {Json::object(), Json{{"event", 3}}, Json::array()}) {
    EXPECT_EQ(invoke("plugin:event|listen", args), err("command plugin:event|listen missing required key event"))
        << args;
  }
  // eventId must be a non-negative integer: negative, string and fractional values all count as
  // missing.
  for (const Json& args : {Json::object(), Json{{"eventId", -1}}, Json{{"eventId", "1"}}, Json{{"eventId", 1.5}}}) {
    EXPECT_EQ(invoke("plugin:event|unlisten", args), err("command plugin:event|unlisten missing required key eventId"))
        << args;
  }
}

// 200 emits from one thread must be delivered in emit order, checked through their payloads.
TEST_F(PageMessagesTest, EventsFromOneThreadArriveInItsOrder) {
  invoke("plugin:event|listen", {{"event", "tick"}});
  std::thread sender([this] {
    for (int i = 0; i < 200; ++i) messages.emit("tick", i);
  });
  sender.join();
  ASSERT_TRUE(loop.run_until([&] { return delivered.size() == 200; }));
  for (int i = 0; i < 200; ++i) EXPECT_EQ(delivered[i].payload, std::to_string(i));
}

TEST(ReplyEnvelope, KeepsErrorTextsWhole) {
  // An embedded NUL is escaped rather than cutting the text short, and a lone invalid byte becomes
  // U+FFFD.
  EXPECT_EQ(reply_envelope(CommandResult::failure(std::string("a\0b", 3))), "{\"err\":\"a\\u0000b\"}");
  EXPECT_EQ(reply_envelope(CommandResult::failure("bad \xc3")), "{\"err\":\"bad \xef\xbf\xbd\"}");
  EXPECT_EQ(reply_envelope(CommandResult::success({{"n", 1}})), "{\"ok\":{\"n\":1}}");
  EXPECT_EQ(reply_envelope(CommandResult::success()), "{\"ok\":null}");
}

// Returns the path with its query and fragment only when the URI is the origin followed by /; the
// bare origin, look-alike hosts and other schemes give nullopt.
TEST(DocumentPath, OnlyDocumentsOfTheOrigin) {
  struct Case {
    const char* uri;
    std::optional<std::string_view> path;
  } cases[] = {
      {"torvel://localhost/index.html", "/index.html"},
      {"torvel://localhost/panel/3f2a-77?x=1#top", "/panel/3f2a-77?x=1#top"},
      {"torvel://localhost/", "/"},
      {"torvel://localhost", std::nullopt},
      {"torvel://localhost.evil.example/index.html", std::nullopt},
      {"torvel://localhostx/index.html", std::nullopt},
      {"https://localhost/index.html", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(document_path(c.uri, "torvel://localhost"), c.path) << c.uri;
}

TEST(WebMessages, CallIdsRepliesAndEvents) {
  // The id must be a non-negative integer inside a JSON object; anything else gives no id.
  EXPECT_EQ(web_message_call_id(R"({"id": 7, "cmd": "x"})"), 7u);
  for (const char* no_id : {R"({"cmd": "x"})", R"({"id": -1})", R"({"id": "7"})", R"({"id": 1.5})", "[7]", "nonsense", ""}) {
    EXPECT_FALSE(web_message_call_id(no_id)) << no_id;
  }
  // The reply carries the envelope as a JSON value under answer, not as a quoted string.
  const std::string reply = web_message_reply(7, reply_envelope(CommandResult::failure(std::string("a\0b", 3))));
  EXPECT_EQ(Json::parse(reply), (Json{{"reply", 7}, {"answer", {{"err", std::string("a\0b", 3)}}}}));
  // The event name is escaped and its invalid bytes replaced, while the payload text is embedded
  // as JSON.
  const std::string event = web_message_event("quote\"d \xff", R"({"n":[1,2]})");
  EXPECT_EQ(Json::parse(event), (Json{{"event", "quote\"d \xef\xbf\xbd"}, {"payload", {{"n", {1, 2}}}}}));
}

}  // namespace
}  // namespace torvel
