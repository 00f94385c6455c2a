#pragma once
// Everything about the program that is fixed when it is built: names, version, identifier, the service's
// origins, the content-security policy and the stored page. Built once at start-up; never changes.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "stored_document.h"

namespace torvel {

struct ServiceOrigins {
  std::string api;      // e.g. "http://localhost:8710"
  std::string website;  // e.g. "http://localhost:8710"
};

struct AppVersion {
  unsigned major = 0, minor = 0, patch = 0;
  std::string text;
};

// Parses "major.minor.patch"; none when the text is not three decimal numbers.
std::optional<AppVersion> parse_version(std::string_view text);

// The policy under which every page of the stored document runs, directives in a fixed order.
// `inline_script_hash` ("sha256-...") is added to script-src for the page document.
std::string content_security_policy(const ServiceOrigins& origins,
                                    std::optional<std::string_view> inline_script_hash = std::nullopt);

struct AppContext {
  std::string product_name;
  std::string description;
  std::string identifier;
  AppVersion version;
  ServiceOrigins origins;
  std::string own_origin;          // "torvel://localhost"
  std::string dev_server_origin;   // "http://localhost:3000"
  StoredDocument document;
  std::string index_script_hash;   // hash source of index.html's inline script, "" when it has none

  // The policy for one served path: the page document gets its inline script's hash.
  std::string policy_for(std::string_view path) const;
};

// One file of the stored page as a web view serves it: its type, its bytes, and for a page document
// the content-security policy it runs under.
struct ServedFile {
  std::string content_type;
  std::string body;
  std::optional<std::string> policy;
};

// The stored file for a request path ("/", "/panel/3f2a-77?x", "/assets/index.js"), by the lookup rules of
// the stored document. None when nothing is stored there or the stored data is damaged.
std::optional<ServedFile> serve_stored(const AppContext& app, std::string_view request_path);

// Fills the context from the build's constants and the embedded page. Throws on a broken build.
AppContext build_app_context();

// The same as a result: the context, or why it could not be built. The context is large: programs build
// it on a thread of their own with a big stack (8 MiB).
struct AppContextBuild {
  std::unique_ptr<AppContext> context;
  std::string error;
};
AppContextBuild try_build_app_context();

}  // namespace torvel
