/*
 * Reads the bytes received so far on a connection and reports how far they go towards one request:
 * whether the blank line that ends the headers has come, the declared body length, and the flags
 * on which the gate refuses or waits. gate_deadline turns such a scan and three timestamps into
 * the moment the waiting room gives up. Before any byte, the deadline is an idle wait. After the
 * first byte, it is a header window. Once the headers are in, it is a grace period plus an
 * allowance that grows with the body size.
 */
#include "request_gate.h"

#include <algorithm>
#include <charconv>

#include "text_util.h"

namespace tv {

RequestScan scan_request(std::string_view received) {
  RequestScan scan;
  auto end = received.find("\r\n\r\n");
  std::size_t end_length = 4;
  if (end == std::string_view::npos) {
    // The CRLF terminator is searched for first, and end_length records which terminator was
    // found, so header_bytes counts its 4 or 2 bytes.
    end = received.find("\n\n");  // bare line feeds, which the parser also accepts
    end_length = 2;
  }
  if (end == std::string_view::npos) {
    // Headers still arriving: the longest line so far, the unfinished one at the end included.
    std::size_t start = 0;
    // The loop runs while start equals the size too, so the empty remainder after a trailing '\n'
    // is measured as a line of length 0. A '\r' counts towards its line here: "GET /
    // HTTP/1.1\r\nHo" gives lines of 15 and 2.
    while (start <= received.size()) {
      auto eol = received.find('\n', start);
      std::size_t length = (eol == std::string_view::npos ? received.size() : eol) - start;
      scan.longest_line = std::max(scan.longest_line, length);
      if (eol == std::string_view::npos) break;
      start = eol + 1;
    }
    return scan;
  }
  scan.headers_complete = true;
  scan.header_bytes = end + end_length;
  std::string_view head = received.substr(0, end);
  bool seen_length = false;
  while (!head.empty()) {
    auto eol = head.find('\n');
    std::string_view line = head.substr(0, eol);
    // With no '\n' left, substr(0, npos) takes the whole rest and head becomes empty, which ends
    // the loop.
    head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    scan.longest_line = std::max(scan.longest_line, line.size());
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = to_lower(std::string(line.substr(0, colon)));
    std::string value = to_lower(trim(line.substr(colon + 1)));
    if (name == "content-length") {
      std::size_t n = 0;
      auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      // The value is refused when it is a second Content-Length, empty, not all digits ("12abc"
      // stops ptr early, and from_chars takes no sign), or out of range for size_t. The parsed
      // value is still stored.
      if (seen_length || value.empty() || ec != std::errc() || ptr != value.data() + value.size())
        scan.bad_length = true;
      seen_length = true;
      scan.content_length = n;
    } else if (name == "transfer-encoding") {
      if (value != "identity") scan.chunked = true;
    } else if (name == "range") {
      // The count is the number of commas plus one: "bytes=0-1,5-9" gives 2, and an empty value
      // still counts 1.
      scan.ranges += 1 + static_cast<std::size_t>(std::count(value.begin(), value.end(), ','));
    } else if (name == "authorization") {
      scan.encoded_authorization = value.find('%') != std::string::npos;
    } else if (name == "expect") {
      scan.expect_continue = value == "100-continue";
    }
  }
  return scan;
}

std::int64_t gate_deadline(const GateLimits &limits, const RequestScan &scan, std::int64_t since_ms,
                           std::int64_t first_byte_ms, std::int64_t headers_ms) {
  // A first_byte_ms of 0 means no byte of the next request yet, so only the idle wait applies.
  if (first_byte_ms == 0) return since_ms + limits.idle_ms;
  if (!scan.headers_complete || headers_ms == 0) return first_byte_ms + limits.header_ms;
  // The allowance is the body size at the slowest accepted rate: 1 MiB at 16384 bytes per second
  // is 1048576 * 1000 / 16384 = 64000 ms, plus the grace.
  auto body_ms = static_cast<std::int64_t>(scan.content_length * 1000 / static_cast<std::size_t>(limits.min_body_rate));
  return headers_ms + limits.body_grace_ms + body_ms;
}

}  // namespace tv
