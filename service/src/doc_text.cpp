#include "doc_text.h"

#include <poppler-document.h>
#include <poppler-page.h>
#include <zip.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <pugixml.hpp>
#include <vector>

#include "text_util.h"

namespace tv {

namespace {
constexpr zip_uint64_t kMaxDocxXml = 32ull << 20;  // uncompressed document.xml larger than this is refused

bool is_pdf(std::string_view b) { return b.starts_with("%PDF-"); }
bool is_zip(std::string_view b) { return b.starts_with(std::string_view("PK\x03\x04", 4)); }

bool is_picture(std::string_view b) {
  return b.starts_with("\x89PNG") || b.starts_with("\xFF\xD8\xFF") || b.starts_with("GIF8") ||
         b.starts_with("BM") || (b.starts_with("RIFF") && b.size() > 12 && b.substr(8, 4) == "WEBP") ||
         b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4));
}

// Text when the bytes are UTF-8 (or UTF-8 with a byte-order mark) without control characters.
bool looks_like_text(std::string_view b) {
  if (b.starts_with("\xEF\xBB\xBF")) b.remove_prefix(3);
  std::size_t control = 0;
  for (unsigned char c : b) {
    if (c == 0) return false;
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f') ++control;
  }
  if (control * 100 > b.size() + 1) return false;
  return valid_utf8(b).size() == b.size();
}

std::string normalise(std::string text) {
  // Collapse runs of blank lines and trailing spaces the extractors leave behind.
  std::string out;
  int newlines = 0;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
      if (++newlines <= 2) out.push_back('\n');
      continue;
    }
    newlines = 0;
    out.push_back(c);
  }
  return trim(valid_utf8(out));
}

// A page whose text layer holds fewer letters and digits than this is read from its picture
// (a scan may still carry a page number or a stamp as text).
constexpr int kScannedPageBelow = 16;

int alnum_count(const std::string &text) {
  int n = 0;
  for (unsigned char c : text)
    if (std::isalnum(c) || c >= 0x80) ++n;
  return n;
}

std::variant<std::string, ExtractFailure> pdf_text(std::string_view bytes, const PictureReader *reader, int *page_count) {
  // poppler keeps a pointer to the buffer, so it must outlive the document.
  std::vector<char> buffer(bytes.begin(), bytes.end());
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(buffer.data(),
                                                                               static_cast<int>(buffer.size())));
  if (!doc) return ExtractFailure{400, "This PDF file could not be opened."};
  if (doc->is_locked()) return ExtractFailure{400, "This PDF file is protected by a password."};
  if (doc->pages() > kMaxPdfPages)
    return ExtractFailure{413, "This PDF has more than " + std::to_string(kMaxPdfPages) +
                                   " pages. Split it and upload the parts."};
  // A small file can describe pages that take very long to lay out; the reading stops at a deadline.
  const auto deadline = std::chrono::steady_clock::now() + kPdfTextTime;
  if (page_count) *page_count = doc->pages();
  std::vector<std::string> pages;
  std::vector<int> scanned;
  for (int i = 0; i < doc->pages(); ++i) {
    if (std::chrono::steady_clock::now() > deadline)
      return ExtractFailure{413, "This PDF takes too long to read. Split it and upload the parts."};
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    std::string page_text;
    if (page) {
      auto bytes_utf8 = page->text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
      page_text.assign(bytes_utf8.begin(), bytes_utf8.end());
      if (alnum_count(page_text) < kScannedPageBelow) scanned.push_back(i);
    }
    pages.push_back(std::move(page_text));
  }
  int out_of_time = 0;  // scanned pages left out because they could not be read in a page's time
  if (reader && reader->pdf_page && !scanned.empty()) {
    if (scanned.size() > static_cast<std::size_t>(kMaxScannedPages))
      return ExtractFailure{413, "This PDF has more than " + std::to_string(kMaxScannedPages) +
                                     " scanned pages. Split it and upload the parts."};
    for (int i : scanned) {
      if (std::chrono::steady_clock::now() > deadline)
        return ExtractFailure{413, "This PDF takes too long to read. Split it and upload the parts."};
      std::unique_ptr<poppler::page> page(doc->create_page(i));
      if (!page) continue;
      auto read = reader->pdf_page(*page);
      if (auto *failure = std::get_if<ExtractFailure>(&read)) {
        // A page of noise or a drawing is left out when it cannot be read in a page's time; the
        // document's other pages still count. Other failures (a page too large to draw) refuse the file.
        if (failure->out_of_time) {
          ++out_of_time;
          continue;
        }
        return *failure;
      }
      auto &seen = std::get<std::string>(read);
      if (alnum_count(seen) > alnum_count(pages[i])) pages[i] = std::move(seen);
    }
  }
  std::string text;
  for (auto &p : pages) {
    text += p;
    text += "\n\n";
  }
  text = normalise(std::move(text));
  if (text.empty() && out_of_time > 0)
    return ExtractFailure{422, "The scanned pages of this PDF could not be read in time. Upload a clearer scan."};
  return text;
}

// Word nests tables in tables and content controls in paragraphs, but real documents stay a few dozen
// elements deep. Deeper nesting is refused rather than walked.
constexpr int kMaxDocxDepth = 256;

// What a closing element adds to the text.
void docx_close(std::string_view name, std::string &out) {
  if (name == "w:p" || name == "w:tr") out += '\n';
  else if (name == "w:tc") out += '\t';
}

// Walks the elements under `root` in document order with an explicit cursor, never by recursion:
// the nesting of a hostile file must not decide how deep the thread's stack grows. Gives false when
// the nesting goes beyond kMaxDocxDepth.
bool docx_walk(const pugi::xml_node &root, std::string &out) {
  pugi::xml_node node = root.first_child();
  int depth = 1;
  while (node) {
    std::string_view name = node.name();
    bool entered = false;
    if (name == "w:t") {
      out += node.text().get();
    } else if (name == "w:tab") {
      out += '\t';
    } else if (name == "w:br" || name == "w:cr") {
      out += '\n';
    } else if (name == "w:delText" || name == "w:instrText") {
      // deleted text and field codes are not part of what the reader sees
    } else if (node.first_child()) {
      if (++depth > kMaxDocxDepth) return false;
      node = node.first_child();
      entered = true;
    } else {
      docx_close(name, out);
    }
    if (entered) continue;
    // Move on: to the next sibling, or up through every element that has no more children.
    while (!node.next_sibling()) {
      node = node.parent();
      --depth;
      if (!node || node == root) return true;
      docx_close(node.name(), out);
    }
    node = node.next_sibling();
  }
  return true;
}

std::variant<std::string, ExtractFailure> docx_text(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t *src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!src) return ExtractFailure{400, "This file could not be read."};
  zip_t *archive = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (!archive) {
    zip_source_free(src);
    return ExtractFailure{400, "This Word document is damaged."};
  }
  std::unique_ptr<zip_t, decltype(&zip_discard)> guard(archive, zip_discard);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(archive, "word/document.xml", 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return ExtractFailure{415, "Only Word documents (DOCX) can be read from ZIP files."};
  if (st.size > kMaxDocxXml) return ExtractFailure{413, "This Word document is too large to read."};
  zip_file_t *file = zip_fopen(archive, "word/document.xml", 0);
  if (!file) return ExtractFailure{400, "This Word document is damaged."};
  std::string xml(static_cast<std::size_t>(st.size), '\0');
  zip_int64_t got = zip_fread(file, xml.data(), st.size);
  zip_fclose(file);
  if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) return ExtractFailure{400, "This Word document is damaged."};
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) return ExtractFailure{400, "This Word document is damaged."};
  std::string text;
  if (!docx_walk(doc.document_element(), text))
    return ExtractFailure{400, "This Word document is nested too deeply to read."};
  return normalise(std::move(text));
}
}  // namespace

std::variant<std::string, ExtractFailure> extract_text(std::string_view bytes, std::string_view filename,
                                                       const PictureReader *reader, int *page_count) {
  (void)filename;
  if (page_count) *page_count = 0;
  if (bytes.empty()) return ExtractFailure{400, "The file is empty."};
  if (is_pdf(bytes)) return pdf_text(bytes, reader, page_count);
  if (is_zip(bytes)) return docx_text(bytes);
  if (is_picture(bytes)) {
    if (!reader || !reader->picture)
      return ExtractFailure{415, "Text cannot be read from pictures here. Upload a PDF, Word or text file."};
    auto read = reader->picture(bytes);
    if (auto *text = std::get_if<std::string>(&read)) return normalise(std::move(*text));
    return read;
  }
  if (looks_like_text(bytes)) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return normalise(std::string(bytes));
  }
  return ExtractFailure{415, "This kind of file cannot be read. Upload a PDF, Word or text file."};
}

}  // namespace tv
