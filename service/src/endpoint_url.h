#pragma once
// Addresses of the OpenAI-compatible endpoints the service may be given (chat, transcription).

#include <optional>
#include <string>
#include <string_view>

namespace tv {

struct EndpointTarget {
  std::string origin;  // scheme://host[:port]
  std::string path;    // the configured path, ending in the operation's own suffix
};

// Splits an http(s) endpoint address into origin and path, and adds `suffix` (e.g. "/chat/completions")
// unless the address already ends in it, so both the API root and the full operation address work.
// None when the address is not http or https.
std::optional<EndpointTarget> endpoint_target(const std::string &url, std::string_view suffix);

}  // namespace tv
