#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "document_reader.h"
#include "request_origin.h"

namespace tv {

// The OpenAI-compatible chat endpoint that writes answers and summaries when configured.
struct ChatEndpointConfig {
  std::string url;    // base ("http://127.0.0.1:11434/v1") or the full ".../chat/completions" address
  std::string model;
  std::string key;    // sent as a Bearer token; never logged
  int timeout_seconds = 60;
  bool configured() const { return !url.empty() && !model.empty(); }
};

// The OpenAI-compatible transcription endpoint (POST {url}/audio/transcriptions with `file`, `model`,
// `language`) that hears speech instead of the built-in English recogniser when configured, so every
// interview language works.
struct SpeechEndpointConfig {
  std::string url;    // base ("http://127.0.0.1:8000/v1") or the full ".../audio/transcriptions" address
  std::string model;  // e.g. "whisper-1"
  std::string key;    // sent as a Bearer token; never logged
  int timeout_seconds = 60;
  bool configured() const { return !url.empty() && !model.empty(); }
};

struct Config {
  std::string host = "127.0.0.1";
  int port = 8710;
  std::filesystem::path data_dir;
  // The store's database (--database, TORVEL_DATABASE): a postgresql:// URL or a SQLite file; empty for
  // torvel.db in the data folder.
  std::string database;
  std::filesystem::path web_dir;
  std::filesystem::path guide_dir;  // the website's guide videos, posters and captions
  std::int64_t access_ttl_seconds = 15 * 60;
  std::int64_t refresh_ttl_seconds = 30LL * 24 * 3600;
  std::int64_t code_ttl_seconds = 5 * 60;
  std::int64_t site_ttl_seconds = 30LL * 24 * 3600;
  bool fast_password_hash = false;  // low argon2id limits, for tests only
  int threads = 16;
  // After SIGTERM: seconds the service reports unhealthy at /healthz while it goes on serving, so a load
  // balancer stops sending it requests before it stops (TORVEL_DRAIN_SECONDS). Unset (-1): 5 on a
  // database shared with other instances, none on its own SQLite file. SIGINT stops at once.
  int drain_seconds = -1;
  // Event streams held open at once (each keeps a worker of its own, beside `threads`), and per user.
  int max_streams = 32;
  int max_streams_per_user = 8;
  int stream_heartbeat_seconds = 15;  // a comment on an idle event stream this often
  // The page's development server (http://localhost:3000) may call the API and receive sign-ins only
  // when the service is started with --dev.
  bool dev_origins = false;
  ChatEndpointConfig chat;
  SpeechEndpointConfig speech;
  // Names the service answers to besides the loopback ones (TORVEL_ALLOWED_HOSTS, comma-separated): the
  // public name of a service that listens beyond this computer.
  std::vector<std::string> allowed_hosts;
  // What reading one uploaded file may cost (TORVEL_DOCUMENT_SECONDS, TORVEL_DOCUMENT_MEMORY_MB).
  DocumentLimits documents;

  // Origins whose pages may call the API and whose "/auth/callback" the connect page may return to.
  std::vector<std::string> client_origins() const;
  std::vector<std::string> callback_addresses() const;
  // Which Host and Origin headers the service answers.
  RequestOriginPolicy origin_policy() const;
};

// Default data directory: $XDG_DATA_HOME/torvel-service, else ~/.local/share/torvel-service.
std::filesystem::path default_data_dir();

// Where the page build ("web") and the guide's videos ("guide") are found when no option names them: an
// installed program (<prefix>/bin/torvel-service) has them in <prefix>/share/torvel-service/<name>; a
// program in the build tree uses the build's own copies (`built`).
std::filesystem::path default_content_dir(const std::filesystem::path &program, const std::string &name,
                                          const std::filesystem::path &built);

// Fills the settings that come from the environment (TORVEL_ACCESS_TTL, TORVEL_PWHASH, TORVEL_CHAT_URL,
// TORVEL_CHAT_MODEL, TORVEL_CHAT_KEY, TORVEL_CHAT_TIMEOUT, TORVEL_STREAM_HEARTBEAT, and the same four
// TORVEL_SPEECH_* for the transcription endpoint, TORVEL_ALLOWED_HOSTS, TORVEL_DOCUMENT_SECONDS,
// TORVEL_DOCUMENT_MEMORY_MB). Gives an error text when a value is invalid.
std::optional<std::string> apply_environment(Config &config);

}  // namespace tv
