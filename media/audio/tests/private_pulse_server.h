#pragma once
// A private PulseAudio server for one test: its own runtime directory and socket, null sinks as the
// speakers and as the feed of a microphone, and the client variables of this process pointed at it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace torvel::testing {

class PrivatePulseServer {
 public:
  // `script` lines are appended to the server's start-up script after the native protocol module.
  explicit PrivatePulseServer(const std::vector<std::string>& script) {
    char pattern[] = "/tmp/torvel-pulse-XXXXXX";
    dir_ = mkdtemp(pattern);
    socket_ = dir_ + "/native";
    write_script(script);
    setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", dir_.c_str(), 1);
    setenv("PULSE_STATE_PATH", dir_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
    start();
  }

  // Starts the server again after kill_server(), with the same script and socket; with `script`, with
  // those lines in place of the first start's.
  void restart(const std::optional<std::vector<std::string>>& script = std::nullopt) {
    kill_server();
    std::error_code ec;
    std::filesystem::remove(socket_, ec);
    if (script) write_script(*script);
    start();
  }

  // Stops and continues the server process: it keeps its socket and accepts connections, but answers
  // nothing while paused.
  void pause() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  void resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
  }

  ~PrivatePulseServer() {
    kill_server();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  bool ready() const { return ready_; }
  const std::string& dir() const { return dir_; }

  void kill_server() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  // Runs a client tool against this server and waits for it; true on exit status 0.
  static bool run(const std::vector<std::string>& argv) {
    const pid_t pid = spawn(argv, true);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  static pid_t spawn(const std::vector<std::string>& argv, bool quiet = false) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }

 private:
  void write_script(const std::vector<std::string>& script) {
    std::ofstream pa(dir_ + "/server.pa");
    pa << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket_ << "\n";
    for (const auto& line : script) pa << line << "\n";
  }

  void start() {
    const std::string script_path = dir_ + "/server.pa";
    const std::string log = dir_ + "/server.log";
    pid_ = spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "-F", script_path,
                  "--use-pid-file=no", "--system=no", "--log-target=file:" + log});
    ready_ = wait_for_socket();
  }

  bool wait_for_socket() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::filesystem::exists(socket_) && run({"pactl", "info"})) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string dir_, socket_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace torvel::testing
