// The Win32 shell with the stand-in web view under Wine: the program's windows (sizes, always on top,
// capture exclusion before they show), the page served from the stored document, the command bridge from
// a page message to its answer and events to the windows that listen, the main window's link rules, the
// answers panel through its commands, and the end of the loop with the last window.

#include <windows.h>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "core/capture_commands.h"
#include "core/main_thread.h"
#include "core/panel_commands.h"
#include "stand_in_web_view.h"
#include "win32_answer_panel.h"
#include "win32_main_thread.h"
#include "win32_own_windows.h"
#include "win32_shell.h"

namespace torvel {
namespace {

using Json = nlohmann::json;

std::vector<uint8_t> pack(const std::string& text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<uint8_t> out(size);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// Records each change of a window's capture exclusion, and whether the window was showing by then.
struct RecordingExclusion : CaptureExclusion {
  struct Call {
    HWND window;
    bool excluded;
    bool visible;
  };
  std::vector<Call> calls;
  bool supported() const override { return true; }
  void apply(void* native, bool excluded) override {
    HWND window = static_cast<HWND>(native);
    calls.push_back({window, excluded, IsWindowVisible(window) != FALSE});
  }
};

LONG_PTR ex_style(HWND window) { return GetWindowLongPtrW(window, GWL_EXSTYLE); }

class Win32ShellTest : public ::testing::Test {
 protected:
  static AppContext make_app(const std::vector<std::vector<uint8_t>>& blobs) {
    AppContext app;
    app.version = *parse_version("1.5.3");
    app.origins = {"http://localhost:8710", "http://localhost:8710"};
    app.own_origin = "torvel://localhost";
    app.index_script_hash = "sha256-abc=";
    app.document = StoredDocument({{"/index.html", blobs[0]}, {"/assets/app.js", blobs[1]}});
    return app;
  }

  Win32ShellTest() {
    commands.add({"echo_later", {{"text", ArgType::Text, true}}, RunsOn::Worker,
                  [](const CommandArgs& args, const CallContext& caller) {
                    return CommandResult::success(Json{{"text", *args.text("text")}, {"from", caller.window_label}});
                  }});
    register_capture_exclusion_commands(commands, hidden, shell);
    register_panel_commands(commands, panel, shell);
  }

  ~Win32ShellTest() override { DeleteFileW(place_file.c_str()); }

  // Runs the main thread's messages until `done` holds; false when it did not within `limit`.
  bool pump_until(const std::function<bool()>& done, DWORD limit = 10000) {
    const ULONGLONG deadline = GetTickCount64() + limit;
    MSG message;
    while (!done()) {
      if (GetTickCount64() > deadline) return false;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
          quit = true;
          continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
  }

  // A window of the shell with its web view ready and its page loaded.
  StandInWebView& open(WindowSpec spec) {
    const std::string label = spec.label;
    EXPECT_EQ(shell.create_window(std::move(spec)), std::nullopt);
    HWND window = shell.find_window(label);
    EXPECT_TRUE(pump_until([&] { return views.in(window) != nullptr; }));
    return *views.in(window);
  }
  StandInWebView& open_main() {
    WindowSpec spec;
    spec.label = "main";
    spec.page_path = "index.html";
    spec.title = "Torvel Vuredizar AI";
    spec.width = 900;  // the test's screen is 1280 x 800
    spec.height = 600;
    spec.min_width = 780;
    spec.min_height = 560;
    spec.main_window_link_rules = true;
    return open(std::move(spec));
  }

  // The messages the page got, parsed; `match` picks them.
  static std::vector<Json> received(const StandInWebView& view, const std::function<bool(const Json&)>& match) {
    std::vector<Json> out;
    for (const auto& text : view.received()) {
      Json message = Json::parse(text);
      if (match(message)) out.push_back(std::move(message));
    }
    return out;
  }
  static std::optional<Json> answer_to(const StandInWebView& view, int call) {
    auto answers = received(view, [call](const Json& m) { return m.value("reply", -1) == call; });
    if (answers.empty()) return std::nullopt;
    EXPECT_EQ(answers.size(), 1u) << "call " << call << " answered more than once";
    return answers.front()["answer"];
  }
  static std::vector<Json> events_named(const StandInWebView& view, const std::string& name) {
    return received(view, [&name](const Json& m) { return m.contains("event") && m["event"] == name; });
  }
  // Posts a call from the page and waits for its answer.
  Json call(StandInWebView& view, int id, const std::string& name, Json args = Json::object()) {
    view.page_posts(Json{{"id", id}, {"cmd", name}, {"args", std::move(args)}}.dump());
    std::optional<Json> answer;
    EXPECT_TRUE(pump_until([&] { return (answer = answer_to(view, id)).has_value(); })) << name;
    return answer.value_or(Json());
  }

  Win32MainThread main_thread;
  std::vector<std::vector<uint8_t>> blobs = {pack("<!doctype html><title>page</title>"), pack("console.log(1)")};
  AppContext app = make_app(blobs);
  CommandTable commands;
  HiddenFlag hidden;
  RecordingExclusion exclusion;
  StandInWebViews views;
  std::vector<std::string> opened;
  std::vector<std::pair<std::string, std::string>> failures;
  Win32Shell shell{app, commands, hidden, exclusion, views,
                   Win32Shell::Options{[this](const std::string& url) -> std::optional<std::string> {
                                         opened.push_back(url);
                                         return std::nullopt;
                                       },
                                       [this](const std::string& label, const std::string& error) {
                                         failures.emplace_back(label, error);
                                       },
                                       L"", false}};
  std::wstring place_file = [] {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"torvel-panel-place-" + std::to_wstring(GetCurrentProcessId());
  }();
  Win32AnswerPanel panel{shell, shell, place_file};
  bool quit = false;
};

TEST_F(Win32ShellTest, TheMainWindowShowsTheStoredPageAtItsSizeAndKeepsItsLeastSize) {
  StandInWebView& page = open_main();
  HWND window = shell.find_window("main");
  ASSERT_NE(window, nullptr);

  wchar_t title[64];
  GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"Torvel Vuredizar AI");
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_FALSE(ex_style(window) & WS_EX_TOPMOST);
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 900);
  EXPECT_EQ(client.bottom, 600);
  EXPECT_EQ(page.bounds().right, 900);
  EXPECT_EQ(page.bounds().bottom, 600);

  // Kept out of screen capture before it first showed.
  ASSERT_EQ(exclusion.calls.size(), 1u);
  EXPECT_EQ(exclusion.calls[0].window, window);
  EXPECT_TRUE(exclusion.calls[0].excluded);
  EXPECT_FALSE(exclusion.calls[0].visible);

  // The page is the stored document, with its policy; every document gets the bridge first.
  EXPECT_EQ(page.source(), "torvel://localhost/index.html");
  ASSERT_TRUE(page.last_response());
  EXPECT_EQ(page.last_response()->status, 200);
  EXPECT_EQ(page.last_response()->body, "<!doctype html><title>page</title>");
  const auto& headers = page.last_response()->headers;
  auto header = [&headers](const std::string& name) {
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return std::string();
  };
  EXPECT_EQ(header("Content-Type"), "text/html");
  EXPECT_NE(header("Content-Security-Policy").find("script-src 'self' 'sha256-abc='"), std::string::npos);
  EXPECT_EQ(page.settings().own_scheme, "torvel");
  ASSERT_EQ(page.settings().document_start_scripts.size(), 2u);
  EXPECT_NE(page.settings().document_start_scripts[0].find("__TORVEL_BRIDGE__"), std::string::npos);
  EXPECT_TRUE(page.page_navigates("torvel://localhost/assets/app.js"));
  ASSERT_TRUE(page.last_response());
  EXPECT_EQ(page.last_response()->content_type, "text/javascript");

  // The user cannot make it smaller than its least size; resizing carries the web view along.
  SetWindowPos(window, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);
  GetClientRect(window, &client);
  EXPECT_GE(client.right, 780);
  EXPECT_GE(client.bottom, 560);
  SetWindowPos(window, nullptr, 0, 0, 1000, 700, SWP_NOMOVE | SWP_NOZORDER);
  GetClientRect(window, &client);
  EXPECT_EQ(page.bounds().right, client.right);
  EXPECT_EQ(page.bounds().bottom, client.bottom);

  WindowSpec again;
  again.label = "main";
  EXPECT_EQ(shell.create_window(again), "a window with the label `main` already exists");
}

TEST_F(Win32ShellTest, TheBridgeAnswersEachCallAndSendsEventsToTheWindowsThatListen) {
  StandInWebView& main = open_main();
  StandInWebView& panel_page = open(panel_window_description("panel/3f2a-77", ScreenRect{40, 40, 400, 560}));

  EXPECT_EQ(call(main, 1, "plugin:app|version"), (Json{{"ok", "1.5.3"}}));
  // A command on a worker answers later, on the main thread, to the window that asked.
  EXPECT_EQ(call(panel_page, 2, "echo_later", {{"text", "hi"}}), (Json{{"ok", {{"text", "hi"}, {"from", "panel"}}}}));
  EXPECT_EQ(call(main, 3, "no_such_command"), (Json{{"err", "Command no_such_command not found"}}));
  EXPECT_TRUE(answer_to(main, 2) == std::nullopt);  // each answer goes to its own page

  const Json main_tick = call(main, 4, "plugin:event|listen", {{"event", "tick"}});
  call(panel_page, 5, "plugin:event|listen", {{"event", "tick"}});
  call(main, 6, "plugin:event|listen", {{"event", "only-main"}});
  std::thread([this] {
    shell.emit("tick", {{"n", 1}});
    shell.emit("only-main", "x");
  }).join();
  ASSERT_TRUE(pump_until([&] { return events_named(main, "only-main").size() == 1; }));
  EXPECT_EQ(events_named(main, "tick"), (std::vector<Json>{{{"event", "tick"}, {"payload", {{"n", 1}}}}}));
  EXPECT_EQ(events_named(panel_page, "tick").size(), 1u);
  EXPECT_TRUE(events_named(panel_page, "only-main").empty());

  // Unlistening ends the main window's subscription only.
  call(main, 7, "plugin:event|unlisten", {{"eventId", main_tick["ok"]}});
  main.forget_received();
  panel_page.forget_received();
  shell.emit("tick", 2);
  ASSERT_TRUE(pump_until([&] { return events_named(panel_page, "tick").size() == 1; }));
  EXPECT_TRUE(events_named(main, "tick").empty());

  // Hiding from screen capture reaches both windows.
  EXPECT_EQ(call(main, 8, "set_hidden", {{"hidden", false}}), (Json{{"ok", false}}));
  EXPECT_FALSE(hidden.get());
  ASSERT_GE(exclusion.calls.size(), 4u);
  std::set<HWND> unhidden;
  for (auto it = exclusion.calls.end() - 2; it != exclusion.calls.end(); ++it) {
    EXPECT_FALSE(it->excluded);
    unhidden.insert(it->window);
  }
  EXPECT_EQ(unhidden, (std::set<HWND>{shell.find_window("main"), shell.find_window("panel")}));

  // A message that is no call goes unanswered; so does anything a page of another origin posts, and it
  // hears none of the events the program's page listened to.
  main.forget_received();
  main.page_posts(R"({"cmd":"plugin:app|version"})");
  ASSERT_TRUE(main.page_navigates("http://localhost:8710/connect"));
  main.page_posts(R"({"id":9,"cmd":"plugin:app|version"})");
  shell.emit("only-main", "y");
  call(panel_page, 10, "plugin:app|version");  // by then, anything for the main window would have come
  EXPECT_TRUE(main.received().empty());
}

TEST_F(Win32ShellTest, TheMainWindowSendsOtherSitesToTheSystemAndOpensNoWindows) {
  StandInWebView& main = open_main();
  StandInWebView& panel_page = open(panel_window_description("panel/1", ScreenRect{40, 40, 400, 560}));

  EXPECT_FALSE(main.page_navigates("https://example.org/article"));
  EXPECT_EQ(main.source(), "torvel://localhost/index.html");
  EXPECT_FALSE(main.page_navigates("file:///C:/windows/win.ini"));  // nothing the system is given
  main.page_opens_window("https://example.org/new");
  main.page_opens_window("mailto:someone@example.org");
  for (int i = 0; i < 5; ++i) main.page_opens_window("https://example.org/flood/" + std::to_string(i), false);
  panel_page.page_opens_window("https://example.org/from-panel");
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/article", "https://example.org/new",
                                              "mailto:someone@example.org", "https://example.org/flood/0",
                                              "https://example.org/flood/1", "https://example.org/flood/2"}));

  // The website signs in inside the main window and sends it back to the program's document, a redirect
  // the window follows as a navigation of its own.
  ASSERT_TRUE(main.page_navigates("http://localhost:8710/connect"));
  EXPECT_FALSE(main.page_navigates("torvel://localhost/auth/callback?code=1", true, true));
  ASSERT_TRUE(pump_until([&] { return main.source() == "torvel://localhost/auth/callback?code=1"; }));
  ASSERT_TRUE(main.last_response());
  EXPECT_EQ(main.last_response()->content_type, "text/html");
}

TEST_F(Win32ShellTest, PanelCommandsOpenOneTopmostPanelBesideTheMainWindowAndCloseIt) {
  StandInWebView& main = open_main();
  HWND main_window = shell.find_window("main");
  SetWindowPos(main_window, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  call(main, 1, "plugin:event|listen", {{"event", "panel-opened"}});
  call(main, 2, "plugin:event|listen", {{"event", "panel-closed"}});

  EXPECT_EQ(call(main, 3, "open_panel", {{"sessionId", "3f2a-77/../x"}}), (Json{{"ok", nullptr}}));
  HWND panel_window = shell.find_window("panel");
  ASSERT_NE(panel_window, nullptr);
  EXPECT_TRUE(ex_style(panel_window) & WS_EX_TOPMOST);
  ASSERT_TRUE(pump_until([&] { return views.in(panel_window) != nullptr; }));
  EXPECT_EQ(views.in(panel_window)->source(), "torvel://localhost/panel/3f2a-77x");
  // Right of the main window, top edges level, unless the screen has no room there.
  RECT main_frame{}, panel_frame{};
  GetWindowRect(main_window, &main_frame);
  GetWindowRect(panel_window, &panel_frame);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(main_window, MONITOR_DEFAULTTONEAREST), &monitor);
  const ScreenRect expected =
      place_panel(std::nullopt, {main_frame.left, main_frame.top, main_frame.right - main_frame.left,
                                 main_frame.bottom - main_frame.top},
                  {monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right - monitor.rcWork.left,
                   monitor.rcWork.bottom - monitor.rcWork.top},
                  kPanelWidth, kPanelHeight);
  EXPECT_EQ(panel_frame.left, expected.x);
  EXPECT_EQ(panel_frame.top, expected.y);
  ASSERT_TRUE(pump_until([&] { return events_named(main, "panel-opened").size() == 1; }));

  // A second call raises the panel it finds, without a second "panel-opened".
  EXPECT_EQ(call(main, 4, "open_panel", {{"sessionId", "other"}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(shell.find_window("panel"), panel_window);
  EXPECT_EQ(call(main, 5, "is_panel_open"), (Json{{"ok", true}}));

  // The user moves it; closing keeps its place for the next one.
  SetWindowPos(panel_window, nullptr, 77, 66, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(call(main, 6, "close_panel"), (Json{{"ok", nullptr}}));
  EXPECT_FALSE(IsWindow(panel_window));
  EXPECT_EQ(call(main, 7, "is_panel_open"), (Json{{"ok", false}}));
  ASSERT_TRUE(pump_until([&] { return events_named(main, "panel-closed").size() == 1; }));
  EXPECT_EQ(events_named(main, "panel-opened").size(), 1u);
  std::ifstream kept(place_file.c_str());
  std::string place((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  auto parsed = parse_panel_place(place);
  ASSERT_TRUE(parsed) << place;
  EXPECT_EQ(parsed->x, 77);
  EXPECT_EQ(parsed->y, 66);

  EXPECT_EQ(call(main, 8, "open_panel", {{"sessionId", "again"}}), (Json{{"ok", nullptr}}));
  GetWindowRect(shell.find_window("panel"), &panel_frame);
  EXPECT_EQ(panel_frame.left, 77);
  EXPECT_EQ(panel_frame.top, 66);
}

TEST_F(Win32ShellTest, TheProgramsWindowsStepAsideForAPictureAndComeBackAsTheyWere) {
  open_main();
  open(panel_window_description("panel/1", ScreenRect{60, 50, 400, 560}));
  HWND main_window = shell.find_window("main");
  HWND panel_window = shell.find_window("panel");
  SetForegroundWindow(main_window);
  RECT panel_before{};
  GetWindowRect(panel_window, &panel_before);

  Win32OwnWindows own([this] {
    std::vector<HWND> windows;
    for (const auto& label : shell.labels()) windows.push_back(shell.find_window(label));
    return windows;
  });
  // The capture runs on a worker; the main thread keeps turning meanwhile.
  std::atomic<int> step{0};
  std::thread picture([&] {
    own.hide();
    step = 1;
    while (step != 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    own.restore();
    step = 3;
  });
  ASSERT_TRUE(pump_until([&] { return step == 1; }));
  EXPECT_FALSE(IsWindowVisible(main_window));
  EXPECT_FALSE(IsWindowVisible(panel_window));
  step = 2;
  ASSERT_TRUE(pump_until([&] { return step == 3; }));
  picture.join();
  EXPECT_TRUE(IsWindowVisible(main_window));
  EXPECT_TRUE(IsWindowVisible(panel_window));
  EXPECT_EQ(GetForegroundWindow(), main_window);
  EXPECT_TRUE(ex_style(panel_window) & WS_EX_TOPMOST);
  RECT panel_after{};
  GetWindowRect(panel_window, &panel_after);
  EXPECT_TRUE(EqualRect(&panel_before, &panel_after));
}

TEST_F(Win32ShellTest, ClosingTheLastWindowEndsTheMessageLoop) {
  open_main();
  open(panel_window_description("panel/1", ScreenRect{40, 40, 400, 560}));
  shell.destroy_window("panel");
  EXPECT_FALSE(shell.has_window("panel"));
  EXPECT_TRUE(shell.has_window("main"));
  // The title bar's close button goes the same way as destroy_window.
  PostMessageW(shell.find_window("main"), WM_CLOSE, 0, 0);
  ASSERT_TRUE(pump_until([&] { return quit; }));
  EXPECT_TRUE(shell.labels().empty());
}

TEST_F(Win32ShellTest, AWebViewThatCannotBeMadeIsReportedWithItsReason) {
  StandInWebViews refusing("no WebView2 runtime");
  Win32Shell refused(app, commands, hidden, exclusion, refusing,
                     Win32Shell::Options{nullptr,
                                         [this](const std::string& label, const std::string& error) {
                                           failures.emplace_back(label, error);
                                         },
                                         L"", false});
  WindowSpec spec;
  spec.label = "main";
  ASSERT_EQ(refused.create_window(spec), std::nullopt);
  ASSERT_TRUE(pump_until([&] { return !failures.empty(); }));
  EXPECT_EQ(failures, (std::vector<std::pair<std::string, std::string>>{{"main", "no WebView2 runtime"}}));
  EXPECT_EQ(refused.web_view("main"), nullptr);
}

}  // namespace
}  // namespace torvel
