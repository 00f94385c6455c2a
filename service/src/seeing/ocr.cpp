#include "seeing/ocr.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "seeing/layout.h"
#include "text_util.h"

namespace tv::seeing {

namespace {
// Screenshots carry no meaningful resolution; screens show text at about 96 dpi.
constexpr int kScreenDpi = 96;
// Upscaling helps text below ~20 px high; beyond this width the picture is big enough already.
constexpr int kUpscaleBelowWidth = 2200;

// A line read with less confidence than this (0..100) is read again on its own in several ways. Prose
// and code read at 85 or more; rows of quoted values such as ["1","0"] or [".Q..","Q..."] come out
// garbled or right at random under 40, depending on the font, the size and the scale.
constexpr float kDoubtfulLine = 50;
// The ways a doubtful line is read again: scales of the picture as it came, each as a line that
// Tesseract segments itself and as a raw line.
constexpr float kLineScales[] = {1.0f, 1.5f, 2.0f, 2.5f, 3.0f};
// The line as read within its block counts as this many of those readings (see agreed_reading): the
// lines cut out alone share some mistakes (a bullet read as "e", a space dropped) that the block's
// reading does not make.
constexpr int kFirstReadingVotes = 5;
// At most this many doubtful lines of a block are read again: a statement's grids are a few rows,
// while a picture of noise can be all doubtful lines, each read ten more times.
constexpr int kMostLinesReadAgain = 32;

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

// A line's characters (UTF-8 sequences kept whole).
std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> out;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80 && !out.empty()) out.back() += c;
    else out.emplace_back(1, c);
  }
  return out;
}

using Chars = std::vector<std::string>;

// The edit table of two lines (d[i][j]: distance of a's first i and b's first j characters).
std::vector<std::vector<std::size_t>> edit_table(const Chars &a, const Chars &b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j)
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
  return d;
}

// One reading of a hard line put against another, slot by slot: slot 2i holds what it inserts
// before the pivot's character i, slot 2i+1 what stands for that character ("" when dropped).
std::vector<std::string> aligned_to(const Chars &pivot, const Chars &other) {
  auto d = edit_table(pivot, other);
  std::vector<std::string> slots(2 * pivot.size() + 1);
  std::size_t i = pivot.size(), j = other.size();
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && d[i][j] == d[i - 1][j - 1] + (pivot[i - 1] == other[j - 1] ? 0 : 1)) {
      slots[2 * (i - 1) + 1] = other[j - 1];
      --i, --j;
    } else if (i > 0 && d[i][j] == d[i - 1][j] + 1) {
      --i;
    } else {
      slots[2 * i] = other[j - 1] + slots[2 * i];
      --j;
    }
  }
  return slots;
}

std::string trimmed_line(const char *text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  std::size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}
}  // namespace

std::string agreed_reading(const std::vector<std::string> &readings, int first_votes) {
  if (readings.empty()) return {};
  std::vector<Chars> lines;
  for (const auto &r : readings) lines.push_back(characters(r));
  std::size_t pivot = 0, best_cost = SIZE_MAX;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t cost = 0;
    for (std::size_t j = 0; j < lines.size(); ++j)
      if (i != j) cost += edit_table(lines[i], lines[j]).back().back() * (j == 0 ? first_votes : 1);
    if (cost < best_cost) {
      best_cost = cost;
      pivot = i;
    }
  }
  std::vector<std::vector<std::string>> votes;
  for (const auto &line : lines) votes.push_back(aligned_to(lines[pivot], line));
  auto weight = [&](std::size_t reading) { return reading == 0 ? first_votes : 1; };
  std::string out;
  for (std::size_t slot = 0; slot < votes[pivot].size(); ++slot) {
    std::vector<std::pair<std::string, int>> counts;
    for (std::size_t r = 0; r < votes.size(); ++r) {
      const std::string &here = votes[r][slot];
      auto at = std::find_if(counts.begin(), counts.end(), [&](const auto &c) { return c.first == here; });
      if (at == counts.end()) counts.emplace_back(here, weight(r));
      else at->second += weight(r);
    }
    const std::string *chosen = &votes[pivot][slot];
    int chosen_votes = 0;
    for (const auto &[text, n] : counts)
      if (text == *chosen) chosen_votes = n;
    for (const auto &[text, n] : counts)
      if (n > chosen_votes) {
        chosen = &text;
        chosen_votes = n;
      }
    out += *chosen;
  }
  return out;
}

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

namespace {
std::atomic<int> deadline_ms{kOcrDeadlineMs};
}

void Reader::set_deadline(std::chrono::milliseconds deadline) { deadline_ms = static_cast<int>(deadline.count()); }

namespace {
std::unique_ptr<Reader> &this_threads_reader() {
  thread_local std::unique_ptr<Reader> mine;
  return mine;
}
}  // namespace

Reader &Reader::for_this_thread() {
  auto &mine = this_threads_reader();
  if (!mine) mine = std::make_unique<Reader>();
  return *mine;
}

void Reader::release_for_this_thread() { this_threads_reader().reset(); }

std::variant<std::string, OcrFailure> Reader::read_pix(Pix *input, int dpi) {
  const auto started = std::chrono::steady_clock::now();
  const int deadline = deadline_ms;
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
  const int source_dpi = dpi;
  float scale = 1;
  PixPtr unscaled(pixClone(grey.get()));
  if (pixGetWidth(grey.get()) < kUpscaleBelowWidth) {
    grey.reset(pixScaleGrayLI(grey.get(), 2.0f, 2.0f));
    if (!grey) return {};
    dpi *= 2;
    scale = 2;
  }
  engine_->api.SetImage(grey.get());
  engine_->api.SetSourceResolution(dpi);
  tesseract::ETEXT_DESC monitor;
  monitor.set_deadline_msecs(deadline);
  engine_->api.Recognize(&monitor);
  if (monitor.deadline_exceeded()) {
    engine_->api.Clear();
    return OcrFailure{413, "This picture takes too long to read.", true};
  }

  // The block's lines, each with its confidence and where it lies.
  struct Line {
    std::string text, ending;  // the text without its line breaks; the breaks (two end a paragraph)
    float confidence = 100;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  std::vector<Line> lines;
  auto is_doubtful = [](const Line &line) {
    return line.confidence < kDoubtfulLine && !trimmed_line(line.text.c_str()).empty();
  };
  bool doubtful = false;
  if (std::unique_ptr<tesseract::ResultIterator> it{engine_->api.GetIterator()}; it && !it->Empty(tesseract::RIL_TEXTLINE)) {
    do {
      std::unique_ptr<char[]> piece(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
      std::string whole = piece ? piece.get() : "";
      Line line;
      std::size_t end = whole.find_last_not_of('\n');
      line.text = end == std::string::npos ? std::string() : whole.substr(0, end + 1);
      line.ending = whole.substr(line.text.size());
      line.confidence = it->Confidence(tesseract::RIL_TEXTLINE);
      it->BoundingBox(tesseract::RIL_TEXTLINE, &line.x0, &line.y0, &line.x1, &line.y1);
      doubtful |= is_doubtful(line);
      lines.push_back(std::move(line));
    } while (it->Next(tesseract::RIL_TEXTLINE));
  }
  if (!doubtful) {
    std::unique_ptr<char[]> text(engine_->api.GetUTF8Text());
    engine_->api.Clear();
    return text ? tidy(text.get()) : std::string();
  }
  engine_->api.Clear();

  // Doubtful lines are cut out and read again on their own in several ways, and what most readings
  // agree on is kept. Within what is left of the picture's time; a line with no time left keeps the
  // readings it has.
  auto recognise = [&](Pix *image, tesseract::PageSegMode mode, int at_dpi) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (spent.count() >= deadline) return false;
    engine_->api.SetPageSegMode(mode);
    engine_->api.SetImage(image);
    engine_->api.SetSourceResolution(at_dpi);
    tesseract::ETEXT_DESC again;
    again.set_deadline_msecs(static_cast<int>(deadline - spent.count()));
    engine_->api.Recognize(&again);
    if (!again.deadline_exceeded()) return true;
    engine_->api.Clear();
    return false;
  };
  std::vector<std::vector<std::string>> readings(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) readings[i].push_back(trimmed_line(lines[i].text.c_str()));
  int read_again = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Line &line = lines[i];
    if (!is_doubtful(line) || ++read_again > kMostLinesReadAgain) continue;
    const int ux0 = static_cast<int>(line.x0 / scale), uy0 = static_cast<int>(line.y0 / scale);
    const int uw = static_cast<int>((line.x1 - line.x0) / scale), uh = static_cast<int>((line.y1 - line.y0) / scale);
    // Cut with a line's height of room at either end (characters at the picture's edge are misread),
    // and only a little above and below: not into the neighbouring lines, and a wider margin of
    // background reads worse.
    const int margin = std::max(2, uh / 4), side = std::max(2, uh);
    BOX *box = boxCreate(ux0 - side, uy0 - margin, uw + 2 * side, uh + 2 * margin);
    PixPtr part(box ? pixClipRectangle(unscaled.get(), box, nullptr) : nullptr);
    boxDestroy(&box);
    if (!part) continue;
    for (float s : kLineScales) {
      PixPtr scaled(s == 1.0f ? pixClone(part.get()) : pixScaleGrayLI(part.get(), s, s));
      if (!scaled) continue;
      for (auto mode : {tesseract::PSM_SINGLE_LINE, tesseract::PSM_RAW_LINE}) {
        if (!recognise(scaled.get(), mode, static_cast<int>(source_dpi * s))) continue;
        std::unique_ptr<char[]> again(engine_->api.GetUTF8Text());
        readings[i].push_back(trimmed_line(again.get()));
        engine_->api.Clear();
      }
    }
    if (readings[i].size() > 2) line.text = agreed_reading(readings[i], kFirstReadingVotes);
  }
  engine_->api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  std::string text;
  for (const auto &line : lines) text += line.text + line.ending;
  return tidy(std::move(text));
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
