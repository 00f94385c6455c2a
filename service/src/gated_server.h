#pragma once
#include <httplib.h>

#include <memory>

#include "request_gate.h"

namespace tv {

// cpp-httplib's server with a waiting room in front of its worker pool. The library gives each
// connection a worker for as long as the client takes to send its request, and its read timeout
// restarts with every byte: a few clients sending one byte a second hold every worker. Here a worker
// takes a connection only once a whole request has arrived; the waiting room reads all unfinished
// requests on one thread, enforces the deadlines and the connection bounds of GateLimits, and answers
// 408, 411, 431 or 503 itself.
class GatedServer : public httplib::Server {
 public:
  GatedServer(GateLimits limits, int threads);
  ~GatedServer() override;

  // bind_to_port with a longer queue of connections waiting to be accepted: the library asks for 5,
  // and a burst of connections beyond that waits a second for its retransmitted handshake.
  bool bind_and_queue(const std::string &host, int port);

  class Room;

  // The socket of the connection whose request the calling worker is answering, or -1. A long-lived
  // answer (an event stream) watches it to notice a client that has gone away while nothing is written.
  static int current_socket();

 private:
  bool process_and_close_socket(socket_t sock) override;
  struct Connection;
  void serve_one(Connection connection);

  GateLimits limits_;
  std::unique_ptr<Room> room_;
};

}  // namespace tv
