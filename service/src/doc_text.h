#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace poppler {
class page;
}

namespace tv {

struct ExtractFailure {
  int status;          // 400: damaged file, 415: a kind of file that cannot be read
  std::string detail;  // shown to the user
  bool out_of_time = false;  // a picture or page that could not be read within its time
};

// Reads the text shown in pictures (OCR): picture files, and PDF pages that have no text layer (scans).
struct PictureReader {
  std::function<std::variant<std::string, ExtractFailure>(std::string_view encoded)> picture;
  std::function<std::variant<std::string, ExtractFailure>(const poppler::page &page)> pdf_page;
};

// A PDF with more pages without text than this is refused rather than read for minutes.
constexpr int kMaxScannedPages = 30;
// Bounds on reading the text layer of a PDF: its page count, and the time spent laying the pages out.
constexpr int kMaxPdfPages = 2000;
constexpr std::chrono::seconds kPdfTextTime{60};

// The text of an uploaded file: plain text and Markdown, PDF, DOCX, and with a reader pictures and
// scanned PDF pages. The kind is told by the first bytes, not by the name. `page_count`, when given,
// receives a PDF's number of pages (0 for every other kind of file).
std::variant<std::string, ExtractFailure> extract_text(std::string_view bytes, std::string_view filename,
                                                       const PictureReader *reader = nullptr,
                                                       int *page_count = nullptr);

}  // namespace tv
