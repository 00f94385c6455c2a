#include "gated_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "log.h"

namespace tv {

namespace {
std::int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A short answer written by the waiting room itself, after which the connection is closed.
void refuse(int fd, int status, const char *reason, const std::string &detail) {
  std::string body = "{\"detail\":\"" + detail + "\"}";
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                     "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n\r\n" + body;
  // Best effort: a client that does not read loses the answer, not the service's time.
  (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool wait_for(int fd, short events, time_t sec, time_t usec) {
  pollfd p{fd, events, 0};
  int ms = static_cast<int>(sec * 1000 + usec / 1000);
  for (;;) {
    int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}
}  // namespace

struct GatedServer::Connection {
  int fd = -1;
  std::string ip;
  int port = 0;
  std::string received;            // bytes of the next request(s) not yet handed to the parser
  std::int64_t since_ms = 0;
  std::int64_t first_byte_ms = 0;
  std::int64_t headers_ms = 0;
  bool continue_sent = false;
  std::size_t served = 0;          // requests answered on this connection
  // After a refusal of a body that is too large, the rest of the body is read and dropped, so that the
  // client, still sending, reads the answer instead of a reset connection.
  bool draining = false;
  std::size_t drain_left = 0;
  std::int64_t drain_until_ms = 0;
};

// The stream the library's request parser reads from: first the bytes the waiting room collected,
// then (rarely: a body larger than the room holds) the socket itself.
class GateStream : public httplib::Stream {
 public:
  GateStream(int fd, std::string received, const std::string &ip, int port, time_t read_sec, time_t read_usec,
             time_t write_sec, time_t write_usec)
      : fd_(fd), received_(std::move(received)), ip_(ip), port_(port), read_sec_(read_sec), read_usec_(read_usec),
        write_sec_(write_sec), write_usec_(write_usec) {}

  bool is_readable() const override { return pos_ < received_.size() || wait_for(fd_, POLLIN, read_sec_, read_usec_); }
  bool is_writable() const override { return wait_for(fd_, POLLOUT, write_sec_, write_usec_); }
  ssize_t read(char *ptr, size_t size) override {
    if (pos_ < received_.size()) {
      size_t n = std::min(size, received_.size() - pos_);
      std::memcpy(ptr, received_.data() + pos_, n);
      pos_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!wait_for(fd_, POLLIN, read_sec_, read_usec_)) return -1;
    ssize_t n;
    do n = ::recv(fd_, ptr, size, 0);
    while (n < 0 && errno == EINTR);
    return n;
  }
  // The socket blocks, and a blocking send of more than the kernel has room for waits for the peer to
  // read, without end: a client that stops reading would hold this worker for good. So each send takes
  // what fits now, and the wait for room is the poll, bounded by the write timeout.
  ssize_t write(const char *ptr, size_t size) override {
    size_t done = 0;
    while (done < size) {
      if (!is_writable()) return -1;
      ssize_t n = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return -1;
      done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string &ip, int &port) const override {
    ip = ip_;
    port = port_;
  }
  void get_local_ip_and_port(std::string &ip, int &port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ip.clear();
    port = 0;
    if (::getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET) {
      auto *a = reinterpret_cast<sockaddr_in *>(&addr);
      inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
      port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      auto *a = reinterpret_cast<sockaddr_in6 *>(&addr);
      inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
      port = ntohs(a->sin6_port);
    }
    ip = text;
  }
  socket_t socket() const override { return fd_; }

  // What came after the request just parsed (a pipelined next request).
  std::string leftover() const { return received_.substr(std::min(pos_, received_.size())); }

 private:
  int fd_;
  std::string received_;
  size_t pos_ = 0;
  std::string ip_;
  int port_;
  time_t read_sec_, read_usec_, write_sec_, write_usec_;
};

// Bodies refused as too large are read and dropped up to this size; beyond it the connection is closed.
constexpr std::size_t kMaxDrain = 64u << 20;

// One thread that reads every connection that has no complete request yet.
class GatedServer::Room {
 public:
  Room(GateLimits limits, std::function<void(Connection)> dispatch)
      : limits_(limits), dispatch_(std::move(dispatch)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Room() {
    stop();
    if (wake_ >= 0) ::close(wake_);
  }

  void start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
  }

  // Stops reading; connections still waiting are closed (their requests never reached a handler).
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

  // A connection the listener has just accepted.
  void admit_new(int fd) {
    Connection c;
    c.fd = fd;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    char text[INET6_ADDRSTRLEN] = "";
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0) {
      if (addr.ss_family == AF_INET) {
        auto *a = reinterpret_cast<sockaddr_in *>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        c.port = ntohs(a->sin_port);
      } else if (addr.ss_family == AF_INET6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        c.port = ntohs(a->sin6_port);
      }
    }
    c.ip = text;
    c.since_ms = steady_ms();
    // Answers go out as head and body in separate writes: without this each body after the first on
    // a connection waits for the client's delayed acknowledgement.
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        refuse(fd, 503, "Service Unavailable", "The service is stopping.");
        ::close(fd);
        return;
      }
      int &from_here = per_address_[c.ip];
      if (from_here >= limits_.per_address || open_ >= limits_.total) {
        bool address = from_here >= limits_.per_address;
        if (from_here == 0) per_address_.erase(c.ip);
        refuse(fd, 503, "Service Unavailable",
               address ? "Too many connections from this address. Try again in a moment."
                       : "The service is busy. Try again in a moment.");
        ::close(fd);
        if (!warned_) log::warn(std::string("refusing connections: ") + (address ? "too many from " + c.ip : "too many open"));
        warned_ = true;
        return;
      }
      ++from_here;
      ++open_;
      warned_ = false;
      incoming_.push_back(std::move(c));
    }
    wake();
  }

  // A connection whose request was answered and that stays open for the next one.
  void admit_again(Connection c) {
    {
      std::lock_guard lock(mutex_);
      if (!stopping_) {
        incoming_.push_back(std::move(c));
        c.fd = -1;
      }
    }
    if (c.fd >= 0) release(c);
    else wake();
  }

  void release(Connection &c) {
    if (c.fd < 0) return;
    ::shutdown(c.fd, SHUT_RDWR);
    ::close(c.fd);
    c.fd = -1;
    std::lock_guard lock(mutex_);
    auto it = per_address_.find(c.ip);
    if (it != per_address_.end() && --it->second <= 0) per_address_.erase(it);
    --open_;
  }

  bool stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

 private:
  void wake() {
    std::uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
  }

  // Hands over, answers or keeps one connection; false when it left the room.
  bool settle(Connection &c, std::int64_t now, std::size_t &buffered) {
    if (c.draining) {
      if (c.drain_left > 0 && now < c.drain_until_ms) return true;
      release(c);
      return false;
    }
    RequestScan scan = scan_request(c.received);
    if (scan.headers_complete && c.headers_ms == 0) c.headers_ms = now;
    if (scan.headers_complete && (scan.chunked || scan.bad_length)) {
      if (scan.chunked) refuse(c.fd, 411, "Length Required", "Send the request body with a Content-Length.");
      else refuse(c.fd, 400, "Bad Request", "The request could not be read.");
      release(c);
      return false;
    }
    if (scan.headers_complete && scan.ranges > limits_.max_ranges) {
      refuse(c.fd, 416, "Range Not Satisfiable", "Too many ranges in one request.");
      release(c);
      return false;
    }
    if (scan.longest_line > limits_.max_header_line) {
      refuse(c.fd, 431, "Request Header Fields Too Large", "A request header is too large.");
      release(c);
      return false;
    }
    if (scan.headers_complete && scan.encoded_authorization) {
      refuse(c.fd, 401, "Unauthorized", "Please sign in.");
      release(c);
      return false;
    }
    if (!scan.headers_complete && c.received.size() > limits_.max_header_bytes) {
      refuse(c.fd, 431, "Request Header Fields Too Large", "The request headers are too large.");
      release(c);
      return false;
    }
    if (scan.headers_complete && scan.content_length > limits_.max_body) {
      refuse(c.fd, 413, "Payload Too Large", "The request body is too large.");
      std::size_t body_seen = c.received.size() - scan.header_bytes;
      if (scan.content_length > kMaxDrain || body_seen >= scan.content_length) {
        release(c);
        return false;
      }
      c.draining = true;
      c.drain_left = scan.content_length - body_seen;
      c.drain_until_ms = gate_deadline(limits_, scan, c.since_ms, c.first_byte_ms, c.headers_ms);
      c.received.clear();
      return true;
    }
    if (scan.complete(c.received.size())) {
      dispatch_(std::move(c));
      return false;
    }
    if (now >= gate_deadline(limits_, scan, c.since_ms, c.first_byte_ms, c.headers_ms)) {
      if (c.first_byte_ms != 0) refuse(c.fd, 408, "Request Timeout", "The request took too long to arrive.");
      release(c);
      return false;
    }
    if (scan.headers_complete && scan.expect_continue && !c.continue_sent) {
      static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      (void)::send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      c.continue_sent = true;
    }
    buffered += c.received.size();
    return true;
  }

  void run() {
    std::vector<Connection> waiting;
    std::vector<pollfd> polled;
    char chunk[64 * 1024];
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        for (auto &c : incoming_) waiting.push_back(std::move(c));
        incoming_.clear();
      }
      std::int64_t now = steady_ms();
      std::size_t buffered = 0;
      std::vector<Connection> kept;
      kept.reserve(waiting.size());
      for (auto &c : waiting) {
        if (c.first_byte_ms == 0 && !c.received.empty()) c.first_byte_ms = now;
        if (settle(c, now, buffered)) kept.push_back(std::move(c));
      }
      waiting.swap(kept);
      if (buffered > limits_.max_buffered) {
        // Memory for unfinished bodies is spent: the largest one goes.
        auto largest = std::max_element(waiting.begin(), waiting.end(), [](const auto &a, const auto &b) {
          return a.received.size() < b.received.size();
        });
        refuse(largest->fd, 503, "Service Unavailable", "The service is busy. Try again in a moment.");
        release(*largest);
        waiting.erase(largest);
      }
      std::int64_t next = now + 1000;
      for (const auto &c : waiting)
        next = std::min(next, c.draining ? c.drain_until_ms
                                         : gate_deadline(limits_, scan_request(c.received), c.since_ms,
                                                         c.first_byte_ms, c.headers_ms));
      polled.assign(1, pollfd{wake_, POLLIN, 0});
      for (const auto &c : waiting) polled.push_back(pollfd{c.fd, POLLIN, 0});
      int timeout = static_cast<int>(std::clamp<std::int64_t>(next - now, 0, 1000));
      int n = ::poll(polled.data(), polled.size(), timeout);
      if (n < 0 && errno != EINTR) {
        log::warn(std::string("the connection gate cannot wait: ") + std::strerror(errno));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      if (n <= 0) continue;
      if (polled[0].revents) {
        std::uint64_t count;
        (void)!::read(wake_, &count, sizeof count);
      }
      now = steady_ms();
      for (std::size_t i = 1; i < polled.size(); ++i) {
        if (!polled[i].revents) continue;
        Connection &c = waiting[i - 1];
        ssize_t got = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0 && c.draining) {
          c.drain_left -= std::min(c.drain_left, static_cast<std::size_t>(got));
        } else if (got > 0) {
          if (c.first_byte_ms == 0) c.first_byte_ms = now;
          c.received.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          release(c);  // the client went away
        }
      }
      std::erase_if(waiting, [](const Connection &c) { return c.fd < 0; });
    }
    for (auto &c : waiting) {
      if (c.first_byte_ms != 0) refuse(c.fd, 503, "Service Unavailable", "The service is stopping.");
      release(c);
    }
    std::lock_guard lock(mutex_);
    for (auto &c : incoming_) {
      ::close(c.fd);
      --open_;
    }
    incoming_.clear();
  }

  GateLimits limits_;
  std::function<void(Connection)> dispatch_;
  int wake_;
  std::mutex mutex_;
  std::vector<Connection> incoming_;
  std::unordered_map<std::string, int> per_address_;
  int open_ = 0;
  bool stopping_ = false;
  bool warned_ = false;
  std::thread thread_;
};

namespace {
// The library's worker pool, which stops the waiting room before it stops its workers: the room
// hands requests to the pool, so it must end first. Workers then finish the requests in hand.
class GatedPool : public httplib::TaskQueue {
 public:
  GatedPool(std::size_t threads, GatedServer::Room &room) : pool_(threads), room_(room) {}
  void enqueue(std::function<void()> fn) override { pool_.enqueue(std::move(fn)); }
  void shutdown() override {
    room_.stop();
    pool_.shutdown();
  }

 private:
  httplib::ThreadPool pool_;
  GatedServer::Room &room_;
};
}  // namespace

GatedServer::GatedServer(GateLimits limits, int threads) : limits_(limits) {
  auto *pool_slot = new std::atomic<httplib::TaskQueue *>(nullptr);
  std::shared_ptr<std::atomic<httplib::TaskQueue *>> current(pool_slot);
  room_ = std::make_unique<Room>(limits_, [this, current](Connection c) {
    httplib::TaskQueue *pool = current->load();
    if (!pool) return room_->release(c);
    pool->enqueue([this, c]() mutable { serve_one(std::move(c)); });
  });
  new_task_queue = [this, threads, current] {
    auto *pool = new GatedPool(static_cast<std::size_t>(threads), *room_);
    current->store(pool);
    room_->start();
    return pool;
  };
}

GatedServer::~GatedServer() { room_->stop(); }

bool GatedServer::bind_and_queue(const std::string &host, int port) {
  if (!bind_to_port(host, port)) return false;
  // listen() again on a listening socket only changes the length of its queue.
  ::listen(svr_sock_, SOMAXCONN);
  return true;
}

bool GatedServer::process_and_close_socket(socket_t sock) {
  // Runs on a worker just after accept: the connection goes to the waiting room at once.
  room_->admit_new(sock);
  return true;
}

namespace {
thread_local int serving_socket = -1;
}  // namespace

int GatedServer::current_socket() { return serving_socket; }

void GatedServer::serve_one(Connection c) {
  GateStream stream(c.fd, std::move(c.received), c.ip, c.port, read_timeout_sec_, read_timeout_usec_,
                    write_timeout_sec_, write_timeout_usec_);
  bool closed = false;
  bool last = ++c.served >= keep_alive_max_count_ || room_->stopping();
  serving_socket = c.fd;
  bool ok = process_request(stream, last, closed, nullptr);
  serving_socket = -1;
  c.received = stream.leftover();
  if (!ok || closed || last) return room_->release(c);
  std::int64_t now = steady_ms();
  c.since_ms = now;
  c.first_byte_ms = c.received.empty() ? 0 : now;
  c.headers_ms = 0;
  c.continue_sent = false;
  room_->admit_again(std::move(c));
}

}  // namespace tv
