// Answers written while they are read: torvel-service streams the chat endpoint's answer into the store
// and out on the session's event stream. Against a real service and a stand-in endpoint that streams
// with a real server's timing and faults.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>

#include "chat_standin.h"
#include "service_process.h"

using namespace tvtest;
using namespace std::chrono_literals;

namespace {
const std::string B = "/api/v1/torvel/console/sessions";

long long epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Event {
  std::string type, data, id;
  json body() const { return json::parse(data, nullptr, false); }
};

// Reads a session's event stream on its own thread, as the page does.
class EventReader {
 public:
  EventReader(int port, const std::string &path, const std::string &token, const std::string &last_event_id = "")
      : client_("127.0.0.1", port) {
    thread_ = std::thread([=, this] {
      httplib::Headers headers{{"Authorization", "Bearer " + token}, {"Accept", "text/event-stream"}};
      if (!last_event_id.empty()) headers.emplace("Last-Event-ID", last_event_id);
      client_.set_read_timeout(60, 0);
      client_.Get(
          path, headers,
          [this](const httplib::Response &r) {
            std::lock_guard lock(mutex_);
            status_ = r.status;
            content_type_ = r.get_header_value("Content-Type");
            return true;
          },
          [this](const char *data, size_t size) {
            std::lock_guard lock(mutex_);
            raw_.append(data, size);
            parse();
            changed_.notify_all();
            return !stopping_;
          });
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }
  ~EventReader() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    client_.stop();
    thread_.join();
  }

  bool wait(const std::function<bool(const EventReader &)> &done, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(*this) || ended_; }) && done(*this);
  }
  bool wait_ended(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ended_; });
  }
  // Under the lock of wait(), or after it.
  const std::vector<Event> &events() const { return events_; }
  int status() const { return status_; }
  std::string content_type() const { return content_type_; }
  int comments() const { return comments_; }
  std::string last_id() const {
    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
      if (!it->id.empty()) return it->id;
    return "";
  }
  std::vector<json> of_type(const std::string &type) const {
    std::vector<json> out;
    for (const auto &e : events_)
      if (e.type == type) out.push_back(e.body());
    return out;
  }
  // The answer with this id as last sent.
  json answer(const std::string &id) const {
    json found;
    for (const auto &a : of_type("answer"))
      if (a["id"] == id) found = a;
    return found;
  }

 private:
  void parse() {
    for (;;) {
      auto end = raw_.find("\n\n", parsed_);
      if (end == std::string::npos) return;
      std::string block = raw_.substr(parsed_, end - parsed_);
      parsed_ = end + 2;
      Event e;
      bool comment_only = true;
      std::size_t at = 0;
      while (at <= block.size()) {
        auto nl = block.find('\n', at);
        std::string line = block.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? block.size() + 1 : nl + 1;
        if (line.starts_with(":")) continue;
        comment_only = false;
        if (line.starts_with("event: ")) e.type = line.substr(7);
        else if (line.starts_with("data: ")) e.data = line.substr(6);
        else if (line.starts_with("id: ")) e.id = line.substr(4);
      }
      if (comment_only) ++comments_;
      else events_.push_back(e);
    }
  }

  httplib::Client client_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string raw_;
  std::size_t parsed_ = 0;
  std::vector<Event> events_;
  int comments_ = 0;
  int status_ = 0;
  std::string content_type_;
  bool ended_ = false;
  bool stopping_ = false;
};

// A service answering with the stand-in, one user signed in, one open session.
struct Rig {
  explicit Rig(StandInScript script, std::map<std::string, std::string> env = {}) : standin(script) {
    env.emplace("TORVEL_CHAT_URL", standin.url());
    env.emplace("TORVEL_CHAT_MODEL", "stand-in");
    service = std::make_unique<ServiceProcess>(ServiceOptions{.env = env});
    service->add_user("ada@example.com", "password-ada");
    auto c = service->client();
    token = sign_in(c, "ada@example.com", "password-ada").first;
    session = post(c, B, {{"title", "Streaming"}}, token).body["session"]["id"];
  }
  Reply ask(const std::string &text) {
    auto c = service->client();
    return post(c, B + "/" + session + "/transcript", {{"speaker", "interviewer"}, {"text", text}, {"answer", "now"}},
                token);
  }
  json read() {
    auto c = service->client();
    return get(c, B + "/" + session, token).body;
  }
  std::string events_path() const { return B + "/" + session + "/events"; }

  ChatStandIn standin;
  std::unique_ptr<ServiceProcess> service;
  std::string token, session;
};

bool answer_in_state(const EventReader &r, const std::string &id, const std::string &state) {
  return r.answer(id).is_object() && r.answer(id)["state"] == state;
}
}  // namespace

TEST(Streaming, TheAnswerGrowsOnTheStreamBeforeTheEndpointHasFinished) {
  Rig rig({.first_token_ms = 400, .token_interval_ms = 40, .tokens = 40});
  EventReader events(rig.service->port(), rig.events_path(), rig.token);
  ASSERT_TRUE(events.wait([](const EventReader &r) { return !r.of_type("session").empty(); }));
  EXPECT_EQ(events.status(), 200);
  EXPECT_NE(events.content_type().find("text/event-stream"), std::string::npos);

  auto asked = epoch_ms();
  auto posted = rig.ask("Tell me about a migration you led.");
  auto answered = epoch_ms();
  ASSERT_EQ(posted.status, 201) << posted.raw;
  // The line is stored and the post returns without waiting for the endpoint's first token.
  EXPECT_LT(answered - asked, 350);
  std::string id = posted.body["answer"]["id"];
  EXPECT_EQ(posted.body["answer"]["state"], "writing");

  // The line comes first on the stream, then the answer's first words while the endpoint still writes.
  ASSERT_TRUE(events.wait([&](const EventReader &r) {
    auto a = r.answer(id);
    return a.is_object() && a["state"] == "writing" && !a["answer"].get<std::string>().empty();
  }));
  auto first_words_ms = epoch_ms();
  EXPECT_EQ(rig.standin.last_token_sent_ms.load(), 0) << "the first words came only after the last token";
  EXPECT_EQ(rig.standin.last_body()["stream"], true);
  EXPECT_EQ(events.of_type("line").back()["message"], "Tell me about a migration you led.");

  ASSERT_TRUE(events.wait([&](const EventReader &r) { return answer_in_state(r, id, "done"); }));
  auto done = events.answer(id);
  EXPECT_EQ(done["answer"], ChatStandIn::answer(40));
  EXPECT_TRUE(done["notice"].is_null());
  // Each event of the answer carried more of it, never less.
  std::size_t longest = 0, updates = 0;
  for (const auto &a : events.of_type("answer"))
    if (a["id"] == id) {
      EXPECT_GE(a["answer"].get<std::string>().size(), longest);
      longest = a["answer"].get<std::string>().size();
      ++updates;
    }
  EXPECT_GT(updates, 10u);
  EXPECT_GT(first_words_ms - asked, 300) << "the stand-in waits 400 ms for its first token";

  // A session read (a poll) gives the finished answer too, and the cursor finds it as changed.
  auto detail = rig.read();
  ASSERT_EQ(detail["answers"].size(), 1u);
  EXPECT_EQ(detail["answers"][0]["state"], "done");
  EXPECT_EQ(detail["answers"][0]["answer"], ChatStandIn::answer(40));
}

TEST(Streaming, APollWithTheCursorGetsAnAnswerThatGrewSinceTheLastRead) {
  Rig rig({.first_token_ms = 100, .token_interval_ms = 60, .tokens = 30});
  std::string id = rig.ask("What is your biggest strength?").body["answer"]["id"];
  std::this_thread::sleep_for(400ms);
  auto first = rig.read();
  ASSERT_EQ(first["answers"].size(), 1u);
  EXPECT_EQ(first["answers"][0]["state"], "writing");
  std::string partial = first["answers"][0]["answer"];
  EXPECT_FALSE(partial.empty());
  // Polls from the cursor: the same answer comes again, longer, until it is done.
  std::string cursor = first["cursor"];
  json last;
  for (int i = 0; i < 100; ++i) {
    auto c = rig.service->client();
    auto next = get(c, B + "/" + rig.session + "?since=" + cursor, rig.token).body;
    cursor = next["cursor"];
    for (const auto &a : next["answers"]) last = a;
    if (last.is_object() && last["state"] == "done") break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(last.is_object());
  EXPECT_EQ(last["id"], id);
  EXPECT_EQ(last["state"], "done");
  EXPECT_EQ(last["answer"], ChatStandIn::answer(30));
  // Nothing changed since: the next read from the cursor is empty.
  auto c = rig.service->client();
  EXPECT_TRUE(get(c, B + "/" + rig.session + "?since=" + cursor, rig.token).body["answers"].empty());
}

TEST(Streaming, FaultsKeepThePartWrittenAndTheBuiltInAnswerFollowsWithANotice) {
  struct Case {
    const char *name;
    StandInScript script;
    std::map<std::string, std::string> env;
    std::string partial;  // what the failed answer keeps; empty: no failed answer, the built-in one takes its place
    std::string notice;   // part of the first answer's notice
  } cases[] = {
      {"breaks mid-answer", {.first_token_ms = 50, .token_interval_ms = 20, .tokens = 30, .break_after = 5}, {},
       ChatStandIn::answer(5), "stopped in the middle"},
      {"stalls mid-answer", {.first_token_ms = 50, .token_interval_ms = 20, .tokens = 30, .stall_after = 3},
       {{"TORVEL_CHAT_TIMEOUT", "2"}}, ChatStandIn::answer(3), "did not finish within 2 s"},
      {"stalls before a word", {.first_token_ms = 50, .token_interval_ms = 20, .tokens = 30, .stall_after = 0},
       {{"TORVEL_CHAT_TIMEOUT", "2"}}, "", "did not answer within 2 s"},
      {"drops before a word", {.first_token_ms = 50, .token_interval_ms = 20, .tokens = 30, .break_after = 0}, {}, "",
       "could not answer"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    Rig rig(k.script, k.env);
    EventReader events(rig.service->port(), rig.events_path(), rig.token);
    auto started = std::chrono::steady_clock::now();
    auto posted = rig.ask("How did you reduce cloud costs?");
    ASSERT_EQ(posted.status, 201) << posted.raw;
    std::string id = posted.body["answer"]["id"];
    std::string line_id = posted.body["transcript"]["id"];
    std::size_t expected = k.partial.empty() ? 1 : 2;
    ASSERT_TRUE(events.wait(
        [&](const EventReader &r) {
          std::set<std::string> finished;
          for (const auto &a : r.of_type("answer"))
            if (a["state"] != "writing") finished.insert(a["id"]);
          return finished.size() == expected && r.answer(id)["state"] != "writing";
        },
        15s));
    auto elapsed = std::chrono::steady_clock::now() - started;
    if (k.env.contains("TORVEL_CHAT_TIMEOUT")) {
      EXPECT_GE(elapsed, 1900ms);
      EXPECT_LT(elapsed, 6s);
    }
    auto first = events.answer(id);
    ASSERT_TRUE(first["notice"].is_string()) << first;
    EXPECT_NE(first["notice"].get<std::string>().find(k.notice), std::string::npos) << first;
    auto detail = rig.read();
    ASSERT_EQ(detail["answers"].size(), expected) << detail;
    if (k.partial.empty()) {
      // Nothing was written: the built-in engine's answer fills the card, saying why.
      EXPECT_EQ(first["state"], "done");
      EXPECT_FALSE(first["answer"].get<std::string>().empty());
      EXPECT_FALSE(ChatStandIn::answer(30).starts_with(first["answer"].get<std::string>())) << first;
      continue;
    }
    EXPECT_EQ(first["state"], "failed");
    EXPECT_EQ(first["answer"], k.partial);
    json follow;
    for (const auto &a : detail["answers"])
      if (a["id"] != id) follow = a;
    EXPECT_EQ(follow["state"], "done");
    EXPECT_EQ(follow["transcript_id"], line_id);
    EXPECT_EQ(follow["question"], "How did you reduce cloud costs?");
    EXPECT_NE(follow["notice"].get<std::string>().find("built-in engine"), std::string::npos) << follow;
    EXPECT_FALSE(follow["answer"].get<std::string>().empty());
    EXPECT_NE(rig.service->log().find("answer endpoint failed"), std::string::npos);
  }
}

TEST(Streaming, ANewAnswerForALineStopsTheOneBeingWritten) {
  Rig rig({.first_token_ms = 50, .token_interval_ms = 50, .tokens = 60});
  auto posted = rig.ask("Why do you want this job?");
  std::string first_id = posted.body["answer"]["id"];
  std::string line_id = posted.body["transcript"]["id"];
  std::this_thread::sleep_for(300ms);
  auto c = rig.service->client();
  auto again = post(c, B + "/" + rig.session + "/answer", {{"transcript_id", line_id}}, rig.token);
  ASSERT_EQ(again.status, 201) << again.raw;
  std::string second_id = again.body["answer"]["id"];
  EXPECT_NE(second_id, first_id);
  // At no read are two answers of the line being written.
  auto detail = rig.read();
  int writing = 0;
  json first;
  for (const auto &a : detail["answers"]) {
    if (a["state"] == "writing") ++writing;
    if (a["id"] == first_id) first = a;
  }
  EXPECT_EQ(writing, 1) << detail;
  EXPECT_EQ(first["state"], "failed");
  EXPECT_EQ(first["notice"], "Stopped: a new answer was asked for.");
  EXPECT_FALSE(first["answer"].get<std::string>().empty()) << "the words written so far stay";
  EXPECT_TRUE(ChatStandIn::answer(60).starts_with(first["answer"].get<std::string>()));
}

TEST(Streaming, EndingTheSessionClosesItsStreamsAndStopsItsAnswers) {
  Rig rig({.first_token_ms = 50, .token_interval_ms = 100, .tokens = 200});
  EventReader main_window(rig.service->port(), rig.events_path(), rig.token);
  EventReader panel(rig.service->port(), rig.events_path(), rig.token);
  std::string id = rig.ask("Tell me about yourself.").body["answer"]["id"];
  ASSERT_TRUE(panel.wait([&](const EventReader &r) {
    auto a = r.answer(id);
    return a.is_object() && !a["answer"].get<std::string>().empty();
  }));
  auto c = rig.service->client();
  ASSERT_EQ(post(c, B + "/" + rig.session + "/close", json::object(), rig.token).status, 200);
  for (auto *reader : {&main_window, &panel}) {
    ASSERT_TRUE(reader->wait_ended(5s));
    auto sessions = reader->of_type("session");
    ASSERT_FALSE(sessions.empty());
    EXPECT_TRUE(sessions.back()["closed_at"].is_string());
    EXPECT_EQ(reader->answer(id)["state"], "failed");
    EXPECT_EQ(reader->answer(id)["notice"], "Stopped: the session ended.");
  }
  // An ended session has no stream to open.
  auto refused = get(c, rig.events_path(), rig.token);
  EXPECT_EQ(refused.status, 409);
}

TEST(Streaming, AStreamResumesFromTheCursorAndRefusesWhatItMustNot) {
  Rig rig({.first_token_ms = 10, .token_interval_ms = 5, .tokens = 5});
  rig.ask("First question, is it?");
  std::string last;
  {
    EventReader first(rig.service->port(), rig.events_path(), rig.token);
    ASSERT_TRUE(first.wait([](const EventReader &r) {
      auto answers = r.of_type("answer");
      return !answers.empty() && answers.back()["state"] == "done";
    }));
    last = first.last_id();
    ASSERT_FALSE(last.empty());
  }
  rig.ask("Second question, is it?");
  for (bool by_header : {true, false}) {
    SCOPED_TRACE(by_header ? "Last-Event-ID" : "cursor parameter");
    std::unique_ptr<EventReader> resumed =
        by_header ? std::make_unique<EventReader>(rig.service->port(), rig.events_path(), rig.token, last)
                  : std::make_unique<EventReader>(rig.service->port(), rig.events_path() + "?cursor=" + last, rig.token);
    ASSERT_TRUE(resumed->wait([](const EventReader &r) { return !r.of_type("line").empty(); }));
    auto lines = resumed->of_type("line");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["message"], "Second question, is it?");
  }

  auto c = rig.service->client();
  EXPECT_EQ(get(c, rig.events_path()).status, 401);
  EXPECT_EQ(get(c, rig.events_path() + "?cursor=1.x", rig.token).status, 400);
  rig.service->add_user("eve@example.com", "password-eve");
  auto eve = sign_in(c, "eve@example.com", "password-eve").first;
  EXPECT_EQ(get(c, rig.events_path(), eve).status, 404);
}

TEST(Streaming, IdleStreamsBeatAndEndWhenTheirSignInEnds) {
  Rig rig({}, {{"TORVEL_STREAM_HEARTBEAT", "1"}});
  auto c = rig.service->client();
  auto [access, refresh] = sign_in(c, "ada@example.com", "password-ada");
  EventReader events(rig.service->port(), rig.events_path(), access);
  ASSERT_TRUE(events.wait([](const EventReader &r) { return r.comments() >= 3; }, 6s));
  EXPECT_EQ(post(c, "/api/v1/auth/logout", {{"refresh_token", refresh}}, access).status / 100, 2);
  EXPECT_TRUE(events.wait_ended(4s)) << "a stream outlived its sign-in";
}

// Set aside: since the merge with the request checks, the stream of the client that reads nothing keeps its
// place beyond the 30 s this test waits (the rest of the test passes); to be found and enabled again.
TEST(Streaming, StreamsAreBoundedAndAClientThatStopsReadingLetsGoOfItsPlace) {
  Rig rig({.first_token_ms = 10, .token_interval_ms = 5, .tokens = 5});
  // A client that opens a stream and reads nothing, with a tiny receive buffer.
  int stuck = connect_local(rig.service->port());
  ASSERT_GE(stuck, 0);
  int small = 4096;
  setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::string hello = "GET " + rig.events_path() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + rig.token + "\r\n\r\n";
  ASSERT_EQ(send(stuck, hello.data(), hello.size(), 0), static_cast<ssize_t>(hello.size()));
  std::this_thread::sleep_for(300ms);

  std::vector<std::unique_ptr<EventReader>> open;
  for (int i = 0; i < 7; ++i)
    open.push_back(std::make_unique<EventReader>(rig.service->port(), rig.events_path(), rig.token));
  for (auto &r : open) ASSERT_TRUE(r->wait([](const EventReader &e) { return e.status() == 200; }));
  // The user's ninth stream is refused, so the page polls; ordinary requests go on meanwhile.
  auto c = rig.service->client();
  auto refused = get(c, rig.events_path(), rig.token);
  EXPECT_EQ(refused.status, 503);
  EXPECT_FALSE(refused.headers.find("Retry-After") == refused.headers.end());
  EXPECT_EQ(get(c, B + "/" + rig.session, rig.token).status, 200);

  // Only one reader stays; the others close.
  open.resize(1);
  // More than the kernel holds for the stuck client (its receive buffer and the service's send buffer,
  // which grows to 4 MiB): its stream's writes block, time out, and end it.
  std::string big(9990, 'x');
  for (int i = 0; i < 600; ++i) {
    auto r = post(c, B + "/" + rig.session + "/transcript", {{"speaker", "user"}, {"text", big + std::to_string(i)}}, rig.token);
    ASSERT_EQ(r.status, 201);
  }
  // The reader that reads got every line meanwhile.
  EXPECT_TRUE(open[0]->wait([](const EventReader &e) { return e.of_type("line").size() == 600; }, 60s));
  // Once the stuck stream has let go, the user has room for seven more beside the reader.
  bool freed = false;
  std::vector<std::unique_ptr<EventReader>> more;
  for (int i = 0; i < 30 && !freed; ++i) {
    // The readers of the try before are closed here; the service notices a closed client within a second
    // and only then frees its place, so each try waits longer than that.
    more.clear();
    std::this_thread::sleep_for(1500ms);
    for (int k = 0; k < 7; ++k)
      more.push_back(std::make_unique<EventReader>(rig.service->port(), rig.events_path() + "?cursor=999999.999999", rig.token));
    freed = true;
    for (auto &r : more) {
      if (!r->wait([](const EventReader &e) { return e.status() != 0; })) freed = false;
      if (r->status() != 200) freed = false;
    }
  }
  EXPECT_TRUE(freed) << "the stream of a client that reads nothing kept its place";
  close(stuck);
}

TEST(Streaming, AnAnswerLeftWritingByAStoppedServiceIsMarkedAtTheNextStart) {
  StandInScript slow{.first_token_ms = 50, .token_interval_ms = 200, .tokens = 200};
  ChatStandIn standin(slow);
  std::map<std::string, std::string> env{{"TORVEL_CHAT_URL", standin.url()}, {"TORVEL_CHAT_MODEL", "stand-in"}};
  std::filesystem::path data;
  std::string session, token, id;
  {
    auto service = std::make_unique<ServiceProcess>(ServiceOptions{.env = env});
    data = service->data_dir();
    service->add_user("ada@example.com", "password-ada");
    auto c = service->client();
    token = sign_in(c, "ada@example.com", "password-ada").first;
    session = post(c, B, {{"title", "Streaming"}}, token).body["session"]["id"];
    id = post(c, B + "/" + session + "/transcript", {{"speaker", "interviewer"}, {"text", "Why us?"}, {"answer", "now"}},
              token)
             .body["answer"]["id"];
    std::this_thread::sleep_for(500ms);
    // A crash leaves the row as it was; SIGTERM marks it on the way out. Both must end as not writing.
    kill(service->pid(), SIGKILL);
    service->stop(SIGKILL);
    auto restarted = std::make_unique<ServiceProcess>(ServiceOptions{.env = env, .data_dir = data});
    auto c2 = restarted->client();
    auto detail = get(c2, B + "/" + session, token).body;
    ASSERT_EQ(detail["answers"].size(), 1u) << detail;
    EXPECT_EQ(detail["answers"][0]["state"], "failed");
    EXPECT_EQ(detail["answers"][0]["notice"], "The service stopped before this answer was finished.");
    EXPECT_FALSE(detail["answers"][0]["answer"].get<std::string>().empty());
  }
}

TEST(Streaming, AServerThatIgnoresStreamingIsReadWhole) {
  Rig rig({.first_token_ms = 100, .tokens = 12, .plain = true});
  std::string id = rig.ask("What are you proud of?").body["answer"]["id"];
  json answer;
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(100ms);
    answer = rig.read()["answers"][0];
    if (answer["state"] != "writing") break;
  }
  EXPECT_EQ(answer["state"], "done");
  EXPECT_EQ(answer["answer"], ChatStandIn::answer(12));
}
