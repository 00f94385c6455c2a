#pragma once
// A stand-in for an OpenAI-compatible chat endpoint that streams its answer the way real servers do:
// server-sent events of choices[0].delta.content, then [DONE]. Its timing and its faults are set per
// run: the wait for the first token, the pace, the length, a connection that breaks or stalls.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace tvtest {

struct StandInScript {
  int first_token_ms = 400;
  int token_interval_ms = 40;  // 25 tokens/s
  int tokens = 150;
  int break_after = -1;  // the connection is dropped after this many tokens
  int stall_after = -1;  // nothing more is sent after this many tokens (until the client gives up)
  bool plain = false;    // answers with one JSON completion, as a server that ignores stream: true
};

class ChatStandIn {
 public:
  explicit ChatStandIn(StandInScript script = {}, int port = 0);
  ~ChatStandIn();
  ChatStandIn(const ChatStandIn &) = delete;
  ChatStandIn &operator=(const ChatStandIn &) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  int port() const { return port_; }
  void set_script(const StandInScript &script);

  // The words of token i (each begins with a space but the first) and the whole answer of n tokens.
  static std::string token(int i);
  static std::string answer(int tokens);

  std::atomic<int> requests{0};
  // Milliseconds since the epoch at which the last request's final token was sent (0 before).
  std::atomic<long long> last_token_sent_ms{0};
  nlohmann::json last_body() const;

 private:
  StandInScript script() const;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  StandInScript script_;
  nlohmann::json last_body_;
};

}  // namespace tvtest
