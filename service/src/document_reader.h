#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "doc_text.h"

namespace tv {

// What one reading of an uploaded file may cost. A file of a few kilobytes can describe pages that take
// gigabytes and minutes to lay out (content streams of millions of operators, forms drawn inside forms),
// and the PDF library has no limits of its own for that: the bounds hold the process that reads.
struct DocumentLimits {
  std::chrono::milliseconds time{kPdfTextTime};  // the whole file, scanned pages included
  std::size_t memory_bytes = 1024ull << 20;       // resident memory of the reading process
  std::size_t text_bytes = 8ull << 20;            // text kept (about 2,700 full pages)
  std::chrono::milliseconds page_ocr{8000};       // one scanned page or picture
};

// Reads PDF, DOCX and picture files in a process of their own (`torvel-service read-document`), started
// for each file and killed when it goes beyond its limits: its memory, its time and anything it leaves
// behind go with it, and a crash in a parser cannot take the service down. Plain text is read in place.
// At most `at_once` files are read together; the reading process runs at a lower priority than live
// speech and screenshots, which stay quick while documents are read.
class DocumentReader {
 public:
  // `program` is torvel-service's own executable (the one that knows `read-document`).
  explicit DocumentReader(std::filesystem::path program, DocumentLimits limits = {}, std::size_t at_once = 1);

  // `page_count`, when given, receives a PDF's number of pages (0 for every other kind of file).
  std::variant<std::string, ExtractFailure> read(std::string_view bytes, std::string_view filename,
                                                 int *page_count = nullptr);

  const DocumentLimits &limits() const { return limits_; }

 private:
  std::variant<std::string, ExtractFailure> read_in_child(std::string_view bytes,
                                                          std::chrono::steady_clock::time_point deadline,
                                                          int *page_count);

  std::filesystem::path program_;
  DocumentLimits limits_;
  std::mutex lock_;
  std::condition_variable freed_;
  std::size_t free_slots_;
};

// The reading process's side: reads the file from standard input and writes the answer to standard
// output ("ok <pages>\n" and the text, or "fail <status>\n" and the sentence for the user). `args` are the
// command's arguments after `read-document`.
int read_document_command(const std::vector<std::string> &args);

}  // namespace tv
