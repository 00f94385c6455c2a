#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// Which requests a browser may make on behalf of a page. The service listens on this computer, and a web
// page anywhere can make the browser send requests to it: a cross-site form POST (no preflight for
// text/plain bodies), or a page of its own whose name it points at 127.0.0.1 (DNS rebinding). The
// service answers only requests addressed to a name it serves, and from no page but its own and its
// clients'.
struct RequestOriginPolicy {
  // Names (without port) that the service answers to beyond the loopback names, e.g. the public name a
  // load balancer forwards.
  std::vector<std::string> extra_host_names;
  // Every Host is answered: a service listening on all addresses with no names given cannot know them.
  bool any_host = false;
  // Origins of the pages that call the API (the desktop program's, the page's as served here).
  std::vector<std::string> client_origins;

  // Whether the Host header names this service: a loopback name (localhost, 127.x.x.x, ::1), a name of
  // `extra_host_names`, at any port; a request without Host (HTTP/1.0 clients) passes.
  bool host_allowed(std::string_view host_header) const;

  // Whether a request carrying this Origin header may be served: no Origin (not sent by a page), a client
  // origin, or the service's own origin as the request addressed it ("http://" + Host). "null" (a
  // sandboxed frame, a local file) never is.
  bool origin_allowed(std::string_view origin_header, std::string_view host_header) const;
};

// The host part of a Host header: "[::1]:8710" gives "::1", "Localhost:80" gives "localhost".
std::string host_name_of(std::string_view host_header);

// Whether a Content-Type header says JSON ("application/json", with or without parameters).
bool is_json_content_type(std::string_view content_type);

}  // namespace tv
