#pragma once
// A real torvel-service for the tests: its own free port, its own temporary data directory, stopped and
// removed at the end.
#include <httplib.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tvtest {

using json = nlohmann::json;

struct ServiceOptions {
  std::vector<std::string> args;                 // extra arguments of `serve`
  std::map<std::string, std::string> env;        // extra environment
  bool with_web = true;                          // serve a small page build from the data directory
  std::filesystem::path data_dir;                // the data directory to use; empty: a new temporary one
};

class ServiceProcess {
 public:
  explicit ServiceProcess(ServiceOptions options = {});
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess &) = delete;
  ServiceProcess &operator=(const ServiceProcess &) = delete;

  int port() const { return port_; }
  const std::filesystem::path &data_dir() const { return data_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  httplib::Client client() const;
  std::string log() const;  // what the service wrote to standard error
  int pid() const { return pid_; }
  // Sends the signal and waits (up to 30 s) for the service to end: its exit status, or -1 when it was
  // ended by a signal or did not end (then it is killed).
  int stop(int signal);

  // Runs the command line against this data directory; gives the exit status and fills `output`.
  int cli(const std::vector<std::string> &args, const std::string &stdin_text, std::string *output = nullptr) const;
  void add_user(const std::string &email, const std::string &password) const;
  std::string add_cv(const std::string &email, const std::string &text, const std::string &title, bool primary) const;

  // Runs one SQL statement on the service's database (time travel for expiry tests).
  void sql(const std::string &statement) const;

 private:
  std::filesystem::path dir_;   // logs, page build, command-line files
  std::filesystem::path data_;  // the service's data directory (dir_ unless given)
  int port_ = 0;
  int pid_ = -1;
};

// The executable under test.
std::string service_binary();
int free_port();
// A plain TCP connection to 127.0.0.1:port (for clients that misbehave), or -1.
int connect_local(int port);

// JSON helpers over httplib.
struct Reply {
  int status = 0;
  json body;
  httplib::Headers headers;
  std::string raw;
};
Reply request(httplib::Client &c, const std::string &method, const std::string &path, const std::string &token = "",
              const json *body = nullptr);
Reply get(httplib::Client &c, const std::string &path, const std::string &token = "");
Reply post(httplib::Client &c, const std::string &path, const json &body, const std::string &token = "");
Reply patch(httplib::Client &c, const std::string &path, const json &body, const std::string &token = "");
Reply del(httplib::Client &c, const std::string &path, const std::string &token = "");
Reply post_form(httplib::Client &c, const std::string &path, const httplib::MultipartFormDataItems &items,
                const std::string &token);

// Signs in by password; gives {access, refresh}.
std::pair<std::string, std::string> sign_in(httplib::Client &c, const std::string &email, const std::string &password);

}  // namespace tvtest
