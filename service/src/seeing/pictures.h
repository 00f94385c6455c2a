#pragma once
#include <string>
#include <variant>

#include "doc_text.h"

namespace tv::seeing {

// Resolution at which PDF pages without a text layer are rendered for OCR.
constexpr double kPdfPageDpi = 200;

// The text of a PDF page from its rendering, read on the calling thread.
std::variant<std::string, ExtractFailure> read_pdf_page(const poppler::page &page);

// The text of a picture file, read on the calling thread.
std::variant<std::string, ExtractFailure> read_picture_file(std::string_view encoded);

// A reader for document text extraction: pictures and scanned pages read on the calling thread (the
// process that reads one uploaded file).
PictureReader picture_reader();

}  // namespace tv::seeing
