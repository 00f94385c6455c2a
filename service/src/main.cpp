// torvel-service: the local stand-in of the Veridane interview service.
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "app.h"
#include "crypto.h"
#include "data_dir.h"
#include "doc_text.h"
#include "document_reader.h"
#include "rejoin_lines.h"
#include "server.h"
#include "store/database.h"
#include "text_util.h"

namespace {

// Printed in full on --help, after each usage error, and when no command is given.
const char *kUsage =
    "usage:\n"
    "  torvel-service serve [--port 8710] [--host 127.0.0.1] [--data DIR] [--database DB] [--web DIR]\n"
    "                       [--guide DIR]"
    " [--access-ttl SECONDS] [--dev]\n"
    "                       [--chat-url URL] [--chat-model MODEL] [--chat-key-file FILE]\n"
    "                       [--speech-url URL] [--speech-model MODEL] [--speech-key-file FILE]\n"
    "  torvel-service user add EMAIL [--data DIR] [--database DB]   (the password is read from standard input)\n"
    "  torvel-service cv add EMAIL FILE [--title T] [--primary] [--data DIR] [--database DB]\n"
    "  torvel-service --version | --help\n"
    "\n"
    "  --port PORT            port to listen on (8710)\n"
    "  --host ADDRESS         address to listen on (127.0.0.1: this computer only)\n"
    "  --data DIR             database and report screenshots ($XDG_DATA_HOME/torvel-service)\n"
    "  --database DB          the store: a SQLite file (DIR/torvel.db), or a PostgreSQL database shared by\n"
    "                         several instances, as postgresql://USER@HOST:PORT/NAME. Give its password in\n"
    "                         ~/.pgpass or PGPASSWORD, never in the URL: the URL shows in the process list\n"
    "  --web DIR              the page build served at / (PREFIX/share/torvel-service/web when\n"
    "                         installed in PREFIX/bin, else the build's)\n"
    "  --guide DIR            the guide's chapter videos served under /torvel/guide/\n"
    "                         (PREFIX/share/torvel-service/guide when installed, else the sources')\n"
    "  --access-ttl SECONDS   lifetime of access tokens (900)\n"
    "  --chat-url URL         OpenAI-compatible chat endpoint that writes answers and summaries\n"
    "  --chat-model MODEL     model to ask at the chat endpoint\n"
    "  --chat-key-file FILE   file holding the chat endpoint's key\n"
    "  --speech-url URL       OpenAI-compatible transcription endpoint\n"
    "  --speech-model MODEL   model to ask at the transcription endpoint\n"
    "  --speech-key-file FILE file holding the transcription endpoint's key\n"
    "  --title TITLE          (cv add) the CV's title; the file name without extension by default\n"
    "  --primary              (cv add) make it the primary CV\n"
    "  --version              print the version and exit\n"
    "  --help                 print this help and exit\n"
    "\n"
    "Environment: TORVEL_DATABASE (as --database), TORVEL_CHAT_URL, TORVEL_CHAT_MODEL, TORVEL_CHAT_KEY, TORVEL_CHAT_TIMEOUT (the optional\n"
    "OpenAI-compatible chat endpoint), TORVEL_SPEECH_URL, TORVEL_SPEECH_MODEL, TORVEL_SPEECH_KEY,\n"
    "TORVEL_SPEECH_TIMEOUT (the optional OpenAI-compatible transcription endpoint), TORVEL_ACCESS_TTL,\n"
    "TORVEL_ALLOWED_HOSTS (comma-separated names the service answers to besides localhost and 127.0.0.1),\n"
    "TORVEL_DOCUMENT_SECONDS (60) and TORVEL_DOCUMENT_MEMORY_MB (1024): what reading one uploaded file may take,\n"
    "TORVEL_STREAM_HEARTBEAT (seconds between keep-alive comments on idle event streams, 15),\n"
    "TORVEL_DRAIN_SECONDS (after SIGTERM, seconds of serving on while /healthz reports 503: 5 on PostgreSQL,\n"
    "0 on SQLite),\n"
    "TORVEL_PWHASH=fast (low hashing limits, tests only).\n"
    "--dev lets the page's development server (http://localhost:3000) call the service and receive sign-ins.\n";

// Exit status 2 marks a command-line mistake, unlike the status 1 of a run that failed.
int usage_error(const std::string &message) {
  std::cerr << "torvel-service: " << message << "\n" << kUsage;
  return 2;
}

// positional holds the words that are not options, in order; options holds the value of each
// valued option; flags holds the flags given.
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  std::set<std::string> flags;
};

// Options that take a value, and those that stand alone.
const std::set<std::string> kValued = {"--port", "--host", "--data", "--database", "--web", "--guide", "--access-ttl", "--chat-url",
                                       "--chat-model", "--chat-key-file", "--speech-url", "--speech-model",
                                       "--speech-key-file", "--title"};
const std::set<std::string> kFlags = {"--primary", "--help", "--version", "--dev"};

// Returns the first error message, or nothing when every argument was understood.
std::optional<std::string> parse_args(int argc, char **argv, Args &out) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.starts_with("--")) {
      std::string value;
      auto eq = a.find('=');
      bool inline_value = eq != std::string::npos;
      if (inline_value) {
        value = a.substr(eq + 1);
        a = a.substr(0, eq);
      }
      // A flag written with '=' is not valued either, so it ends up reported as an unknown option.
      if (kFlags.contains(a) && !inline_value) {
        out.flags.insert(a);
      } else if (kValued.contains(a)) {
        if (!inline_value) {
          if (i + 1 >= argc) return "the option " + a + " needs a value";
          // The next argument is taken as the value even when it begins with "--", and ++i keeps
          // it from being read again.
          value = argv[++i];
        }
        // A repeated option keeps its last value.
        out.options[a] = value;
      } else {
        return "unknown option " + a;
      }
    } else {
      // Anything not starting with "--", a lone "-" included, is a positional word.
      out.positional.push_back(a);
    }
  }
  return std::nullopt;
}

// The whole text must be the number: "80x" gives nothing because stoll stops before the x, and
// text without digits or out of range makes stoll throw, which also gives nothing.
std::optional<long long> number(const std::string &text) {
  try {
    std::size_t used = 0;
    long long v = std::stoll(text, &used);
    if (used != text.size()) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

// On a terminal the prompt goes to standard error and echo is off while the line is typed, then
// the saved settings are restored; piped input is read as it is.
std::string read_password() {
  bool tty = isatty(STDIN_FILENO);
  termios saved{};
  if (tty) {
    std::cerr << "Password: " << std::flush;
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << "\n";
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

// The e-mail and the password are checked and hashed before the data directory or the store is
// touched, so rejected input never opens the database.
int user_add(tv::Config &config, const std::string &email_arg) {
  std::string email = tv::to_lower(tv::trim(email_arg));
  // The address is trimmed and lowercased before both the check and the store; it needs an '@' and
  // at most 254 bytes.
  if (email.find('@') == std::string::npos || email.size() > 254) return usage_error("not an e-mail address: " + email_arg);
  std::string password = read_password();
  // Counted in UTF-8 characters, not bytes: eight accented letters pass though they take 16 bytes.
  if (tv::utf8_length(password) < 8) {
    std::cerr << "torvel-service: the password must have at least 8 characters\n";
    return 1;
  }
  auto hash = tv::crypto::hash_password(password, config.fast_password_hash);
  if (!hash) {
    std::cerr << "torvel-service: the password could not be hashed (out of memory?)\n";
    return 1;
  }
  if (auto failure = tv::prepare_data_dir(config.data_dir)) {
    std::cerr << "torvel-service: " << *failure << "\n";
    return 1;
  }
  auto database = tv::open_database(config.database, config.data_dir);
  tv::Store store(*database);
  // An empty result is reported as an account that already exists.
  auto user = store.create_user(email, *hash);
  if (!user) {
    std::cerr << "torvel-service: an account with the e-mail " << email << " already exists\n";
    return 1;
  }
  std::cout << "Created the account " << email << "\n";
  return 0;
}

// Reads the file, extracts its text, and only then opens the store, finds the account and inserts
// the CV, so an unreadable or empty document never touches the database.
int cv_add(tv::Config &config, const std::string &email_arg, const std::string &file, const Args &args) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "torvel-service: cannot read " << file << "\n";
    return 1;
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  std::string bytes = buf.str();
  // A CV file may hold at most 10 * 1024 * 1024 bytes.
  if (bytes.size() > 10 * 1024 * 1024) {
    std::cerr << "torvel-service: the CV file is larger than 10 MB\n";
    return 1;
  }
  // The reader is given the path of this program's own file, read from /proc/self/exe, and the
  // document limits from the configuration.
  tv::DocumentReader reader(std::filesystem::read_symlink("/proc/self/exe"), config.documents);
  auto extracted = reader.read(bytes, file);
  if (auto *failure = std::get_if<tv::ExtractFailure>(&extracted)) {
    std::cerr << "torvel-service: " << file << ": " << failure->detail << "\n";
    return 1;
  }
  // The stored text is derived from both the raw bytes and the extracted text; an empty result is
  // refused.
  const std::string text = tv::stored_document_text(bytes, std::get<std::string>(extracted));
  if (text.empty()) {
    std::cerr << "torvel-service: no text could be read from " << file << "\n";
    return 1;
  }
  if (auto failure = tv::prepare_data_dir(config.data_dir)) {
    std::cerr << "torvel-service: " << *failure << "\n";
    return 1;
  }
  auto database = tv::open_database(config.database, config.data_dir);
  tv::Store store(*database);
  // The e-mail is normalised as in user_add, so the casing given on the command line does not
  // matter.
  auto found = store.user_with_hash(tv::to_lower(tv::trim(email_arg)));
  if (!found) {
    std::cerr << "torvel-service: no account with the e-mail " << email_arg << "\n";
    return 1;
  }
  std::string filename = std::filesystem::path(file).filename().string();
  // Without --title the file name minus its extension is used: "docs/resume-2.pdf" gives
  // "resume-2".
  std::string title = args.options.contains("--title") ? tv::trim(args.options.at("--title"))
                                                       : std::filesystem::path(file).stem().string();
  // A --title that is empty after trimming falls back to the full file name.
  if (title.empty()) title = filename;
  // Title and file name are forced to valid UTF-8; insert_cv is given kMaxCvs and gives no id when
  // the account already holds that many.
  auto id = store.insert_cv(found->first.id, tv::valid_utf8(title), tv::valid_utf8(filename), text,
                            args.flags.contains("--primary"), tv::kMaxCvs);
  if (!id) {
    std::cerr << "torvel-service: " << email_arg << " has " << tv::kMaxCvs
              << " CVs, the most an account keeps; delete one first\n";
    return 1;
  }
  std::cout << "Added the CV \"" << title << "\" (" << tv::utf8_length(text) << " characters) with id " << *id << "\n";
  return 0;
}

}  // namespace

// Tesseract's OpenMP runtime reads OMP_THREAD_LIMIT once, when the library is loaded: without the limit
// one OCR job spreads over every core and runs 5–7x slower on small machines. Setting it from inside
// the process is too late, so the service starts itself again with the limit in its environment.
// An OMP_THREAD_LIMIT set by the caller is kept. The program is started again by its real path, not
// through /proc/self/exe, because the process takes its name (ps, top, systemd) from the file started.
void ensure_omp_thread_limit(char **argv) {
  // A value set by the caller, even one other than 1, is left alone; the restarted process also
  // stops here, because it inherits the variable set next.
  if (std::getenv("OMP_THREAD_LIMIT")) return;
  // Set before execv so that the new program image inherits it.
  setenv("OMP_THREAD_LIMIT", "1", 1);
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // execv returns only when it fails; the resolved path comes first, and /proc/self/exe is the
  // fallback when the link cannot be read or names no existing file.
  if (!error && std::filesystem::exists(self)) execv(self.c_str(), argv);
  execv("/proc/self/exe", argv);
  // When both attempts fail, the service carries on in this process without the limit.
  std::cerr << "torvel-service: could not restart with OMP_THREAD_LIMIT=1 (OCR will be slow): "
            << std::strerror(errno) << "\n";
}

// Started through /proc/self/exe (the program's file was replaced while it ran), the process would be
// called "exe".
void keep_process_name() {
  // /proc/self/comm holds the name the process is shown under.
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  // Linux cuts such names at 15 bytes; "torvel-service" has 14.
  if (name == "exe") prctl(PR_SET_NAME, "torvel-service", 0, 0, 0);
}

// Order of start-up: the document-reading mode, the umask, the restart for the thread limit, the
// process name, argument parsing, --version and --help, libsodium, the configuration from the
// environment and then from options, and the command last.
int main(int argc, char **argv) {
  // The process that reads one uploaded file for the service (see DocumentReader): nothing else runs.
  if (argc >= 2 && std::string_view(argv[1]) == "read-document")
    return tv::read_document_command(std::vector<std::string>(argv + 2, argv + argc));
  // Everything the service writes (database, journals, screenshots) is for its own user only.
  umask(077);
  // Runs before parsing; argv is passed through the restart unchanged, so the new process parses
  // the same arguments.
  ensure_omp_thread_limit(argv);
  keep_process_name();
  Args args;
  if (auto err = parse_args(argc, argv, args)) return usage_error(*err);
  if (args.flags.contains("--version")) {
    std::cout << "torvel-service " << TORVEL_VERSION << "\n";
    return 0;
  }
  if (args.flags.contains("--help") || args.positional.empty()) {
    std::cout << kUsage;
    // No command without --help is a usage mistake and exits 2 after the help text; --help exits
    // 0.
    return args.positional.empty() && !args.flags.contains("--help") ? 2 : 0;
  }
  // Checked only after --version and --help, so those answer even when libsodium cannot start.
  if (!tv::crypto::init()) {
    std::cerr << "torvel-service: libsodium could not start\n";
    return 1;
  }
  tv::Config config;
  // The environment is applied first and the options after it, so an option wins over its
  // variable.
  if (auto err = tv::apply_environment(config)) return usage_error(*err);
  // --data is made absolute; --web and --guide are kept as given.
  config.data_dir = args.options.contains("--data") ? std::filesystem::absolute(args.options["--data"])
                                                    : tv::default_data_dir();
  std::error_code no_path;
  // On error no_path takes the error and program stays empty.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", no_path);
  config.web_dir = args.options.contains("--web")
                       ? std::filesystem::path(args.options["--web"])
                       : tv::default_content_dir(program, "web", TORVEL_WEB_DIST_DEFAULT);
  config.guide_dir = args.options.contains("--guide")
                         ? std::filesystem::path(args.options["--guide"])
                         : tv::default_content_dir(program, "guide", TORVEL_GUIDE_DIR_DEFAULT);
  if (args.options.contains("--database")) config.database = args.options["--database"];
  if (args.options.contains("--host")) config.host = args.options["--host"];
  config.dev_origins = args.flags.contains("--dev");
  if (args.options.contains("--port")) {
    // Anything that is not a whole number from 1 to 65535 is refused.
    auto p = number(args.options["--port"]);
    if (!p || *p < 1 || *p > 65535) return usage_error("--port must be a port number");
    config.port = static_cast<int>(*p);
  }
  if (args.options.contains("--access-ttl")) {
    auto t = number(args.options["--access-ttl"]);
    // The lifetime must be at least one second.
    if (!t || *t < 1) return usage_error("--access-ttl must be a positive number of seconds");
    config.access_ttl_seconds = *t;
  }
  if (args.options.contains("--chat-url")) config.chat.url = args.options["--chat-url"];
  if (args.options.contains("--chat-model")) config.chat.model = args.options["--chat-model"];
  if (args.options.contains("--chat-key-file")) {
    std::ifstream key(args.options["--chat-key-file"]);
    if (!key) return usage_error("cannot read the key file");
    // Only the first line of the key file is used, trimmed, so a trailing newline or spaces never
    // reach the header.
    std::getline(key, config.chat.key);
    config.chat.key = tv::trim(config.chat.key);
  }
  // Checked after both environment and options are applied, so the URL and the model may each come
  // from either.
  if (!config.chat.url.empty() && config.chat.model.empty())
    return usage_error("a chat endpoint needs a model (--chat-model or TORVEL_CHAT_MODEL)");
  if (args.options.contains("--speech-url")) config.speech.url = args.options["--speech-url"];
  if (args.options.contains("--speech-model")) config.speech.model = args.options["--speech-model"];
  if (args.options.contains("--speech-key-file")) {
    std::ifstream key(args.options["--speech-key-file"]);
    if (!key) return usage_error("cannot read the speech key file");
    std::getline(key, config.speech.key);
    config.speech.key = tv::trim(config.speech.key);
  }
  // Same rule as for the chat endpoint: a transcription URL without a model is refused.
  if (!config.speech.url.empty() && config.speech.model.empty())
    return usage_error("a transcription endpoint needs a model (--speech-model or TORVEL_SPEECH_MODEL)");

  // p holds at least one word, as the help check above returns when it is empty.
  const auto &p = args.positional;
  // An exception from serving or from a command ends the run with status 1 and its message.
  try {
    if (p[0] == "serve" && p.size() == 1) return tv::serve(config);
    if (p[0] == "user" && p.size() == 3 && p[1] == "add") return user_add(config, p[2]);
    if (p[0] == "cv" && p.size() == 4 && p[1] == "add") return cv_add(config, p[2], p[3], args);
  } catch (const std::exception &e) {
    std::cerr << "torvel-service: " << e.what() << "\n";
    return 1;
  }
  // A known command word with the wrong number of arguments also ends here.
  return usage_error("unknown command");
}
