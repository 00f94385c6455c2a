// What users and attackers do to a running torvel-service: stop it, kill it, fill its disk, hold
// connections open, share the machine with other users. Against real processes over real sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "service_process.h"

using namespace tvtest;
namespace fs = std::filesystem;

namespace {
const std::string B = "/api/v1/torvel/console/sessions";

// A raw connection, for clients that misbehave in ways an HTTP library will not.
struct RawClient {
  int fd = -1;
  explicit RawClient(int port) : fd(connect_local(port)) {}
  ~RawClient() {
    if (fd >= 0) close(fd);
  }
  bool send_text(const std::string &text) { return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size()); }
  // Everything the service sends until it closes or `wait_ms` passes.
  std::string read_all(int wait_ms) {
    std::string out;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    char buf[4096];
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

bool am_root() { return geteuid() == 0; }

// Runs `torvel-service serve` on a data directory until it ends by itself: its wait status and log.
std::pair<int, std::string> serve_to_exit(const fs::path &data) {
  fs::path err_file = fs::temp_directory_path() / ("torvel-serve-" + std::to_string(getpid()) + ".err");
  std::string port = std::to_string(free_port());
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 1);
    dup2(err, 2);
    execl(service_binary().c_str(), service_binary().c_str(), "serve", "--port", port.c_str(), "--data", data.c_str(),
          static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  for (int i = 0; i < 600 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  std::ifstream in(err_file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(err_file);
  return {status, text};
}

// A small filesystem of its own (tmpfs), removed at the end; only root may mount one.
struct SmallDisk {
  fs::path dir;
  bool mounted = false;
  explicit SmallDisk(const std::string &size) {
    dir = fs::temp_directory_path() / ("torvel-small-disk-" + std::to_string(getpid()) + "-" + size);
    fs::create_directories(dir);
    mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0755").c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted) umount2(dir.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  bool remount_read_only() {
    return mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
};

unsigned mode_of(const fs::path &p) {
  struct stat st {};
  if (stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string new_session(httplib::Client &c, const std::string &token) {
  auto r = post(c, B, {{"title", "t"}, {"mode", "non-coding"}, {"language", "en"}, {"client", "web"}}, token);
  EXPECT_EQ(r.status, 201) << r.raw;
  return r.body["session"]["id"];
}
}  // namespace

TEST(CleanStop, SigtermAndSigintFinishWorkCloseTheDatabaseAndExitZero) {
  for (int signal : {SIGTERM, SIGINT}) {
    ServiceProcess service;
    service.add_user("stop@example.com", "password-stop");
    auto c = service.client();
    auto token = sign_in(c, "stop@example.com", "password-stop").first;
    std::string id = new_session(c, token);
    EXPECT_EQ(post(c, B + "/" + id + "/transcript", {{"speaker", "user"}, {"text", "hello"}, {"answer", "auto"}}, token).status,
              201);
    EXPECT_TRUE(fs::exists(service.data_dir() / "torvel.db-wal"));
    // A client in the middle of sending its request is refused, not left hanging.
    RawClient half(service.port());
    ASSERT_TRUE(half.send_text("GET /api/v1/torvel/me HTTP/1.1\r\nHost: x\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(service.stop(signal), 0) << service.log();
    std::string answer = half.read_all(2000);
    EXPECT_TRUE(answer.empty() || answer.starts_with("HTTP/1.1 503")) << answer;
    EXPECT_NE(service.log().find("stopping"), std::string::npos) << service.log();
    EXPECT_NE(service.log().find("stopped"), std::string::npos) << service.log();
    EXPECT_FALSE(fs::exists(service.data_dir() / "torvel.db-wal")) << signal;
    EXPECT_FALSE(fs::exists(service.data_dir() / "torvel.db-shm")) << signal;
  }
}

TEST(CleanStop, ARequestInFlightIsAnsweredBeforeTheServiceEnds) {
  // With real hashing limits a sign-in takes a few hundred milliseconds (for an unknown e-mail the
  // decoy hash is made first): the stop arrives while it is worked on.
  ServiceProcess service({.env = {{"TORVEL_PWHASH", "normal"}}});
  auto c = service.client();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    kill(service.pid(), SIGTERM);
  });
  auto start = std::chrono::steady_clock::now();
  auto r = post(c, "/api/v1/auth/login", {{"email", "nobody@example.com"}, {"password", "password-none"}});
  auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_EQ(r.status, 401) << r.raw << " after " << std::chrono::duration<double>(took).count() << " s";
  EXPECT_EQ(r.body["detail"], "Incorrect e-mail or password.");
  EXPECT_EQ(service.stop(SIGTERM), 0) << service.log();
}

TEST(CleanStop, AReadOnlyDataDirectoryAfterAKillGivesAClearMessage) {
  if (!am_root()) GTEST_SKIP() << "needs root to mount a filesystem it can make read-only";
  SmallDisk disk("16m");
  ASSERT_TRUE(disk.mounted);
  fs::path data = disk.dir / "data";
  {
    ServiceProcess service({.data_dir = data});
    service.add_user("ro@example.com", "password-ro");
    auto c = service.client();
    sign_in(c, "ro@example.com", "password-ro");
    kill(service.pid(), SIGKILL);
    service.stop(SIGKILL);
  }
  ASSERT_TRUE(fs::exists(data / "torvel.db-wal"));  // an unclean stop leaves its journal
  ASSERT_TRUE(disk.remount_read_only());
  auto [wait_status, err] = serve_to_exit(data);
  ASSERT_TRUE(WIFEXITED(wait_status)) << "ended by signal " << WTERMSIG(wait_status) << ": " << err;
  EXPECT_EQ(WEXITSTATUS(wait_status), 1) << err;
  EXPECT_NE(err.find("cannot open the database"), std::string::npos) << err;
}

TEST(Files, TheDataDirectoryAndEverythingInItAreForTheServicesUserOnly) {
  ServiceProcess service;
  service.add_user("files@example.com", "password-files");
  auto c = service.client();
  auto token = sign_in(c, "files@example.com", "password-files").first;
  auto report = post_form(c, "/api/v1/torvel/bug-report",
                          {{"description", "Broken button", "", ""}, {"app_name", "Torvel web", "", ""},
                           {"system", "test", "", ""}, {"page", "home", "", ""},
                           {"screenshot", "\x89PNG\r\n\x1A\nrest", "screenshot.png", "image/png"}},
                          token);
  ASSERT_EQ(report.status, 201) << report.raw;
  const auto data = service.data_dir();
  EXPECT_EQ(mode_of(data), 0700u);
  for (const char *name : {"torvel.db", "torvel.db-wal", "torvel.db-shm"}) EXPECT_EQ(mode_of(data / name), 0600u) << name;
  EXPECT_EQ(mode_of(data / "reports"), 0700u);
  int shots = 0;
  for (const auto &entry : fs::directory_iterator(data / "reports")) {
    EXPECT_EQ(mode_of(entry.path()), 0600u) << entry.path();
    ++shots;
  }
  EXPECT_EQ(shots, 1);
}

TEST(Files, AWiderExistingDirectoryIsTightenedAtStartWithALogLine) {
  fs::path data = fs::temp_directory_path() / ("torvel-wide-" + std::to_string(getpid()));
  fs::create_directories(data / "reports");
  std::ofstream(data / "reports" / "old.png") << "picture";
  {
    ServiceProcess first({.data_dir = data});
  }
  // Rights as an older service or a careless copy left them.
  fs::permissions(data, fs::perms(0755));
  fs::permissions(data / "torvel.db", fs::perms(0644));
  fs::permissions(data / "reports", fs::perms(0755));
  fs::permissions(data / "reports" / "old.png", fs::perms(0644));
  {
    ServiceProcess second({.data_dir = data});
    EXPECT_EQ(mode_of(data), 0700u);
    EXPECT_EQ(mode_of(data / "torvel.db"), 0600u);
    EXPECT_EQ(mode_of(data / "reports"), 0700u);
    EXPECT_EQ(mode_of(data / "reports" / "old.png"), 0600u);
    std::string log = second.log();
    EXPECT_NE(log.find("restricted the rights of " + data.string() + " from 0755 to 0700"), std::string::npos) << log;
  }
  fs::remove_all(data);
}

TEST(FullDisk, WritesSayTheDiskIsFullAndWorkAgainOnceThereIsRoom) {
  if (!am_root()) GTEST_SKIP() << "needs root to mount a small filesystem";
  SmallDisk disk("4m");
  ASSERT_TRUE(disk.mounted);
  fs::path data = disk.dir / "data";
  ServiceProcess service({.data_dir = data});
  service.add_user("full@example.com", "password-full");
  auto c = service.client();
  auto token = sign_in(c, "full@example.com", "password-full").first;
  std::string id = new_session(c, token);
  // Fill the filesystem to the last block.
  fs::path filler = disk.dir / "filler";
  {
    std::ofstream out(filler, std::ios::binary);
    std::string block(64 * 1024, 'x');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  {
    std::ofstream out(disk.dir / "filler-small", std::ios::binary);
    while (out.put('x')) out.flush();
  }
  Reply r;
  std::string long_text(3000, 'a');
  // The journal may have a little room left in pages it already holds: write until it has none.
  for (int i = 0; i < 200; ++i) {
    r = post(c, B + "/" + id + "/transcript", {{"speaker", "user"}, {"text", long_text}, {"answer", "auto"}}, token);
    if (r.status != 201) break;
  }
  EXPECT_EQ(r.status, 507) << r.raw;
  EXPECT_EQ(r.body["detail"], "The service has run out of disk space.");
  auto shot = post_form(c, "/api/v1/torvel/bug-report",
                        {{"description", "Full disk", "", ""}, {"app_name", "Torvel web", "", ""},
                         {"system", "test", "", ""}, {"page", "home", "", ""},
                         {"screenshot", "\x89PNG\r\n\x1A\n" + std::string(200'000, 'p'), "screenshot.png", "image/png"}},
                        token);
  EXPECT_EQ(shot.status, 507) << shot.raw;
  EXPECT_EQ(shot.body["detail"], "The service has run out of disk space.");
  // Reading still works, and writing does again once space is freed.
  EXPECT_EQ(get(c, B + "/" + id, token).status, 200);
  fs::remove(filler);
  fs::remove(disk.dir / "filler-small");
  EXPECT_EQ(post(c, B + "/" + id + "/transcript", {{"speaker", "user"}, {"text", "room again"}, {"answer", "auto"}}, token).status,
            201);
  EXPECT_EQ(service.stop(SIGTERM), 0) << service.log();
}

class SlowClients : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = new ServiceProcess();
    service->add_user("slow@example.com", "password-slow");
    auto c = service->client();
    token = new std::string(sign_in(c, "slow@example.com", "password-slow").first);
  }
  static void TearDownTestSuite() {
    delete service;
    delete token;
  }
  static ServiceProcess *service;
  static std::string *token;
};
ServiceProcess *SlowClients::service = nullptr;
std::string *SlowClients::token = nullptr;

// 100 clients that send a byte of their request now and then, and 20 that send a body slowly, hold
// no worker: an ordinary request is answered at once. (The bound is generous for a loaded machine;
// bench/slow-clients measures the figure.)
TEST_F(SlowClients, OrdinaryRequestsAreAnsweredWhileManyClientsTrickle) {
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<RawClient>(service->port()));
    ASSERT_TRUE(slow.back()->send_text("G"));
  }
  for (int i = 0; i < 20; ++i) {
    slow.push_back(std::make_unique<RawClient>(service->port()));
    ASSERT_TRUE(slow.back()->send_text("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                       "Content-Length: 1000\r\n\r\n{\"email\":"));
  }
  auto c = service->client();
  for (int i = 0; i < 5; ++i) {
    for (auto &s : slow) s->send_text("E");
    auto start = std::chrono::steady_clock::now();
    auto me = get(c, "/api/v1/torvel/me", *token);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(me.status, 200);
    EXPECT_LT(seconds, 3.0);
  }
}

TEST_F(SlowClients, ARequestThatTricklesPastItsDeadlineIsAnswered408) {
  RawClient header_trickle(service->port()), body_trickle(service->port());
  ASSERT_TRUE(header_trickle.send_text("GET /api/v1/torvel/me HTTP/1.1\r\n"));
  ASSERT_TRUE(body_trickle.send_text("POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{"));
  auto start = std::chrono::steady_clock::now();
  std::string header_answer, body_answer;
  // One byte a second keeps a connection alive under a read timeout that restarts with every byte.
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(40) && (header_answer.empty() || body_answer.empty())) {
    if (header_answer.empty()) {
      header_trickle.send_text("X");
      header_answer = header_trickle.read_all(500);
    }
    if (body_answer.empty()) {
      body_trickle.send_text(" ");
      body_answer = body_trickle.read_all(500);
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(header_answer.starts_with("HTTP/1.1 408")) << header_answer;
  EXPECT_TRUE(body_answer.starts_with("HTTP/1.1 408")) << body_answer;
  EXPECT_NE(header_answer.find("The request took too long to arrive."), std::string::npos);
  EXPECT_LT(seconds, 30.0);
}

TEST_F(SlowClients, OneAddressCannotHoldEveryConnection) {
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 128; ++i) {
    held.push_back(std::make_unique<RawClient>(service->port()));
    held.back()->send_text("G");  // the start of a request, so the connection is not closed as idle
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  RawClient one_more(service->port());
  std::string answer = one_more.read_all(3000);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 503")) << answer;
  EXPECT_NE(answer.find("Too many connections from this address."), std::string::npos) << answer;
  held.clear();
  // Once they are gone, the address is served again.
  for (int i = 0; i < 50; ++i) {
    auto c = service->client();
    if (get(c, "/api/v1/torvel/me", *token).status == 200) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "the address was not served again";
}

TEST_F(SlowClients, RequestShapesTheWaitingRoomRefuses) {
  struct Case {
    std::string request;
    std::string status;
  } cases[] = {
      // A body of unknown length could be sent forever.
      {"POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", "411"},
      // Each range is a copy of the file in the answer; overlapping ones multiply it.
      {"GET /assets/app.js HTTP/1.1\r\nHost: x\r\nRange: bytes=0-,0-,0-,0-,0-,0-,0-,0-,0-,0-\r\n\r\n", "416"},
      {"POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n", "413"},
      {"POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\nhello", "400"},
      {"GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(70'000, 'a'), "431"},
      // One header line longer than the parser takes is answered at once, not after the read timeout.
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string(9'000, 'a') + "\r\n\r\n", "431"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string(9'000, 'a'), "431"},
  };
  for (const auto &k : cases) {
    RawClient raw(service->port());
    raw.send_text(k.request);
    std::string answer = raw.read_all(2000);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + k.status)) << k.status << ": " << answer.substr(0, 200);
  }
  // A few ranges are served as the library does.
  auto c = service->client();
  auto two = c.Get("/assets/app.js", {{"Range", "bytes=0-3,5-7"}});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->status, 206);
  // Pipelined requests on one connection are all answered, in order.
  RawClient piped(service->port());
  piped.send_text("GET /torvel HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /api/v1/torvel/me HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                  "Connection: close\r\n\r\n");
  std::string both = piped.read_all(3000);
  auto second = both.find("HTTP/1.1 401");
  EXPECT_TRUE(both.starts_with("HTTP/1.1 200")) << both.substr(0, 200);
  EXPECT_NE(second, std::string::npos);
}

// What a web page elsewhere can make a browser send to the service on this computer.
TEST_F(SlowClients, PagesOfOtherSitesCannotCallTheServiceOrLockTheOwnerOut) {
  service->add_user("owner@example.com", "the-owners-password");
  auto c = service->client();
  // A cross-site form or fetch without a preflight: text/plain with a JSON body, from another origin.
  // Neither is processed, so neither counts as a failed sign-in.
  for (int i = 0; i < 25; ++i) {
    auto plain = c.Post("/api/v1/auth/login", {{"Origin", "https://evil.example"}},
                        R"({"email":"owner@example.com","password":"guess"})", "text/plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 403) << plain->body;
    auto same_site_plain = c.Post("/api/v1/auth/login", R"({"email":"owner@example.com","password":"guess"})", "text/plain");
    ASSERT_TRUE(same_site_plain);
    EXPECT_EQ(same_site_plain->status, 415) << same_site_plain->body;
  }
  auto website_form = c.Post("/torvel/connect", {{"Origin", "https://evil.example"}},
                             "email=owner%40example.com&password=guess", "application/x-www-form-urlencoded");
  ASSERT_TRUE(website_form);
  EXPECT_EQ(website_form->status, 403);
  auto owner = post(c, "/api/v1/auth/login", {{"email", "owner@example.com"}, {"password", "the-owners-password"}});
  EXPECT_EQ(owner.status, 200) << owner.raw;
  const std::string access = owner.body["tokens"].value("access_token", "");
  ASSERT_FALSE(access.empty()) << owner.raw;

  // The desktop program's page and the service's own page may call it.
  for (const std::string &origin : std::vector<std::string>{"torvel://localhost", service->origin()}) {
    auto me = c.Get("/api/v1/torvel/me", {{"Origin", origin}, {"Authorization", "Bearer " + access}});
    ASSERT_TRUE(me);
    EXPECT_EQ(me->status, 200) << origin;
  }
  // A name pointed at this computer by another site (DNS rebinding) is not one the service answers to.
  for (const std::string &host :
       std::vector<std::string>{"evil.example", "evil.example:" + std::to_string(service->port()), "127.0.0.1.evil.example"}) {
    RawClient raw(service->port());
    raw.send_text("GET /api/v1/torvel/me HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer " + access +
                  "\r\nConnection: close\r\n\r\n");
    std::string answer = raw.read_all(2000);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 421")) << host << ": " << answer.substr(0, 200);
  }
  // Header values are compared as sent: a percent-encoded tail is not decoded into a valid token.
  auto padded = c.Get("/api/v1/torvel/me", {{"Authorization", "Bearer " + access + "%00junk"}});
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->status, 401);
  // No site can show the page in a frame.
  auto page = c.Get("/dashboard");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
}
