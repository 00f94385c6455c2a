#include "rejoin_lines.h"

#include <algorithm>
#include <vector>

#include "hearing/sounds_like.h"
#include "text_util.h"

namespace tv {

namespace {

bool starts_bullet(std::string_view s) {
  for (std::string_view b : {"\xE2\x80\xA2", "\xE2\x96\xAA", "\xE2\x97\x8F", "\xC2\xB7", "- ", "* ", "+ ", "\xE2\x80\x93 ",
                             "\xE2\x80\x94 "})
    if (s.starts_with(b)) return true;
  return false;
}

bool ends_sentence(std::string_view s) {
  if (s.empty()) return true;
  char c = s.back();
  return c == '.' || c == '!' || c == '?' || c == ':';
}

// The last word of a line, as written.
std::string last_word(std::string_view s) {
  auto space = s.find_last_of(' ');
  return std::string(space == std::string_view::npos ? s : s.substr(space + 1));
}

// A line that ends with a date, a number or "present" is a job's heading or an item of its own, and so is
// a line in capitals.
bool ends_item(std::string_view line) {
  std::string w = to_lower(last_word(line));
  while (!w.empty() && (w.back() == ')' || w.back() == ',')) w.pop_back();
  if (w.empty()) return true;
  if (w.back() >= '0' && w.back() <= '9') return true;
  for (const char *now : {"present", "now", "current", "today", "ongoing"})
    if (w == now) return true;
  return std::none_of(line.begin(), line.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// A line that wrapped before a capital goes on with it when it broke after a small word ("... into" +
// "Snowflake") or inside a name ("the Midwest" + "FinOps Summit"); a line that ends with a date, a
// number or "present" is a heading or an item of its own.
bool wraps_into_capital(std::string_view prev) {
  static const std::vector<std::string_view> small = {
      "the", "a", "an", "of", "and", "to", "for", "with", "in", "on", "at", "by", "from", "into", "our", "my", "as",
      "or", "than", "that", "which", "who", "across", "including", "using", "via", "through", "between", "per"};
  std::string w = last_word(prev);
  if (w.empty()) return false;
  std::string lower = to_lower(w);
  if (std::find(small.begin(), small.end(), lower) != small.end()) return true;
  bool capitalised = w[0] >= 'A' && w[0] <= 'Z' && w.size() > 1 && !(w[1] >= 'A' && w[1] <= 'Z');
  return capitalised && words(prev).size() >= 4;
}

// A heading or a line of its own: short and without a sentence's end ("EXPERIENCE", "Education").
bool stands_alone(std::string_view s) { return words(s).size() <= 3 && !ends_sentence(s); }

std::size_t length_of(std::string_view s) { return utf8_length(s); }

}  // namespace

std::string rejoin_wrapped_lines(std::string_view text, const std::function<bool(std::string_view)> &is_word) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  // The page's width: what a full line measures (the longer lines' typical length).
  std::vector<std::size_t> lengths;
  for (const auto &l : lines)
    if (!trim(l).empty()) lengths.push_back(length_of(trim(l)));
  std::sort(lengths.begin(), lengths.end());
  std::size_t full = lengths.empty() ? 0 : lengths[lengths.size() * 9 / 10 == lengths.size() ? lengths.size() - 1 : lengths.size() * 9 / 10];

  std::vector<std::string> out;
  for (const auto &raw : lines) {
    std::string cur = trim(raw);
    if (out.empty() || cur.empty() || trim(out.back()).empty()) {
      out.push_back(cur);
      continue;
    }
    std::string &prev = out.back();
    if (starts_bullet(cur) || stands_alone(prev)) {
      out.push_back(cur);
      continue;
    }
    unsigned char first = static_cast<unsigned char>(cur[0]);
    bool continues = (first >= 'a' && first <= 'z') || (first >= '0' && first <= '9') || first == ',' ||
                     first == ')' || first == '(' || first == '&' || first == '%';
    bool hyphen = prev.size() >= 2 && prev.back() == '-' && prev[prev.size() - 2] != ' ' && first >= 'a' && first <= 'z';
    bool capital = first >= 'A' && first <= 'Z';
    bool filled = full >= 40 && length_of(prev) * 10 >= full * 8 && (!capital || wraps_into_capital(prev) || !ends_item(prev));
    if (hyphen) {
      // The two halves of the word: the letters before the hyphen and up to the next space.
      auto word_start = prev.find_last_of(' ', prev.size() - 2);
      std::string head = prev.substr(word_start == std::string::npos ? 0 : word_start + 1);
      head.pop_back();
      auto tail_end = cur.find_first_of(" ,.;:!?)");
      std::string tail = cur.substr(0, tail_end);
      std::string whole = to_lower(head + tail);
      if (is_word && is_word(whole)) prev.pop_back();
      prev += cur;
      continue;
    }
    if (!ends_sentence(prev) && (continues || filled) && !stands_alone(cur)) {
      prev += " " + cur;
      continue;
    }
    out.push_back(cur);
  }
  std::string joined;
  for (std::size_t i = 0; i < out.size(); ++i) joined += (i ? "\n" : "") + out[i];
  return joined;
}

std::string stored_document_text(std::string_view file_bytes, std::string extracted) {
  bool laid_out = file_bytes.starts_with("%PDF-") || file_bytes.starts_with(std::string_view("PK\x03\x04", 4));
  if (!laid_out) return extracted;
  const auto &dictionary = hearing::PronouncingDictionary::shared();
  return rejoin_wrapped_lines(extracted, [&](std::string_view w) { return dictionary.knows(w); });
}

}  // namespace tv
