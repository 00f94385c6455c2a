/*
 * Splits an http or https address into origin and path at the first slash after "://", trims
 * trailing slashes, then appends the operation suffix unless the path already ends with it.
 */
#include "endpoint_url.h"

#include "text_util.h"

namespace tv {

std::optional<EndpointTarget> endpoint_target(const std::string &url, std::string_view suffix) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  std::string scheme = to_lower(url.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  auto path_start = url.find('/', scheme_end + 3);
  EndpointTarget t;
  t.origin = url.substr(0, path_start);
  std::string path = path_start == std::string::npos ? "" : url.substr(path_start);
  while (!path.empty() && path.back() == '/') path.pop_back();
  // Example: path "/v1/" trims to "/v1" and becomes "/v1/chat/completions"; an address without a
  // path gets just the suffix.
  if (!path.ends_with(suffix)) path += suffix;
  t.path = path;
  return t;
}

}  // namespace tv
