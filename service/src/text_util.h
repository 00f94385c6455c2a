#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// Milliseconds since the Unix epoch, and their UTC date-time text ("2024-05-01T09:30:00.000Z").
std::int64_t now_ms();
std::string iso_time(std::int64_t ms);

std::string trim(std::string_view text);
std::string to_lower(std::string_view text);
bool starts_with_ci(std::string_view text, std::string_view prefix);

// Lower-case words of letters and digits (UTF-8 letters beyond ASCII are kept as part of words).
std::vector<std::string> words(std::string_view text);

// Splits text into sentences at . ! ? and line breaks; keeps each sentence's own punctuation.
std::vector<std::string> sentences(std::string_view text);

// Replaces invalid UTF-8 sequences by U+FFFD so the text can travel in JSON.
std::string valid_utf8(std::string_view text);

// Number of Unicode code points in valid UTF-8 text.
std::size_t utf8_length(std::string_view text);

// Percent-encodes a query value.
std::string url_encode(std::string_view text);

// Escapes text for HTML element content and attribute values.
std::string html_escape(std::string_view text);

}  // namespace tv
