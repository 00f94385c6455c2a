// Time of an ordinary request (GET /api/v1/torvel/me) to a real torvel-service, alone and while slow
// clients hold connections open: 100 that trickle their request headers a byte at a time and 20 that
// trickle a body. Prints the median, 95th percentile and worst time of each phase.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "service_process.h"

using namespace tvtest;
using Clock = std::chrono::steady_clock;

namespace {
void report(const char *phase, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  std::printf("%-40s n=%zu  median %.1f ms  p95 %.1f ms  worst %.1f ms\n", phase, ms.size(), at(0.5), at(0.95),
              ms.back());
}

std::vector<double> measure(const ServiceProcess &service, const std::string &token, int count) {
  std::vector<double> ms;
  for (int i = 0; i < count; ++i) {
    auto c = service.client();  // a new connection each time, as a page's request after idling would
    auto start = Clock::now();
    auto r = get(c, "/api/v1/torvel/me", token);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (r.status != 200) std::printf("  request %d answered %d\n", i, r.status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ms;
}
}  // namespace

int main(int argc, char **argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 100;
  ServiceProcess service;
  service.add_user("bench@example.com", "password-bench");
  auto c = service.client();
  std::string token = sign_in(c, "bench@example.com", "password-bench").first;

  report("alone", measure(service, token, count));

  std::vector<int> slow;
  std::atomic<bool> done{false};
  for (int i = 0; i < 100; ++i) slow.push_back(connect_local(service.port()));
  for (int i = 0; i < 20; ++i) {
    int fd = connect_local(service.port());
    std::string head = "POST /api/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n";
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  // A byte a second on each, and a new slow connection for each one the service closes.
  std::thread trickle([&] {
    while (!done) {
      for (auto &fd : slow) {
        if (fd < 0 || send(fd, "x", 1, MSG_NOSIGNAL) != 1) {
          if (fd >= 0) close(fd);
          fd = connect_local(service.port());
        }
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  report("with 100 + 20 slow connections", measure(service, token, count));
  done = true;
  trickle.join();
  for (int fd : slow)
    if (fd >= 0) close(fd);
  return 0;
}
