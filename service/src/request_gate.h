#pragma once
// What the service checks on a connection before a worker thread takes it: a request is read in full
// (headers and body) by one waiting-room thread, and only a complete request occupies a worker. Slow
// or silent clients wait in the room, where they cost a buffer and not a thread, until their deadline.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tv {

struct GateLimits {
  std::int64_t idle_ms = 5'000;          // a kept-alive connection may wait this long for its next request
  std::int64_t header_ms = 10'000;       // from its first byte, a request's headers are complete within this
  std::int64_t body_grace_ms = 10'000;   // a body may take this long, plus its size at the slowest rate below
  std::int64_t min_body_rate = 16'384;   // bytes per second
  std::size_t max_header_bytes = 64 * 1024;
  std::size_t max_header_line = 8 * 1024;  // longer lines are refused at once (431), as the parser would
  std::size_t max_body = 10u << 20;      // larger bodies are refused with 413 before they are read
  int per_address = 128;                 // open connections from one client address
  int total = 1000;                      // open connections in all
  std::size_t max_buffered = 256u << 20; // bytes of unfinished bodies held in all
  // More byte ranges than this in one request are refused (416): each range is a copy of the body in
  // the answer, and overlapping ones multiply it.
  std::size_t max_ranges = 8;
};

// How far the bytes received so far on a connection go towards one request.
struct RequestScan {
  bool headers_complete = false;
  std::size_t header_bytes = 0;     // up to and including the blank line
  std::size_t content_length = 0;   // 0 when absent
  bool chunked = false;             // Transfer-Encoding other than identity
  bool expect_continue = false;     // the client waits for "100 Continue" before sending the body
  bool bad_length = false;          // an unreadable or repeated Content-Length
  std::size_t ranges = 0;           // byte ranges asked for by a Range header
  std::size_t longest_line = 0;     // the longest header line so far, the unfinished last one included
  // The Authorization header holds a percent sign. The HTTP library percent-decodes header values, so
  // "Bearer <token>%00junk" would reach the routes as a valid token; tokens never hold one.
  bool encoded_authorization = false;
  // The whole request is in: headers and the full body.
  bool complete(std::size_t received) const {
    return headers_complete && !chunked && !bad_length && received >= header_bytes + content_length;
  }
};
RequestScan scan_request(std::string_view received);

// When a connection in the waiting room is given up, in milliseconds of the same clock as the inputs:
// `since_ms` is when it entered the room (after its previous request, or when it connected),
// `first_byte_ms` when the first byte of the next request came (0: none yet) and `headers_ms` when
// its headers were complete (0: not yet).
std::int64_t gate_deadline(const GateLimits &limits, const RequestScan &scan, std::int64_t since_ms,
                           std::int64_t first_byte_ms, std::int64_t headers_ms);

}  // namespace tv
