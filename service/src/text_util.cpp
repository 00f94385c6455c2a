/*
 * Small stateless text helpers: wall-clock milliseconds and their UTC ISO-8601 form, ASCII
 * trimming and case folding, splitting text into lowercase words or sentences, repairing bytes
 * into UTF-8, counting code points, and escaping for URLs and HTML. sentences builds on trim and
 * to_lower, and starts_with_ci on to_lower. Case folding touches only A–Z, so bytes of other
 * scripts pass through unchanged.
 */
#include "text_util.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tv {

std::int64_t now_ms() {
  using namespace std::chrono;
  // Milliseconds since the Unix epoch by the system clock, which can move backwards if the clock
  // is reset.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string iso_time(std::int64_t ms) {
  // Whole seconds go to gmtime_r and the remainder becomes the fraction, e.g. 1500 gives
  // 1970-01-01T00:00:01.500Z.
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

std::string trim(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  // Both ends close inward; all-whitespace input meets at b == e and yields an empty string.
  std::size_t b = 0, e = text.size();
  while (b < e && is_space(text[b])) ++b;
  while (e > b && is_space(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return to_lower(text.substr(0, prefix.size())) == to_lower(prefix);
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  for (unsigned char c : text) {
    // Bytes from 0x80 up count as word characters so multibyte letters stay whole, and '+' and '#'
    // keep "c++" and "c#" intact, e.g. "Hello, C++!" gives "hello" and "c++".
    bool word_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
                     c == '+' || c == '#';
    if (word_char) {
      cur.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
    } else if (!cur.empty()) {
      out.push_back(std::move(cur));
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::vector<std::string> sentences(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    std::string s = trim(cur);
    if (!s.empty()) out.push_back(std::move(s));
    cur.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n' || c == '\r') {
      flush();
      continue;
    }
    cur.push_back(c);
    // A mark ends a sentence only before whitespace or the end of text, so "3.14" stays in one
    // sentence.
    if ((c == '.' || c == '!' || c == '?' || c == ';') &&
        (i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\t' || text[i + 1] == '\n')) {
      // "e.g. " and single initials are not sentence ends.
      std::string low = to_lower(cur);
      // For "Ask J. Smith." the capital J follows a space, so no split happens there and the text
      // stays one sentence.
      bool abbreviation = low.ends_with("e.g.") || low.ends_with("i.e.") || low.ends_with("etc.") ||
                          (cur.size() >= 2 && cur[cur.size() - 2] >= 'A' && cur[cur.size() - 2] <= 'Z' &&
                           (cur.size() == 2 || cur[cur.size() - 3] == ' '));
      if (!abbreviation) flush();
    }
  }
  // Keeps trailing text that has no closing mark.
  flush();
  return out;
}

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    std::uint32_t min = 0;
    // The lead byte fixes the length and the smallest code point that length may encode; stray
    // continuation bytes and 0xF8 or higher leave len at 0.
    if (c < 0x80) len = 1;
    else if ((c & 0xE0) == 0xC0) len = 2, min = 0x80;
    else if ((c & 0xF0) == 0xE0) len = 3, min = 0x800;
    else if ((c & 0xF8) == 0xF0) len = 4, min = 0x10000;
    bool ok = len > 0 && i + len <= text.size();
    std::uint32_t cp = len == 1 ? c : (len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07);
    for (std::size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below 0x80), UTF-16 surrogates and values past
    // U+10FFFF.
    if (ok && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok && len == 1 && c == 0) ok = false;  // NUL never belongs in stored text
    if (ok) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  // Counts every byte that is not a 10xxxxxx continuation, so "é" (C3 A9) counts as 1; exact for
  // well-formed UTF-8.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string url_encode(std::string_view text) {
  static const char *hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Only these unreserved characters pass; any other byte, space included, becomes %XX in
    // upper-case hex, e.g. space gives %20.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace tv
