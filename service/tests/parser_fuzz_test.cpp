// Mutation fuzzing of every parser that reads a user's file: documents (DOCX, PDF, text), pictures,
// recordings (WAV, WebM/Opus, Ogg/Vorbis, MP4/AAC) and the request scanner in front of the workers.
// Built with AddressSanitizer and UndefinedBehaviorSanitizer (see scripts/sanitized-tests.sh), any
// memory error or undefined behaviour ends the run. Each parser must also answer within its bounds.
//
// TORVEL_FUZZ_SECONDS sets the length of the run (default 20 s: the short run of `make test`;
// bench/fuzz runs it for longer). TORVEL_FUZZ_SEED repeats a run: the seed is printed at the start,
// and a failure names the iteration.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <iostream>
#include <random>

#include "doc_text.h"
#include "fixtures.h"
#include "document_reader.h"
#include "hearing/audio.h"
#include "hearing_media.h"
#include "request_gate.h"
#include "service_process.h"
#include "seeing/ocr.h"

namespace {

using Clock = std::chrono::steady_clock;

double env_number(const char *name, double fallback) {
  const char *v = std::getenv(name);
  return v && *v ? std::atof(v) : fallback;
}

// Tokens that steer mutations towards the structure of each format.
const std::vector<std::string> kTokens = {
    "<w:p>", "</w:p>", "<w:r>", "<w:t>", "</w:t>", "<w:tbl>", "<w:tr>", "<w:tc>", "<w:tab/>", "<w:br/>",
    "<![CDATA[", "&amp;", "&#x0;", "obj", "endobj", "stream\n", "endstream", "/Length 99999999", "/Kids [",
    "/Type /Page", "<<", ">>", "[", "]", "xref", "trailer", "%%EOF", "RIFF", "WAVE", "fmt ", "data",
    "\xff\xff\xff\xff", "\x00\x00\x00\x00", "\x7f\xff\xff\xff", "IHDR", "IDAT", "OpusHead", "\x1a\x45\xdf\xa3",
    "Content-Length: ", "Transfer-Encoding: chunked", "Range: bytes=0-,", "\r\n\r\n"};

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}

  std::string mutate(const std::string &seed) {
    std::string s = seed;
    int steps = 1 + static_cast<int>(pick(6));
    for (int i = 0; i < steps; ++i) {
      switch (pick(8)) {
        case 0:  // flip a bit
          if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
          break;
        case 1:  // set a byte to an interesting value
          if (!s.empty()) s[pick(s.size())] = static_cast<char>("\x00\x01\x7f\x80\xff"[pick(5)]);
          break;
        case 2:  // insert a token
          s.insert(pick(s.size() + 1), kTokens[pick(kTokens.size())]);
          break;
        case 3:  // remove a run
          if (!s.empty()) {
            auto at = pick(s.size());
            s.erase(at, pick(std::min<std::size_t>(64, s.size() - at) + 1));
          }
          break;
        case 4:  // repeat a run
          if (!s.empty() && s.size() < (1u << 20)) {
            auto at = pick(s.size());
            auto len = pick(std::min<std::size_t>(256, s.size() - at)) + 1;
            std::string run = s.substr(at, len);
            for (int r = 0, n = 1 + static_cast<int>(pick(32)); r < n; ++r) s.insert(at, run);
          }
          break;
        case 5:  // truncate
          if (!s.empty()) s.resize(pick(s.size()));
          break;
        case 6:  // overwrite 4 bytes with a large or negative number (sizes and counts)
          if (s.size() >= 4) {
            auto at = pick(s.size() - 3);
            std::uint32_t v = pick(2) ? 0xffffffffu - static_cast<std::uint32_t>(pick(16)) : static_cast<std::uint32_t>(rng_());
            std::memcpy(s.data() + at, &v, 4);
          }
          break;
        default:  // swap in a piece of the seed from elsewhere
          if (s.size() > 8) {
            auto a = pick(s.size()), b = pick(s.size());
            auto len = std::min({pick(64) + 1, s.size() - a, s.size() - b});
            std::string piece = s.substr(b, len);
            s.replace(a, len, piece);
          }
      }
    }
    return s;
  }
  std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

 private:
  std::mt19937_64 rng_;
};

struct Target {
  std::string name;
  std::vector<std::string> seeds;
  std::function<void(const std::string &)> parse;
  std::function<std::string(Mutator &, const std::string &)> make = [](Mutator &m, const std::string &seed) {
    return m.mutate(seed);
  };
  int every = 1;  // runs in one round of this many, for targets that take seconds an input
};

// The document.xml of a small DOCX, mutated as text and zipped again, reaches the XML walk.
std::string docx_body(const std::string &inner) {
  return "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
         "<w:body>" + inner + "</w:body></w:document>";
}

}  // namespace

TEST(ParserFuzz, UserFilesNeverCrashAndAnswerWithinTheirBounds) {
  const double seconds = env_number("TORVEL_FUZZ_SECONDS", 20);
  const auto seed = static_cast<std::uint64_t>(
      env_number("TORVEL_FUZZ_SEED", static_cast<double>(Clock::now().time_since_epoch().count() % 1000000007)));
  std::cout << "fuzzing for " << seconds << " s with TORVEL_FUZZ_SEED=" << seed << std::endl;
  Mutator mutator(seed);

  auto tmp = tvtest::scratch_dir();
  auto wav = tvtest::testdata_wav("goforward.raw");
  const std::string wav_bytes = tvtest::read_file(wav);
  tv::seeing::Reader reader;

  std::vector<Target> targets;
  targets.push_back({"docx-xml",
                     {docx_body("<w:p><w:r><w:t>Hello</w:t><w:tab/><w:t>there</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p>"
                                "<w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>")},
                     [](const std::string &bytes) { (void)tv::extract_text(bytes, "cv.docx"); },
                     [](Mutator &m, const std::string &seed) { return tvtest::make_docx_from_xml(m.mutate(seed)); }});
  targets.push_back({"docx-zip", {tvtest::make_docx("First paragraph", "Second")},
                     [](const std::string &bytes) { (void)tv::extract_text(bytes, "cv.docx"); }});
  targets.push_back({"pdf", {tvtest::make_pdf("Hello from a PDF"), tvtest::scanned_pdf({tvtest::blank_png(40, 30)})},
                     [](const std::string &bytes) { (void)tv::extract_text(bytes, "cv.pdf"); }});
  // Small files that describe far more work than their size, read as the service reads uploads: in the
  // bounded reading process, which must end each one within its time and memory.
  tv::DocumentLimits bounded;
  bounded.time = std::chrono::seconds(3);
  bounded.memory_bytes = 256ull << 20;
  tv::DocumentReader documents(tvtest::service_binary(), bounded);
  targets.push_back({"bounded-documents",
                     {tvtest::pdf_with_many_operators(2'000'000), tvtest::pdf_with_nested_forms(6, 10),
                      tvtest::docx_with_many_runs(200'000), tvtest::blank_png(6000, 6000)},
                     [&documents](const std::string &bytes) { (void)documents.read(bytes, "upload"); },
                     [](Mutator &m, const std::string &seed) { return m.mutate(seed); },
                     40});
  targets.push_back({"text", {"Line one\r\nLine two\n\xEF\xBB\xBF caf\xC3\xA9"},
                     [](const std::string &bytes) { (void)tv::extract_text(bytes, "cv.txt"); }});
  targets.push_back({"picture",
                     {tvtest::blank_png(24, 16), tvtest::make_png()},
                     [&reader](const std::string &bytes) { (void)reader.read_picture(bytes); }});
  targets.push_back({"recording",
                     {tvtest::sox(wav, {"-r", "8000", "-c", "2", "-b", "16"}),
                      tvtest::ffmpeg_encode(wav, "webm", "libopus"), tvtest::ffmpeg_encode(wav, "ogg", "libvorbis"),
                      tvtest::ffmpeg_encode(wav, "m4a", "aac")},
                     [](const std::string &bytes) { (void)tv::hearing::decode_audio(bytes); }});
  targets.push_back({"request",
                     {"POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n"
                      "Range: bytes=0-1,3-4\r\n\r\nhello"},
                     [](const std::string &bytes) {
                       auto scan = tv::scan_request(bytes);
                       (void)scan.complete(bytes.size());
                       (void)tv::gate_deadline(tv::GateLimits{}, scan, 1, 2, 3);
                     }});
  (void)wav_bytes;

  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::map<std::string, int> runs;
  std::uint64_t iteration = 0;
  while (Clock::now() < end) {
    for (auto &t : targets) {
      if (iteration / targets.size() % static_cast<std::uint64_t>(t.every) != 0) {
        ++iteration;
        continue;
      }
      const std::string &seed_input = t.seeds[mutator.pick(t.seeds.size())];
      std::string input = t.make(mutator, seed_input);
      auto start = Clock::now();
      SCOPED_TRACE(t.name + " iteration " + std::to_string(iteration));
      t.parse(input);
      // A parser that runs away on a small input is a fault too (generous: sanitizers slow it down).
      double took = std::chrono::duration<double>(Clock::now() - start).count();
      EXPECT_LT(took, 30.0) << t.name << " iteration " << iteration << " (" << input.size() << " bytes)";
      ++runs[t.name];
      ++iteration;
    }
  }
  for (const auto &[name, n] : runs) std::cout << "  " << name << ": " << n << " inputs" << std::endl;
  EXPECT_GT(iteration, 0u);
}
