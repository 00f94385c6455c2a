/*
 * Checks the panel commands against fakes: a session id is reduced to a page path, open_panel
 * creates the panel once and then only raises it, shell errors come back as the command's error,
 * bad arguments are refused, and the capture-support command reports what its exclusion says.
 * InlineRunner runs every task on the calling thread, so dispatch_command answers before it
 * returns. RecordedEvents collects the names of emitted events. FakePanel holds a single page
 * slot. The fixture registers the commands once, and call() dispatches a command and requires
 * exactly one answer.
 */
#include <gtest/gtest.h>

#include <map>

#include "capture_support_command.h"
#include "dispatch.h"
#include "gtk/capture_exclusion_x11.h"
#include "panel_commands.h"

namespace torvel {
namespace {

// The cases show that any character other than an ASCII letter, digit or hyphen is dropped, e.g.
// "Ab_9 .Z" keeps A, b, 9 and Z, giving "panel/Ab9Z". An id made only of bytes above ASCII, or an
// empty id, leaves the bare "panel/".
TEST(SanitiseSessionId, KeepsAsciiLettersDigitsAndHyphens) {
  struct Case {
    const char* id;
    const char* path;
  } cases[] = {
      {"3f2a-77", "panel/3f2a-77"},
      {"a/b?c=d", "panel/abcd"},
      {"../../etc/passwd", "panel/etcpasswd"},
      {"%2e%2e", "panel/2e2e"},
      {"Ab_9 .Z", "panel/Ab9Z"},
      {"\xc3\xa9\xc3\xa8\xce\xb1", "panel/"},  // non-ASCII letters only
      {"", "panel/"},
  };
  for (const auto& c : cases) EXPECT_EQ(panel_page_path(c.id), c.path) << c.id;
}

// Runs every task at once on the calling thread.
struct InlineRunner : TaskRunner {
  // Because both run the task at once, a command's answer reaches call()'s callback before
  // dispatch_command returns, and call() reads `out` right after it.
  void run_on_worker(std::function<void()> task) override { task(); }
  void run_blocking(std::function<void()> task) override { task(); }
};

struct RecordedEvents : EventSink {
  std::vector<std::string> names;
  void emit(std::string_view event, const nlohmann::json& payload) override {
    // Every event the panel commands send in these tests must carry a null payload; any other
    // payload fails the test where it is emitted.
    EXPECT_TRUE(payload.is_null());
    names.emplace_back(event);
  }
};

// A shell with one window slot, and an error to report on demand.
struct FakePanel : PanelWindows {
  std::optional<std::string> open_page;
  int raised = 0;
  std::optional<std::string> create_error, destroy_error;

  // The first call stores the path and reports Created. While a page is open, later calls only
  // count a raise and keep the first path. create_error is consulted only when nothing is open.
  std::variant<Opened, std::string> open_or_raise(const std::string& page_path) override {
    if (open_page) {
      ++raised;
      return Opened::Raised;
    }
    if (create_error) return *create_error;
    open_page = page_path;
    return Opened::Created;
  }
  // With destroy_error set, the page stays open, so the same close succeeds once the error is
  // reset.
  std::optional<std::string> close() override {
    if (destroy_error) return destroy_error;
    open_page.reset();
    return std::nullopt;
  }
  bool is_open() override { return open_page.has_value(); }
};

class PanelCommands : public ::testing::Test {
 protected:
  PanelCommands() { register_panel_commands(table, panel, events); }

  // `out` starts as a failure so that a dispatch that never answers shows "no answer". `answers`
  // counts callbacks to catch a missing or doubled answer. The call goes out with "main" as its
  // caller.
  CommandResult call(const std::string& name, Json args = Json::object()) {
    CommandResult out = CommandResult::failure("no answer");
    int answers = 0;
    dispatch_command(table, runner, {name, std::move(args), {"main"}}, [&](CommandResult r) {
      out = std::move(r);
      ++answers;
    });
    EXPECT_EQ(answers, 1) << name;
    return out;
  }

  CommandTable table;
  InlineRunner runner;
  RecordedEvents events;
  FakePanel panel;
};

// "a/b?c=d" becomes "panel/abcd" and emits one "panel-opened". The second call, with another id,
// raises the panel (raised becomes 1), leaves the page path as it was and emits nothing more.
TEST_F(PanelCommands, OpenCreatesOnceThenRaisesWithoutEvent) {
  CommandResult first = call("open_panel", {{"sessionId", "a/b?c=d"}});
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_TRUE(first.value.is_null());
  EXPECT_EQ(panel.open_page, "panel/abcd");
  EXPECT_EQ(events.names, std::vector<std::string>{"panel-opened"});

  // Another session's id changes nothing: the panel keeps the session it was opened with.
  CommandResult second = call("open_panel", {{"sessionId", "other-session"}});
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(panel.raised, 1);
  EXPECT_EQ(panel.open_page, "panel/abcd");
  EXPECT_EQ(events.names.size(), 1u);
  EXPECT_EQ(call("is_panel_open").value, true);
}

// The fake's create error comes back unchanged as the command's error, and no event is sent.
TEST_F(PanelCommands, OpenFailureReportsTheShellErrorAndSendsNothing) {
  panel.create_error = "a window with the label `panel` already exists";
  CommandResult r = call("open_panel", {{"sessionId", "s1"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, *panel.create_error);
  EXPECT_TRUE(events.names.empty());
  EXPECT_EQ(call("is_panel_open").value, false);
}

// A missing sessionId gives a fixed message naming the command and key. A number in place of text
// also fails. Neither call opens the panel.
TEST_F(PanelCommands, ArgumentRejections) {
  EXPECT_EQ(call("open_panel").error, "command open_panel missing required key sessionId");
  EXPECT_FALSE(call("open_panel", {{"sessionId", 42}}).ok);
  EXPECT_FALSE(panel.is_open());
  EXPECT_TRUE(events.names.empty());
}

// Closing with nothing open succeeds. A shell error on close is returned verbatim, and the retry
// after the reset closes the panel.
TEST_F(PanelCommands, CloseSucceedsWithOrWithoutPanelAndReportsShellErrors) {
  EXPECT_TRUE(call("close_panel").ok);  // nothing open: success, nothing happens
  ASSERT_TRUE(call("open_panel", {{"sessionId", "s1"}}).ok);
  panel.destroy_error = "the window is gone";
  CommandResult failed = call("close_panel");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "the window is gone");
  panel.destroy_error.reset();
  EXPECT_TRUE(call("close_panel").ok);
  EXPECT_EQ(call("is_panel_open").value, false);
}

TEST(CaptureSupport, ReportsWhetherThePlatformCanExcludeWindows) {
  struct Supporting : CaptureExclusion {
    bool supported() const override { return true; }
    void apply(void*, bool) override {}
  };
  NoCaptureExclusion x11;
  Supporting other;
  InlineRunner runner;
  // The NoCaptureExclusion object is expected to report false, the stub true. Each gets its own
  // table so the registrations do not meet.
  for (auto [exclusion, expected] : {std::pair<CaptureExclusion*, bool>{&x11, false}, {&other, true}}) {
    CommandTable table;
    register_capture_support_command(table, *exclusion);
    CommandResult out = CommandResult::failure("no answer");
    dispatch_command(table, runner, {"capture_exclusion_supported", Json::object(), {"main"}},
                     [&](CommandResult r) { out = std::move(r); });
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.value, expected);
  }
}

}  // namespace
}  // namespace torvel
