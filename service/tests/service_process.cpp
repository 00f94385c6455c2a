/*
 * Runs the service binary as a child process for tests and talks to it. The constructor makes a
 * scratch directory, picks a free loopback port, starts "serve" there and polls until an HTTP
 * request gets through. Requests go through client() and the request helpers, which attach a
 * bearer token. cli() runs other subcommands of the same binary against the same data directory,
 * and sql() edits that directory's database directly. stop() or the destructor ends the process,
 * and the destructor also removes the scratch directory.
 */
#include "service_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tvtest {

std::string service_binary() { return TORVEL_SERVICE_BIN; }

// Binding to port 0 makes the kernel choose a free port. Closing the socket releases it for the
// service, though another process can take it first; the constructor's retry loop covers that
// case.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  int port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

// Returns a connected socket, which the caller must close, or -1 when nothing accepts on the port.
int connect_local(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace {
// mkdtemp fills in the XXXXXX of the buffer in place, so the edited pattern is the directory's
// path.
std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "torvel-service-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// fork + exec with extra environment, stdin from a pipe, stdout/stderr to files.
int spawn(const std::vector<std::string> &args, const std::map<std::string, std::string> &env, int stdin_fd,
          const std::filesystem::path &out_file, const std::filesystem::path &err_file) {
  // In the child, the environment is set before execv so the program inherits it. The log files
  // are opened for append, so restarts add to the same logs. _exit(127) ends a child whose execv
  // failed without running the parent's cleanup.
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto &[k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (stdin_fd >= 0) dup2(stdin_fd, 0);
    int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

std::string read_all(const std::filesystem::path &file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

ServiceProcess::ServiceProcess(ServiceOptions options)
    : dir_(make_temp_dir()), data_(options.data_dir.empty() ? dir_ : options.data_dir) {
  std::vector<std::string> extra;
  if (options.with_web) {
    auto web = dir_ / "web";
    std::filesystem::create_directories(web / "assets");
    std::ofstream(web / "index.html") << "<!doctype html><title>page</title><div id=root></div>";
    std::ofstream(web / "assets" / "app.js") << "console.log('page');";
    extra = {"--web", web.string()};
  } else {
    // Without web content, --web points at a path that is never created.
    extra = {"--web", (dir_ / "no-web").string()};
  }
  extra.insert(extra.end(), options.args.begin(), options.args.end());
  auto env = options.env;
  // emplace leaves a TORVEL_PWHASH value the caller set untouched.
  env.emplace("TORVEL_PWHASH", "fast");
  // Another process may take the probed port before the service binds it: try a few.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_port();
    std::vector<std::string> args = {service_binary(), "serve", "--port", std::to_string(port_), "--data",
                                     data_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = spawn(args, env, -1, dir_ / "stdout.log", dir_ / "stderr.log");
    auto c = client();
    bool exited = false;
    // Waits up to 400 × 50 ms = 20 s. Any response to GET /torvel counts as started, whatever its
    // status. If the child exits first (for example because the port was taken), the next attempt
    // uses a fresh port; after five exits the constructor throws.
    for (int i = 0; i < 400 && !exited; ++i) {
      if (auto res = c.Get("/torvel")) return;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        exited = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    if (!exited) throw std::runtime_error("torvel-service did not start: " + log());
  }
  throw std::runtime_error("torvel-service exited at start: " + log());
}

ServiceProcess::~ServiceProcess() {
  // Sends SIGTERM and waits up to 100 × 50 ms = 5 s, then sends SIGKILL and waits without limit,
  // so no child outlives the test.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  std::error_code ec;
  // Errors from removal are ignored, because a destructor must not throw.
  std::filesystem::remove_all(dir_, ec);
}

// Returns the exit code. It returns -1 when nothing is running, when a signal ended the process,
// or when it had to be killed after 600 × 50 ms = 30 s. pid_ is cleared so the destructor does
// nothing more.
int ServiceProcess::stop(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 600 && (done = waitpid(pid_, &status, WNOHANG)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (done == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each call makes a new client: 5 s to connect, 30 s to wait for a reply.
httplib::Client ServiceProcess::client() const {
  httplib::Client c("127.0.0.1", port_);
  c.set_connection_timeout(5, 0);
  c.set_read_timeout(30, 0);
  return c;
}

std::string ServiceProcess::log() const { return read_all(dir_ / "stderr.log"); }

// The command line is the binary, then args, then "--data" with the service's data directory.
// stdout and stderr share one file, which is deleted first because spawn appends.
int ServiceProcess::cli(const std::vector<std::string> &args, const std::string &stdin_text, std::string *output) const {
  std::vector<std::string> full = {service_binary()};
  full.insert(full.end(), args.begin(), args.end());
  full.push_back("--data");
  full.push_back(data_.string());
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  auto out = dir_ / "cli.out";
  std::filesystem::remove(out);
  int pid = spawn(full, {{"TORVEL_PWHASH", "fast"}}, fds[0], out, out);
  // The parent closes its read end and, after writing, its write end, so the child sees end of
  // input instead of waiting for more.
  close(fds[0]);
  if (!stdin_text.empty()) {
    ssize_t n = write(fds[1], stdin_text.data(), stdin_text.size());
    (void)n;
  }
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) *output = read_all(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ServiceProcess::add_user(const std::string &email, const std::string &password) const {
  std::string out;
  // The password is given to the command on its standard input, ending in a newline.
  if (cli({"user", "add", email}, password + "\n", &out) != 0) throw std::runtime_error("user add failed: " + out);
}

std::string ServiceProcess::add_cv(const std::string &email, const std::string &text, const std::string &title,
                                   bool primary) const {
  auto file = dir_ / (title + ".txt");
  std::ofstream(file) << text;
  std::vector<std::string> args = {"cv", "add", email, file.string(), "--title", title};
  if (primary) args.push_back("--primary");
  std::string out;
  if (cli(args, "", &out) != 0) throw std::runtime_error("cv add failed: " + out);
  // The id is taken as the 32 characters after the last "with id " in the command's output.
  auto pos = out.rfind("with id ");
  return out.substr(pos + 8, 32);
}

void ServiceProcess::sql(const std::string &statement) const {
  sqlite3 *db = nullptr;
  if (sqlite3_open((data_ / "torvel.db").c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open db");
  // The running service may hold the database locked, so each statement waits up to 5 s for the
  // lock.
  sqlite3_busy_timeout(db, 5000);
  char *err = nullptr;
  int rc = sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &err);
  std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  // The error text is copied and the handle closed before the throw, so a failing statement leaks
  // neither.
  if (rc != SQLITE_OK) throw std::runtime_error("sql failed: " + msg);
}

Reply request(httplib::Client &c, const std::string &method, const std::string &path, const std::string &token,
              const json *body) {
  httplib::Headers headers;
  // An empty token sends no Authorization header, for routes that need no sign-in.
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  httplib::Result res{nullptr, httplib::Error::Unknown};
  std::string text = body ? body->dump() : "";
  if (method == "GET") res = c.Get(path, headers);
  else if (method == "POST") res = c.Post(path, headers, text, "application/json");
  else if (method == "PATCH") res = c.Patch(path, headers, text, "application/json");
  else if (method == "DELETE") res = body ? c.Delete(path, headers, text, "application/json") : c.Delete(path, headers);
  // Only a failed transport throws. HTTP error statuses come back in Reply, and a body that is not
  // JSON parses to a discarded value instead of throwing. A method not listed above leaves res
  // empty and throws here.
  if (!res) throw std::runtime_error(method + " " + path + " failed: " + httplib::to_string(res.error()));
  Reply r;
  r.status = res->status;
  r.raw = res->body;
  r.headers = res->headers;
  r.body = json::parse(res->body, nullptr, false);
  return r;
}

Reply get(httplib::Client &c, const std::string &path, const std::string &token) {
  return request(c, "GET", path, token);
}
Reply post(httplib::Client &c, const std::string &path, const json &body, const std::string &token) {
  return request(c, "POST", path, token, &body);
}
Reply patch(httplib::Client &c, const std::string &path, const json &body, const std::string &token) {
  return request(c, "PATCH", path, token, &body);
}
Reply del(httplib::Client &c, const std::string &path, const std::string &token) {
  return request(c, "DELETE", path, token);
}

Reply post_form(httplib::Client &c, const std::string &path, const httplib::MultipartFormDataItems &items,
                const std::string &token) {
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  auto res = c.Post(path, headers, items);
  if (!res) throw std::runtime_error("POST " + path + " failed: " + httplib::to_string(res.error()));
  Reply r;
  r.status = res->status;
  r.raw = res->body;
  r.headers = res->headers;
  r.body = json::parse(res->body, nullptr, false);
  return r;
}

// Throws unless the login answers 200; returns the access token first and the refresh token
// second.
std::pair<std::string, std::string> sign_in(httplib::Client &c, const std::string &email, const std::string &password) {
  auto r = post(c, "/api/v1/auth/login", {{"email", email}, {"password", password}});
  if (r.status != 200) throw std::runtime_error("sign-in failed: " + r.raw);
  return {r.body["tokens"]["access_token"], r.body["tokens"]["refresh_token"]};
}

}  // namespace tvtest
