#include "document_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <optional>

#include "log.h"
#include "seeing/ocr.h"
#include "seeing/pictures.h"

extern char **environ;

namespace tv {

namespace {

bool is_pdf(std::string_view b) { return b.starts_with("%PDF-"); }

// Files that only the reading process opens: everything a parser of ours or of a library reads. Plain
// text is checked and tidied in place.
bool needs_reading_process(std::string_view b) {
  return is_pdf(b) || b.starts_with(std::string_view("PK\x03\x04", 4)) || seeing::is_picture(b);
}

ExtractFailure too_long(std::string_view bytes) {
  return ExtractFailure{413, is_pdf(bytes) ? "This PDF takes too long to read. Split it and upload the parts."
                                           : "This file takes too long to read. Split it and upload the parts."};
}

ExtractFailure too_complex(std::string_view bytes) {
  return ExtractFailure{413, std::string(is_pdf(bytes) ? "This PDF" : "This file") +
                                 " needs more memory to read than the service allows. Save it again as a "
                                 "simpler PDF, or upload it as a Word or text file."};
}

ExtractFailure too_much_text(std::size_t limit) {
  return ExtractFailure{413, "This file holds more than " + std::to_string(limit >> 20) +
                                 " MB of text. Split it and upload the parts."};
}

const ExtractFailure kBusy{503, "The service is busy reading other files. Try again in a moment."};
const ExtractFailure kCannotRead{503, "The service cannot read files right now. Try again in a moment."};

// Resident memory of a process, from /proc (pages × page size); nothing when it has gone.
std::optional<std::size_t> resident_bytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::size_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) return std::nullopt;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A file descriptor closed when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<long long> parse_number(std::string_view s) {
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif
#else
constexpr bool kAddressSanitized = false;
#endif

}  // namespace

DocumentReader::DocumentReader(std::filesystem::path program, DocumentLimits limits, std::size_t at_once)
    : program_(std::move(program)), limits_(limits), free_slots_(at_once ? at_once : 1) {}

std::variant<std::string, ExtractFailure> DocumentReader::read(std::string_view bytes, std::string_view filename,
                                                               int *page_count) {
  if (page_count) *page_count = 0;
  if (!needs_reading_process(bytes)) return extract_text(bytes, filename);
  // The file's time starts when it is taken, not while it waits for a reader.
  {
    std::unique_lock hold(lock_);
    if (!freed_.wait_for(hold, limits_.time, [this] { return free_slots_ > 0; })) return kBusy;
    --free_slots_;
  }
  auto result = read_in_child(bytes, std::chrono::steady_clock::now() + limits_.time, page_count);
  {
    std::lock_guard hold(lock_);
    ++free_slots_;
  }
  freed_.notify_one();
  return result;
}

std::variant<std::string, ExtractFailure> DocumentReader::read_in_child(std::string_view bytes,
                                                                         std::chrono::steady_clock::time_point deadline,
                                                                         int *page_count) {
  // The file goes in through an anonymous memory file: the child reads it at its own pace and a child
  // that never reads cannot block the service on a full pipe.
  Fd input(memfd_create("torvel-document", MFD_CLOEXEC));
  int out_pipe[2];
  if (input.fd < 0 || !write_all(input.fd, bytes) || lseek(input.fd, 0, SEEK_SET) != 0 ||
      pipe2(out_pipe, O_CLOEXEC) != 0) {
    log::warn(std::string("document reader: cannot prepare the reading process: ") + std::strerror(errno));
    return kCannotRead;
  }
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.fd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Nothing else of the service (its sockets, its database) is open in the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  const std::string program = program_.string();
  const std::string memory = std::to_string(limits_.memory_bytes);
  const std::string seconds =
      std::to_string(std::chrono::ceil<std::chrono::seconds>(limits_.time).count());
  const std::string page_ms = std::to_string(limits_.page_ocr.count());
  std::vector<const char *> argv = {program.c_str(), "read-document", "--memory", memory.c_str(), "--seconds",
                                    seconds.c_str(), "--page-ocr-ms", page_ms.c_str(), nullptr};
  // The child's environment is the service's, with Tesseract kept to one thread.
  std::vector<std::string> env_text;
  for (char **e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("OMP_THREAD_LIMIT=")) env_text.emplace_back(*e);
  env_text.emplace_back("OMP_THREAD_LIMIT=1");
  std::vector<char *> env;
  for (auto &e : env_text) env.push_back(e.data());
  env.push_back(nullptr);

  pid_t pid = -1;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char *const *>(argv.data()),
                            env.data());
  posix_spawn_file_actions_destroy(&actions);
  input.reset();
  out_write.reset();
  if (spawned != 0) {
    log::warn("document reader: cannot start " + program + ": " + std::strerror(spawned));
    return kCannotRead;
  }

  enum class Stop { none, time, memory, text } stop = Stop::none;
  std::string output;
  const std::size_t most_output = limits_.text_bytes + 64;  // the text and its status line
  char buffer[65536];
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      stop = Stop::time;
      break;
    }
    if (auto rss = resident_bytes(pid); rss && *rss > limits_.memory_bytes) {
      stop = Stop::memory;
      break;
    }
    // Short waits: the child's memory is looked at between them.
    pollfd p{out_read.fd, POLLIN, 0};
    int ready = ::poll(&p, 1, 25);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    ssize_t n = ::read(out_read.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child closed its output: it has finished
    output.append(buffer, static_cast<std::size_t>(n));
    if (output.size() > most_output) {
      stop = Stop::text;
      break;
    }
  }
  if (stop != Stop::none) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  switch (stop) {
    case Stop::time:
      log::warn("document reader: a file took longer than its time and was abandoned");
      return too_long(bytes);
    case Stop::memory:
      log::warn("document reader: a file needed more memory than allowed and was abandoned");
      return too_complex(bytes);
    case Stop::text:
      return too_much_text(limits_.text_bytes);
    case Stop::none:
      break;
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) return too_long(bytes);
  auto newline = output.find('\n');
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || newline == std::string::npos) {
    log::warn(WIFSIGNALED(status) ? "document reader: the reading process ended on signal " +
                                        std::to_string(WTERMSIG(status))
                                  : "document reader: the reading process failed");
    // Beyond its address space the child fails where it allocates, often as a crash.
    if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGSEGV || WTERMSIG(status) == SIGABRT ||
                                WTERMSIG(status) == SIGKILL))
      return too_complex(bytes);
    return ExtractFailure{400, "This file could not be read."};
  }
  std::string_view head(output.data(), newline);
  std::string body = output.substr(newline + 1);
  if (head == "ok" || head.starts_with("ok ")) {
    if (page_count && head.size() > 3) {
      auto pages = parse_number(head.substr(3));
      *page_count = pages && *pages >= 0 && *pages <= kMaxPdfPages ? static_cast<int>(*pages) : 0;
    }
    return body;
  }
  if (head.starts_with("fail ")) {
    auto code = parse_number(head.substr(5));
    if (code && *code >= 400 && *code < 600) return ExtractFailure{static_cast<int>(*code), std::move(body)};
  }
  log::warn("document reader: the reading process gave an answer that cannot be understood");
  return ExtractFailure{400, "This file could not be read."};
}

int read_document_command(const std::vector<std::string> &args) {
  // The reading process dies with the service, gives way to live work, and stops at its own bounds too
  // (the service kills it at the same bounds; these hold should the service be gone).
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (setpriority(PRIO_PROCESS, 0, 10) != 0) {
    // Only the priority is lost: the limits below still hold.
  }
  long long memory = 1024ll << 20, seconds = 60, page_ms = 8000;
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    auto value = parse_number(args[i + 1]);
    if (!value || *value <= 0) return 2;
    if (args[i] == "--memory") memory = *value;
    else if (args[i] == "--seconds") seconds = *value;
    else if (args[i] == "--page-ocr-ms") page_ms = *value;
  }
  rlimit cpu{static_cast<rlim_t>(seconds + 2), static_cast<rlim_t>(seconds + 4)};
  setrlimit(RLIMIT_CPU, &cpu);
  // Address space: the resident limit plus room for the program's own mappings (its libraries and the
  // recognition models they map). AddressSanitizer reserves terabytes of shadow memory up front, so a
  // sanitized build relies on the service's watch of the resident memory alone.
  if (!kAddressSanitized) {
    rlimit space{static_cast<rlim_t>(memory) + (1536ull << 20), static_cast<rlim_t>(memory) + (1536ull << 20)};
    setrlimit(RLIMIT_AS, &space);
  }
  std::string bytes;
  try {
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(0, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return 3;
      if (n == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    seeing::Reader::set_deadline(std::chrono::milliseconds(page_ms));
    auto reader = seeing::picture_reader();
    int pages = 0;
    auto read = extract_text(bytes, "", &reader, &pages);
    std::string answer;
    if (auto *failure = std::get_if<ExtractFailure>(&read)) {
      answer = "fail " + std::to_string(failure->status) + "\n" + failure->detail;
    } else {
      answer = "ok " + std::to_string(pages) + "\n" + std::get<std::string>(read);
    }
    return write_all(1, answer) ? 0 : 3;
  } catch (const std::bad_alloc &) {
    return write_all(1, "fail 413\n" + too_complex(bytes).detail) ? 0 : 3;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "read-document: %s\n", e.what());
    return 4;
  }
}

}  // namespace tv
