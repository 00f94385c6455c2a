#pragma once
#include <string>
#include <string_view>
#include <variant>

namespace tv {

struct ExtractFailure {
  int status;          // 400: damaged file, 415: a kind of file that cannot be read
  std::string detail;  // shown to the user
};

// The text of an uploaded file: plain text and Markdown, PDF, DOCX. The kind is told by the first bytes,
// not by the name.
std::variant<std::string, ExtractFailure> extract_text(std::string_view bytes, std::string_view filename);

}  // namespace tv
