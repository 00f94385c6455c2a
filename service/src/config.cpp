/*
 * Derives the service's network and file settings from a Config: which browser origins and sign-in
 * callback addresses are accepted, which Host names are answered, and where data and bundled
 * content are found. apply_environment overlays TORVEL_* environment variables on a Config that is
 * already filled, checks each number against its range, and returns the first error text. It
 * should run before the policy or the limits are read. client_origins feeds both origin_policy and
 * callback_addresses, so both follow `port` and `dev_origins` together.
 */
#include "config.h"

#include "text_util.h"

#include <cstdlib>

namespace tv {

std::vector<std::string> Config::client_origins() const {
  std::string p = std::to_string(port);
  std::vector<std::string> origins = {"torvel://localhost", "http://localhost:" + p, "http://127.0.0.1:" + p};
  // The development server's origin is fixed at port 3000 whatever `port` is, and is added only
  // when dev_origins is set.
  if (dev_origins) origins.push_back("http://localhost:3000");
  return origins;
}

RequestOriginPolicy Config::origin_policy() const {
  RequestOriginPolicy policy;
  policy.client_origins = client_origins();
  policy.extra_host_names = allowed_hosts;
  const std::string bound = host_name_of(host);
  // Loopback is judged on the name host_name_of gives for `host`, so any 127.x.y.z address counts,
  // as do ::1 and localhost.
  const bool loopback = bound == "localhost" || bound == "::1" || bound.starts_with("127.");
  if (!loopback) {
    // Listening beyond this computer: its own address is a name it serves, and without names given every
    // Host is answered (the names are not known here).
    policy.extra_host_names.push_back(bound);
    if (allowed_hosts.empty() && (bound == "0.0.0.0" || bound == "::" || bound.empty())) policy.any_host = true;
  }
  return policy;
}

std::vector<std::string> Config::callback_addresses() const {
  std::vector<std::string> out;
  for (const auto &origin : client_origins()) out.push_back(origin + "/auth/callback");
  return out;
}

std::filesystem::path default_data_dir() {
  // XDG_DATA_HOME is used only when it starts with '/'; an empty or relative value falls through
  // to HOME, and without HOME the current directory is the base.
  if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    return std::filesystem::path(xdg) / "torvel-service";
  const char *home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : ".") / ".local" / "share" / "torvel-service";
}

std::filesystem::path default_content_dir(const std::filesystem::path &program, const std::string &name,
                                          const std::filesystem::path &built) {
  std::error_code error;
  auto installed = program.parent_path().parent_path() / "share" / "torvel-service" / name;
  // An install is recognised only when the program's folder is named bin and the share folder
  // exists; the error_code overload makes a failed check count as absent instead of throwing.
  if (program.parent_path().filename() == "bin" && std::filesystem::is_directory(installed, error)) return installed;
  return built;
}

namespace {
// Accepts only a whole decimal text above zero: "30" gives 30, while "", "30s", "0" and "-5" give
// nullopt, because leftover characters or a non-positive value are refused.
std::optional<long long> positive_number(const char *text) {
  if (!text || !*text) return std::nullopt;
  char *end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (*end != '\0' || v <= 0) return std::nullopt;
  return v;
}
}  // namespace

std::optional<std::string> apply_environment(Config &config) {
  if (const char *v = std::getenv("TORVEL_ALLOWED_HOSTS"); v && *v) {
    std::string names = v;
    std::size_t start = 0;
    // Splits on commas, trims each name and drops empty ones, appending to names already in
    // allowed_hosts: " a.example, ,b.example," yields a.example and b.example, the trailing comma
    // leaving an empty last piece that is skipped.
    while (start <= names.size()) {
      std::size_t comma = names.find(',', start);
      std::string name = trim(names.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (!name.empty()) config.allowed_hosts.push_back(name);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  if (const char *v = std::getenv("TORVEL_DOCUMENT_SECONDS"); v && *v) {
    auto n = positive_number(v);
    if (!n || *n > 3600) return "TORVEL_DOCUMENT_SECONDS must be a number of seconds from 1 to 3600";
    config.documents.time = std::chrono::seconds(*n);
  }
  if (const char *v = std::getenv("TORVEL_DOCUMENT_MEMORY_MB"); v && *v) {
    auto n = positive_number(v);
    if (!n || *n < 64 || *n > 65536) return "TORVEL_DOCUMENT_MEMORY_MB must be a number of megabytes from 64 to 65536";
    // Megabytes become bytes by shifting left 20 bits: 64 gives 67108864.
    config.documents.memory_bytes = static_cast<std::size_t>(*n) << 20;
  }
  if (const char *v = std::getenv("TORVEL_DATABASE"); v && *v) config.database = v;
  // Parsed with strtol instead of positive_number because 0 is allowed here; when the variable is
  // unset, drain_seconds keeps its -1.
  if (const char *v = std::getenv("TORVEL_DRAIN_SECONDS"); v && *v) {
    char *end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (*end != '\0' || n < 0 || n > 3600) return "TORVEL_DRAIN_SECONDS must be a number of seconds from 0 to 3600";
    config.drain_seconds = static_cast<int>(n);
  }
  if (const char *v = std::getenv("TORVEL_ACCESS_TTL"); v && *v) {
    auto n = positive_number(v);
    if (!n) return "TORVEL_ACCESS_TTL must be a positive number of seconds";
    config.access_ttl_seconds = *n;
  }
  if (const char *v = std::getenv("TORVEL_PWHASH"); v && *v) {
    std::string s = v;
    // Only "fast" and "normal" are accepted; "normal" leaves fast_password_hash as it already was.
    if (s == "fast") config.fast_password_hash = true;
    else if (s != "normal") return "TORVEL_PWHASH must be \"fast\" or \"normal\"";
  }
  // These strings are taken even when empty, so an empty TORVEL_CHAT_URL clears the URL and leaves
  // the chat endpoint unconfigured.
  if (const char *v = std::getenv("TORVEL_CHAT_URL")) config.chat.url = v;
  if (const char *v = std::getenv("TORVEL_CHAT_MODEL")) config.chat.model = v;
  if (const char *v = std::getenv("TORVEL_CHAT_KEY")) config.chat.key = v;
  if (const char *v = std::getenv("TORVEL_CHAT_TIMEOUT"); v && *v) {
    auto n = positive_number(v);
    if (!n) return "TORVEL_CHAT_TIMEOUT must be a positive number of seconds";
    config.chat.timeout_seconds = static_cast<int>(*n);
  }
  if (const char *v = std::getenv("TORVEL_STREAM_HEARTBEAT"); v && *v) {
    auto n = positive_number(v);
    if (!n || *n > 3600) return "TORVEL_STREAM_HEARTBEAT must be a number of seconds from 1 to 3600";
    config.stream_heartbeat_seconds = static_cast<int>(*n);
  }
  if (const char *v = std::getenv("TORVEL_SPEECH_URL")) config.speech.url = v;
  if (const char *v = std::getenv("TORVEL_SPEECH_MODEL")) config.speech.model = v;
  if (const char *v = std::getenv("TORVEL_SPEECH_KEY")) config.speech.key = v;
  if (const char *v = std::getenv("TORVEL_SPEECH_TIMEOUT"); v && *v) {
    auto n = positive_number(v);
    if (!n) return "TORVEL_SPEECH_TIMEOUT must be a positive number of seconds";
    config.speech.timeout_seconds = static_cast<int>(*n);
  }
  // nullopt means every variable present was valid; when one fails, the values read before it have
  // already been written into config.
  return std::nullopt;
}

}  // namespace tv
