#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct Pix;

namespace tv::seeing {

struct OcrFailure {
  int status;          // 400 unreadable picture, 413 too large, 415 not a picture we read
  std::string detail;  // shown to the user
  bool out_of_time = false;  // the reading was stopped at its deadline
};

// Pictures larger than this are refused before decoding (a small file can unpack to gigabytes).
constexpr std::int64_t kMaxPixels = 40'000'000;
// Longest time spent reading the text of one picture or page.
constexpr int kOcrDeadlineMs = 20'000;

// What most readings of one line of text agree on: the engine's mistakes on a hard line differ from
// one reading to the next, while the right text recurs. The reading closest to all others (least
// total edit distance) is the pivot; each of its characters, and each gap between them, takes what the
// most votes put there, and the pivot's own when no choice has more. The first reading counts
// `first_votes` times (the line as read within its block, which saw the block's other lines: their
// height and baseline). Characters are UTF-8 sequences, kept whole.
std::string agreed_reading(const std::vector<std::string> &readings, int first_votes);

// Whether the bytes start like a picture we can read (PNG, JPEG, GIF, BMP, TIFF, WebP).
bool is_picture(std::string_view bytes);

// One Tesseract engine with the English model. Not thread-safe: each heavy-work thread keeps its own.
// Set up for screens and scans of text: one block of text (automatic layout reorders the lines of
// code listings), the resolution given to the engine, small text upscaled 2x, dark pictures inverted.
class Reader {
 public:
  Reader();  // throws std::runtime_error when the English model is not installed
  ~Reader();
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;

  // The text of an encoded picture (PNG, JPEG, ...), trimmed; empty when it holds none.
  std::variant<std::string, OcrFailure> read_picture(std::string_view encoded);

  // The text of a grey or colour picture already in memory, at the given resolution (dots per inch).
  // Takes ownership of `pix`. Reading stops at the deadline (413): a small hostile file can describe
  // a picture that takes minutes to read.
  std::variant<std::string, OcrFailure> read_pix(Pix *pix, int dpi);

  static Reader &for_this_thread();
  static void release_for_this_thread();  // the next for_this_thread() makes a new engine

  // The time one picture or page may take, for every reader of this process (kOcrDeadlineMs unless
  // set): the process that reads documents gives each scanned page less, so that one page of noise
  // cannot take the whole document's time.
  static void set_deadline(std::chrono::milliseconds deadline);

 private:
  struct Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace tv::seeing
