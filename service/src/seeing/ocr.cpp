#include "seeing/ocr.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <cstdint>
#include <mutex>
#include <vector>
#include <stdexcept>

#include "seeing/layout.h"
#include "text_util.h"

namespace tv::seeing {

namespace {
// Screenshots carry no meaningful resolution; screens show text at about 96 dpi.
constexpr int kScreenDpi = 96;
// Upscaling helps text below ~20 px high; beyond this width the picture is big enough already.
constexpr int kUpscaleBelowWidth = 2200;

struct PixDeleter {
  void operator()(Pix *p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// Removes blank lines at either end and trailing spaces, keeping the lines' indentation (code).
std::string tidy(std::string text) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(start, nl - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\f'))
      line.pop_back();
    out += line;
    out += '\n';
    start = nl + 1;
  }
  while (!out.empty() && (out.back() == '\n')) out.pop_back();
  std::size_t first = out.find_first_not_of('\n');
  return valid_utf8(first == std::string::npos ? std::string() : out.substr(first));
}
}  // namespace

bool is_picture(std::string_view b) {
  return b.starts_with("\x89PNG") || b.starts_with("\xFF\xD8\xFF") || b.starts_with("GIF8") || b.starts_with("BM") ||
         (b.starts_with("RIFF") && b.size() > 12 && b.substr(8, 4) == "WEBP") ||
         b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4));
}

struct Reader::Engine {
  tesseract::TessBaseAPI api;
};

Reader::Reader() : engine_(std::make_unique<Engine>()) {
  // Leptonica reports undecodable pictures on standard error; they come back to the caller as errors.
  static std::once_flag quiet;
  std::call_once(quiet, [] { setMsgSeverity(L_SEVERITY_NONE); });
  if (engine_->api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
    throw std::runtime_error("the OCR engine could not load its English model (Debian package tesseract-ocr-eng)");
  engine_->api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  // Keep runs of spaces, so indented code keeps its shape.
  engine_->api.SetVariable("preserve_interword_spaces", "1");
  engine_->api.SetVariable("debug_file", "/dev/null");
}

Reader::~Reader() = default;

Reader &Reader::for_this_thread() {
  thread_local std::unique_ptr<Reader> mine;
  if (!mine) mine = std::make_unique<Reader>();
  return *mine;
}

std::variant<std::string, OcrFailure> Reader::read_pix(Pix *input, int dpi) {
  PixPtr pix(input);
  // Transparent parts become white, not black, before the picture is turned grey.
  if (pixGetDepth(pix.get()) == 32 && pixGetSpp(pix.get()) == 4) pix.reset(pixAlphaBlendUniform(pix.get(), 0xffffff00));
  if (!pix) return {};
  PixPtr grey(pixConvertTo8(pix.get(), 0));
  if (!grey) return {};
  pix.reset();
  // Light text on a dark background (editor themes) reads better, and faster, inverted.
  l_float32 mean = 255;
  if (pixGetAverageMasked(grey.get(), nullptr, 0, 0, 1, L_MEAN_ABSVAL, &mean) == 0 && mean < 110)
    pixInvert(grey.get(), grey.get());
  if (pixGetWidth(grey.get()) < kUpscaleBelowWidth) {
    grey.reset(pixScaleGrayLI(grey.get(), 2.0f, 2.0f));
    if (!grey) return {};
    dpi *= 2;
  }
  engine_->api.SetImage(grey.get());
  engine_->api.SetSourceResolution(dpi);
  tesseract::ETEXT_DESC monitor;
  monitor.set_deadline_msecs(kOcrDeadlineMs);
  engine_->api.Recognize(&monitor);
  if (monitor.deadline_exceeded()) {
    engine_->api.Clear();
    return OcrFailure{413, "This picture takes too long to read."};
  }
  std::unique_ptr<char[]> text(engine_->api.GetUTF8Text());
  engine_->api.Clear();
  return text ? tidy(text.get()) : std::string();
}

std::variant<std::string, OcrFailure> Reader::read_picture(std::string_view encoded) {
  if (!is_picture(encoded)) return OcrFailure{415, "This is not a picture that can be read. Send PNG or JPEG."};
  const auto *data = reinterpret_cast<const l_uint8 *>(encoded.data());
  l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
  if (pixReadHeaderMem(data, encoded.size(), &format, &w, &h, &bps, &spp, &cmap) != 0 || w <= 0 || h <= 0)
    return OcrFailure{400, "The picture could not be read."};
  if (static_cast<std::int64_t>(w) * h > kMaxPixels) return OcrFailure{413, "The picture is too large to read."};
  PixPtr pix(pixReadMem(data, encoded.size()));
  if (!pix) return OcrFailure{400, "The picture could not be read."};
  // Scans say their resolution; screenshots say nothing or 72, and show text at screen size.
  int dpi = pixGetXRes(pix.get());
  if (dpi < 100 || dpi > 1200) dpi = kScreenDpi;
  if (pixGetDepth(pix.get()) == 32 && pixGetSpp(pix.get()) == 4) pix.reset(pixAlphaBlendUniform(pix.get(), 0xffffff00));
  PixPtr grey(pix ? pixConvertTo8(pix.get(), 0) : nullptr);
  if (!grey) return OcrFailure{400, "The picture could not be read."};
  pix.reset();

  // Browser bars and the site's menu are left out, and each pane is read on its own, so two panes
  // side by side do not interleave line by line.
  const int gw = pixGetWidth(grey.get()), gh = pixGetHeight(grey.get());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(gw) * gh);
  for (int y = 0; y < gh; ++y) {
    const l_uint32 *line = pixGetData(grey.get()) + static_cast<std::ptrdiff_t>(y) * pixGetWpl(grey.get());
    for (int x = 0; x < gw; ++x) bytes[static_cast<std::size_t>(y) * gw + x] = GET_DATA_BYTE(line, x);
  }
  auto layout = find_layout(GreyView{bytes, gw, gh});
  if (layout.panes.size() == 1 && layout.content_top == 0 && layout.panes[0].blocks.size() <= 1)
    return read_pix(grey.release(), dpi);
  std::string text;
  for (const auto &pane : layout.panes) {
    std::string pane_text;
    for (const auto &block : pane.blocks) {
      BOX *box = boxCreate(block.x, block.y, block.w, block.h);
      Pix *part = pixClipRectangle(grey.get(), box, nullptr);
      boxDestroy(&box);
      if (!part) continue;
      auto read = read_pix(part, dpi);
      if (auto *failure = std::get_if<OcrFailure>(&read)) return *failure;
      const std::string &block_text = std::get<std::string>(read);
      if (block_text.empty()) continue;
      if (!pane_text.empty()) pane_text += '\n';
      pane_text += block_text;
    }
    if (pane_text.empty()) continue;
    if (!text.empty()) text += std::string("\n") + kPaneBreak + "\n";
    text += pane_text;
  }
  return text;
}

}  // namespace tv::seeing
