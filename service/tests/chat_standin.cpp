/*
 * Runs a loopback httplib server on a background thread that answers POST /v1/chat/completions by
 * following a StandInScript. The reply is either one JSON completion or a chunked event stream of
 * one token per call, ending in a stop chunk and [DONE], or else breaking or stalling as scripted.
 * The script is read under the mutex once per request, so set_script changes the next request and
 * not one already streaming. The request count, the last body and the time the last token was sent
 * are recorded for tests to check.
 */
#include "chat_standin.h"

namespace tvtest {

namespace {
long long epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string chunk(const std::string &words) {
  nlohmann::json c = {{"id", "chatcmpl-1"},
                      {"object", "chat.completion.chunk"},
                      {"choices", {{{"index", 0}, {"delta", {{"content", words}}}, {"finish_reason", nullptr}}}}};
  return "data: " + c.dump() + "\n\n";
}
}  // namespace

// The 16 words repeat in a cycle: token(0) is "I", token(1) is " led", and token(16) is " I"
// again.
std::string ChatStandIn::token(int i) {
  static const char *words[] = {"I", "led", "the", "migration", "of", "forty", "services", "to", "Kubernetes,",
                                "which", "cut", "deploy", "time", "by", "seventy", "percent."};
  std::string w = words[i % (sizeof words / sizeof *words)];
  return i == 0 ? w : " " + w;
}

std::string ChatStandIn::answer(int tokens) {
  std::string out;
  for (int i = 0; i < tokens; ++i) out += token(i);
  return out;
}

ChatStandIn::ChatStandIn(StandInScript script, int port) : script_(script) {
  server_.Post("/v1/chat/completions", [this](const httplib::Request &req, httplib::Response &res) {
    ++requests;
    {
      std::lock_guard lock(mutex_);
      last_body_ = nlohmann::json::parse(req.body, nullptr, false);
    }
    // The script is copied here, and the stream lambda captures that copy, so a later set_script
    // cannot change a stream that is already running.
    StandInScript s = this->script();
    bool streamed = false;
    {
      std::lock_guard lock(mutex_);
      streamed = last_body_.is_object() && last_body_.value("stream", false);
    }
    if (s.plain || !streamed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(s.first_token_ms));
      last_token_sent_ms = epoch_ms();
      res.set_content(
          nlohmann::json{{"choices", {{{"message", {{"role", "assistant"}, {"content", answer(s.tokens)}}}}}}}.dump(),
          "application/json");
      return;
    }
    // httplib calls the provider again and again, and each call sends at most one token. The
    // shared counter remembers how many tokens have gone out and stays alive between calls.
    auto sent = std::make_shared<int>(0);
    res.set_chunked_content_provider("text/event-stream", [this, s, sent](size_t, httplib::DataSink &sink) {
      int i = *sent;
      // This check comes before the token check, so break_after = 0 drops the connection before
      // any token is sent.
      if (i == s.break_after) return false;  // the connection drops without an end
      if (i == s.stall_after) {
        // Silent until the client gives up (or the stand-in stops).
        while (sink.is_writable() && server_.is_running())
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return false;
      }
      if (i == s.tokens) {
        std::string end = "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";
        sink.write(end.data(), end.size());
        sink.done();
        return true;
      }
      // Only the first token waits first_token_ms. With the defaults, 150 tokens take 400 + 149 ×
      // 40 = 6360 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? s.first_token_ms : s.token_interval_ms));
      std::string text = chunk(token(i));
      if (!sink.write(text.data(), text.size())) return false;
      if (i == s.tokens - 1) last_token_sent_ms = epoch_ms();
      ++*sent;
      return true;
    });
  });
  // Port 0 means any free port. If binding a given port fails, port_ is left at 0.
  port_ = port ? (server_.bind_to_port("127.0.0.1", port) ? port : 0) : server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

ChatStandIn::~ChatStandIn() {
  server_.stop();
  thread_.join();
}

void ChatStandIn::set_script(const StandInScript &script) {
  std::lock_guard lock(mutex_);
  script_ = script;
}

StandInScript ChatStandIn::script() const {
  std::lock_guard lock(mutex_);
  return script_;
}

nlohmann::json ChatStandIn::last_body() const {
  std::lock_guard lock(mutex_);
  return last_body_;
}

}  // namespace tvtest
