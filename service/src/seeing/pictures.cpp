/*
 * Turns a PDF page or an uploaded picture file into text using this thread's OCR reader,
 * converting its failures into document extraction failures with the same status, detail and
 * out-of-time flag. A page is rendered at kPdfPageDpi as ARGB, copied into a 32-bit Leptonica
 * picture and read. A picture file is read with its panes, which are then joined as paragraphs.
 * picture_reader bundles both functions for document extraction.
 */
#include "seeing/pictures.h"

#include <leptonica/allheaders.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <cstring>

#include "seeing/layout.h"
#include "seeing/ocr.h"

namespace tv::seeing {

namespace {
// Copies a rendered page into a Leptonica picture (32-bit RGB).
Pix *to_pix(const poppler::image &image) {
  const int w = image.width(), h = image.height();
  Pix *pix = pixCreate(w, h, 32);
  if (!pix) return nullptr;
  pixSetResolution(pix, static_cast<l_int32>(kPdfPageDpi), static_cast<l_int32>(kPdfPageDpi));
  const char *src = image.const_data();
  const int stride = image.bytes_per_row();
  l_uint32 *dst = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < h; ++y) {
    const auto *row = reinterpret_cast<const std::uint8_t *>(src + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      // format_argb32 is stored as native-endian 32-bit words: B, G, R, A in memory on x86.
      const std::uint8_t *p = row + 4 * x;
      // The alpha byte is dropped, so only the colour bytes give each pixel its shade.
      composeRGBPixel(p[2], p[1], p[0], dst + static_cast<std::ptrdiff_t>(y) * wpl + x);
    }
  }
  return pix;
}
}  // namespace

std::variant<std::string, ExtractFailure> read_pdf_page(const poppler::page &page) {
  auto rect = page.page_rect(poppler::media_box);
  // The media box is in points (1/72 inch): an A4 page of 595×842 pt at 200 dpi is about
  // 1653×2339, 3.9 million pixels. The check runs before rendering, so a huge page is refused
  // without allocating it.
  double pixels = rect.width() * rect.height() * (kPdfPageDpi / 72) * (kPdfPageDpi / 72);
  if (pixels > static_cast<double>(kMaxPixels))
    return ExtractFailure{413, "A page of this PDF is too large to read."};
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_argb32);
  // Opaque white paper, since to_pix ignores alpha and a blank background must already be white in
  // its colour bytes.
  renderer.set_paper_color(0xffffffff);
  renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
  poppler::image image = renderer.render_page(&page, kPdfPageDpi, kPdfPageDpi);
  if (!image.is_valid()) return ExtractFailure{400, "A page of this PDF could not be drawn."};
  Pix *pix = to_pix(image);
  if (!pix) return ExtractFailure{400, "A page of this PDF could not be drawn."};
  // read_pix takes ownership of pix, so it is not freed here.
  auto read = Reader::for_this_thread().read_pix(pix, static_cast<int>(kPdfPageDpi));
  if (auto *failure = std::get_if<OcrFailure>(&read)) return ExtractFailure{failure->status, failure->detail, failure->out_of_time};
  return std::get<std::string>(std::move(read));
}

std::variant<std::string, ExtractFailure> read_picture_file(std::string_view encoded) {
  auto read = Reader::for_this_thread().read_picture(encoded);
  if (auto *failure = std::get_if<OcrFailure>(&read)) return ExtractFailure{failure->status, failure->detail, failure->out_of_time};
  // A document's text keeps its panes as paragraphs.
  std::string text;
  // Panes that the reader separated with kPaneBreak become blank-line paragraphs: panes "A" and
  // "B" give "A\n\nB".
  for (const auto &pane : split_panes(std::get<std::string>(read))) text += (text.empty() ? "" : "\n\n") + pane;
  return text;
}

PictureReader picture_reader() { return PictureReader{read_picture_file, read_pdf_page}; }

}  // namespace tv::seeing
