// Character accuracy and time of the service's OCR on rendered coding problems, light and dark. Speech
// and the speaker split are measured by speech_bench.cpp. Run through bench/hearing/run.sh ocr.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "bench_text.h"
#include "hearing_media.h"
#include "seeing/ocr.h"

using namespace tvtest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::cpu_now;
using bench::edit_distance;
// Wall seconds elapsed since t, on the steady clock, which does not jump when the system clock is
// reset.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Characters with every run of white space made one space (layout is not what OCR is judged on).
std::vector<char> chars_of(const std::string &text) {
  std::vector<char> out;
  for (char c : text) {
    bool space = std::isspace(static_cast<unsigned char>(c));
    // A space is dropped at the start or right after another space, so leading white space
    // vanishes and "a \n\tb" becomes 'a', ' ', 'b'.
    if (space && (out.empty() || out.back() == ' ')) continue;
    out.push_back(space ? ' ' : c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void ocr(const fs::path &problems) {
  tv::seeing::Reader reader;
  std::printf("\nOCR (Tesseract eng, single block, 2x upscale; OMP_THREAD_LIMIT=%s)\n",
              std::getenv("OMP_THREAD_LIMIT") ? std::getenv("OMP_THREAD_LIMIT") : "unset");
  std::printf("  %-28s %-6s %8s %8s %8s %8s\n", "problem", "theme", "chars", "accuracy", "wall s", "cpu s");
  std::size_t all_errors = 0, all_chars = 0;
  double all_time = 0, all_cpu = 0;
  int n = 0;
  std::vector<fs::path> files;
  for (const auto &e : fs::directory_iterator(problems)) files.push_back(e.path());
  // Directory iteration order is unspecified, so the paths are sorted to keep rows in the same
  // order from run to run.
  std::sort(files.begin(), files.end());
  for (const auto &file : files) {
    std::string text = read_file(file);
    // Each problem is rendered and read twice, light theme then dark, so n counts two images per
    // file.
    for (bool dark : {false, true}) {
      std::string png = render_text_png(text, dark, 14);
      auto t = Clock::now();
      double c = cpu_now();
      auto read = reader.read_picture(png);
      double cpu = cpu_now() - c;
      double spent = since(t);
      all_cpu += cpu;
      // A read that yields no string is scored as empty text, so every reference character counts
      // as an error.
      std::string seen = std::holds_alternative<std::string>(read) ? std::get<std::string>(read) : "";
      auto ref = chars_of(text);
      std::size_t errors = edit_distance(ref, chars_of(seen));
      all_errors += errors;
      all_chars += ref.size();
      all_time += spent;
      ++n;
      // Accuracy is one minus errors over reference characters: 500 characters with 10 edits gives
      // 98.0%.
      std::printf("  %-28s %-6s %8zu %7.1f%% %8.2f %8.2f\n", file.stem().c_str(), dark ? "dark" : "light",
                  ref.size(), 100.0 * (1.0 - double(errors) / ref.size()), spent, cpu);
    }
  }
  // The overall accuracy pools errors and characters over all images, while both times are means
  // per image.
  std::printf("  %-28s %-6s %8zu %7.1f%% %8.2f %8.2f (mean)\n", "all", "", all_chars,
              100.0 * (1.0 - double(all_errors) / all_chars), all_time / n, all_cpu / n);
}

}  // namespace

int main(int argc, char **argv) {
  // The first argument names the benchmark folder, whose "problems" subfolder holds the texts.
  fs::path here = argc > 1 ? fs::path(argv[1]) : fs::path("bench/hearing");
  ocr(here / "problems");
  return 0;
}
