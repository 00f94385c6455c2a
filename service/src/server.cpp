#include "server.h"

#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>

#include <malloc.h>

#include <condition_variable>
#include <csignal>
#include <mutex>

#include <atomic>
#include <thread>

#include "app.h"
#include "data_dir.h"
#include "gated_server.h"
#include "http_util.h"
#include "log.h"
#include "text_util.h"

namespace tv {

namespace {
// Largest body accepted at all: a 10 MB document with its multipart framing. Routes check their own
// tighter limits.
constexpr std::size_t kPayloadLimit = 10 * 1024 * 1024 + 64 * 1024;

bool is_api(const std::string &path) { return path == "/api" || path.starts_with("/api/"); }

// Requests a browser makes for a page that may not call the service are refused before any route runs:
// addressed to a name the service does not serve (DNS rebinding), or sent from another site's page. API
// answers name the client origins allowed to read them (CORS).
void install_request_checks(httplib::Server &server, const Config &config) {
  auto policy = config.origin_policy();
  server.set_pre_routing_handler([policy](const httplib::Request &req, httplib::Response &res) {
    const std::string host = req.get_header_value("Host");
    if (!policy.host_allowed(host)) {
      send_error(res, 421, "This service does not answer to that name.");
      return httplib::Server::HandlerResponse::Handled;
    }
    // API requests come from the client pages only. The website's forms carry their own CSRF token, and
    // its pages send no referrer, so a browser posts them with "Origin: null".
    const bool api = is_api(req.path);
    std::string origin = req.get_header_value("Origin");
    if (api && req.method != "OPTIONS" && !policy.origin_allowed(origin, host)) {
      send_error(res, 403, "This origin may not call the service.");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!api) return httplib::Server::HandlerResponse::Unhandled;
    const auto &origins = policy.client_origins;
    bool allowed = !origin.empty() && std::find(origins.begin(), origins.end(), origin) != origins.end();
    if (allowed) {
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Vary", "Origin");
    }
    if (req.method == "OPTIONS") {
      if (allowed) {
        res.set_header("Access-Control-Allow-Methods", "GET, POST, PATCH, DELETE, OPTIONS");
        res.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, Last-Event-ID");
        res.set_header("Access-Control-Max-Age", "600");
        res.status = 204;
      } else {
        send_error(res, 403, "This origin may not call the service.");
      }
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

void install_error_bodies(httplib::Server &server) {
  // Failures that httplib raises itself (413, malformed multipart, unknown paths) get a JSON `detail`
  // like every other failure. Bodies that a handler already wrote stay as they are.
  server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request &req, httplib::Response &res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    std::string detail;
    switch (res.status) {
      case 400: detail = "The request could not be read."; break;
      case 401: detail = "Please sign in."; break;
      case 404: detail = "Not found."; break;
      case 405: detail = "This method is not allowed here."; break;
      case 413: detail = "The request body is too large."; break;
      default: detail = "Request failed."; break;
    }
    (void)req;
    send_json(res, res.status, json{{"detail", detail}});
    return httplib::Server::HandlerResponse::Handled;
  }));
  server.set_exception_handler([](const httplib::Request &req, httplib::Response &res, std::exception_ptr ep) {
    std::string what = "unknown error";
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const RowGone &e) {
      return send_error(res, 404, e.what());
    } catch (const DbError &e) {
      switch (e.kind) {
        case DbError::Kind::disk_full:
          log::warn(req.method + " " + req.path + " failed: the disk holding the database is full");
          return send_disk_full(res);
        case DbError::Kind::unavailable:
          log::warn(req.method + " " + req.path + " failed: " + e.what());
          res.set_header("Retry-After", "2");
          return send_error(res, 503, "The service's database is not available right now. Please try again in a moment.");
        case DbError::Kind::conflict:
          log::warn(req.method + " " + req.path + " failed: " + e.what());
          return send_error(res, 409, "This was changed by another request at the same time. Please try again.");
        case DbError::Kind::fault: break;
      }
      what = e.what();
    } catch (const std::exception &e) {
      what = e.what();
    } catch (...) {
    }
    log::warn(req.method + " " + req.path + " failed: " + what);
    send_error(res, 500, "Something went wrong on the service. Please try again.");
  });
}
// For load balancers: 200 while this instance takes requests and reaches its database; 503 while it
// drains before stopping, or while its database cannot be reached.
void register_health_route(httplib::Server &server, App &app) {
  server.Get("/healthz", [&app](const httplib::Request &, httplib::Response &res) {
    static std::atomic<bool> was_reachable{true};
    res.set_header("Cache-Control", "no-store");
    if (app.draining) return send_json(res, 503, json{{"status", "stopping"}});
    try {
      app.store.ping();
    } catch (const DbError &e) {
      if (was_reachable.exchange(false)) log::warn(std::string("health check: the database cannot be reached: ") + e.what());
      return send_json(res, 503, json{{"status", "database unreachable"}});
    }
    if (!was_reachable.exchange(true)) log::info("health check: the database can be reached again");
    send_json(res, 200, json{{"status", "ok"}});
  });
}
}  // namespace

int serve(const Config &config) {
  // SIGINT and SIGTERM are taken by a watcher thread, which stops the server cleanly. They are blocked
  // before any thread starts (the engines start theirs while the app is built), so every thread
  // inherits the mask and no signal can end the process in the middle of a write.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  if (auto failure = prepare_data_dir(config.data_dir)) {
    log::warn(*failure);
    return 1;
  }
  std::unique_ptr<App> app;
  try {
    app = std::make_unique<App>(config);
  } catch (const std::exception &e) {
    log::warn(std::string("cannot open the database: ") + e.what());
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(app->reports_dir, ec);

  GateLimits gate;
  gate.max_body = kPayloadLimit;
  // Each open event stream keeps a worker: the pool has room for the most streams allowed beside the
  // workers of ordinary requests, so streams never starve them.
  GatedServer server(gate, config.threads + config.max_streams);
  server.set_payload_max_length(kPayloadLimit);
  // The waiting room has read each request in full before a worker parses it; this bounds only the
  // rare reads from the socket itself and the wait for a client that does not read its answer.
  server.set_read_timeout(10, 0);
  server.set_write_timeout(10, 0);
  server.set_keep_alive_timeout(5);
  install_request_checks(server, config);
  install_error_bodies(server);
  register_auth_routes(server, *app);
  register_session_routes(server, *app);
  register_library_routes(server, *app);
  register_report_routes(server, *app);
  register_website_routes(server, *app);
  register_hearing_routes(server, *app);
  register_health_route(server, *app);
  register_static_routes(server, *app);

  // SO_REUSEADDR so that a restarted service can listen at once although connections of the previous
  // one linger in TIME_WAIT; not SO_REUSEPORT (the library's default here), which would let a second
  // service listen on the same port beside a running one and share its requests.
  // TCP_NODELAY, which accepted connections take over from the listening socket: the library writes a
  // response's head and body separately, and with Nagle's algorithm the body would wait for the client's
  // delayed acknowledgement (40 ms) on every request after the first on a connection.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });
  if (!server.bind_and_queue(config.host, config.port)) {
    log::warn("cannot listen on " + config.host + ":" + std::to_string(config.port) +
              " (is another torvel-service running there?)");
    return 1;
  }
  try {
    app->store.purge_expired_tokens();
    // Alone on its database, every answer still "writing" was left by this service's last run. Sharing
    // it, only those older than any answer another instance can still be writing.
    const std::int64_t before =
        app->database->shared()
            ? now_ms() - (static_cast<std::int64_t>(config.chat.timeout_seconds) + 60) * 1000
            : std::numeric_limits<std::int64_t>::max();
    if (auto left = app->store.fail_unfinished_answers(AnswerJobs::kServiceStopped, before))
      log::info(std::to_string(left) + " answer(s) left unfinished by the last run marked as stopped");
  } catch (const DbError &e) {
    log::warn(std::string("cannot open the database: ") + e.what());
    return 1;
  }
  // Memory freed after a burst of requests stays with the allocator (one arena per thread that ran
  // them) unless it is handed back: every 15 s in which requests were served, it is.
  std::atomic<std::uint64_t> served{0};
  server.set_logger([&served](const httplib::Request &, const httplib::Response &) { ++served; });
  std::mutex trim_lock;
  std::condition_variable trim_wake;
  bool trim_stop = false;
  // Expired tokens are purged at start and then every hour, by one instance at a time where several share
  // the database.
  std::thread trimmer([&] {
    std::uint64_t seen = 0;
    auto last_purge = std::chrono::steady_clock::now();
    std::unique_lock hold(trim_lock);
    while (!trim_wake.wait_for(hold, std::chrono::seconds(15), [&] { return trim_stop; })) {
      if (std::chrono::steady_clock::now() - last_purge >= std::chrono::hours(1)) {
        last_purge = std::chrono::steady_clock::now();
        hold.unlock();
        try {
          app->store.purge_expired_tokens();
        } catch (const std::exception &e) {
          log::warn(std::string("expired tokens were not purged: ") + e.what());
        }
        hold.lock();
      }
      const std::uint64_t now = served;
      if (now == seen) continue;
      seen = now;
      hold.unlock();
      malloc_trim(0);
      hold.lock();
    }
  });
  std::atomic<bool> finished{false};
  const int drain_seconds = config.drain_seconds >= 0 ? config.drain_seconds : app->database->shared() ? 5 : 0;
  std::thread watcher([&server, &finished, &app, signals, drain_seconds] {
    int sig = 0;
    sigwait(&signals, &sig);
    if (finished.exchange(true)) return;
    if (sig == SIGTERM && drain_seconds > 0) {
      // A balancer's health checks see this instance stopping and send new requests elsewhere; what
      // reaches it meanwhile is still served. A second signal ends the wait.
      app->draining = true;
      log::info("signal " + std::to_string(sig) + ": reporting unhealthy and serving " + std::to_string(drain_seconds) +
                " s more before stopping");
      timespec wait{drain_seconds, 0};
      sigtimedwait(&signals, nullptr, &wait);
    }
    log::info("stopping on signal " + std::to_string(sig));
    app->events.close();  // open event streams end, freeing their workers
    server.stop();
  });
  log::info("torvel-service listening on http://" + config.host + ":" + std::to_string(config.port) + " (data in " +
            app->database->describe() + ", answers by " +
            (config.chat.configured() ? "the chat endpoint " + config.chat.url + " with model " + config.chat.model
                                      : std::string("the built-in engine")) +
            ")");
  if (config.origin_policy().any_host)
    log::info("answering requests for every host name: set TORVEL_ALLOWED_HOSTS to the names this service is "
              "reached by");
  bool ok = server.listen_after_bind();
  // The listener has stopped and the workers have finished the requests in hand; the database closes
  // with the app below (its journal files are removed with the last connection).
  if (!finished.exchange(true)) {
    // The server ended on its own (or was stopped): wake the watcher so it can be joined.
    pthread_kill(watcher.native_handle(), SIGTERM);
  }
  watcher.join();
  {
    std::lock_guard hold(trim_lock);
    trim_stop = true;
  }
  trim_wake.notify_all();
  trimmer.join();
  app->events.close();
  app->answers.shutdown(AnswerJobs::kServiceStopped);
  app.reset();
  log::info("stopped");
  return ok ? 0 : 1;
}

}  // namespace tv
