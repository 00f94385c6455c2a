// Figures of the screenshot reader and the coding answers: character error of the problem statement
// read from screenshots of coding sites (two-pane and single-column, light and dark, several fonts and
// sizes, rendered by headless Chromium), the problem the answer engine recognises in them, and the CPU
// time per picture. Run through bench/screens/run.sh.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "coding_catalogue.h"
#include "hearing_media.h"
#include "screen_pages.h"
#include "seeing/layout.h"
#include "seeing/ocr.h"

namespace fs = std::filesystem;
using namespace tvtest;

namespace {
double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Tally {
  std::size_t errors = 0, chars = 0, pictures = 0, matched = 0;
  double cpu = 0;
  void add(const CharErrors &e, bool right, double seconds) {
    errors += e.errors;
    chars += e.chars;
    ++pictures;
    matched += right;
    cpu += seconds;
  }
  void print(const std::string &name) const {
    std::printf("  %-28s %4zu %7zu %7.2f%% %6zu/%-3zu %7.2f\n", name.c_str(), pictures, chars,
                100.0 * double(errors) / double(std::max<std::size_t>(chars, 1)), matched, pictures,
                cpu / double(std::max<std::size_t>(pictures, 1)));
  }
};
}  // namespace

int main(int argc, char **argv) {
  fs::path here = argc > 1 ? fs::path(argv[1]) : fs::path("bench/screens");
  std::vector<fs::path> files;
  for (const auto &e : fs::directory_iterator(here / "problems")) files.push_back(e.path());
  std::sort(files.begin(), files.end());

  const std::vector<std::pair<std::string, std::string>> fonts = {{"DejaVu Sans", "DejaVu Sans Mono"},
                                                                   {"Nimbus Sans", "Nimbus Mono PS"},
                                                                   {"DejaVu Serif", "DejaVu Sans Mono"},
                                                                   {"Nimbus Roman", "Nimbus Mono PS"}};
  const int sizes[] = {14, 15, 16};
  std::vector<std::pair<CodingPage, PageLook>> pages;
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto page = load_coding_page(files[i]);
    for (int j = 0; j < 4; ++j) {
      const auto &[font, code_font] = fonts[(i + j) % fonts.size()];
      pages.emplace_back(page, PageLook{j < 2, j % 2 == 1, font, code_font, sizes[(i + 2 * j) % 3]});
    }
  }
  std::printf("Rendering %zu screenshots (1440x900) with headless Chromium...\n", pages.size());
  // SCREENS_CACHE=DIR keeps the rendered pictures between runs (rendering takes most of the time).
  std::vector<std::string> pngs;
  const char *cache = std::getenv("SCREENS_CACHE");
  fs::path cached = cache ? fs::path(cache) / "screens.bin" : fs::path();
  if (cache && fs::exists(cached)) {
    std::string all = read_file(cached);
    for (std::size_t at = 0; at + 8 <= all.size();) {
      std::size_t n = std::stoull(all.substr(at, 8), nullptr, 16);
      pngs.push_back(all.substr(at + 8, n));
      at += 8 + n;
    }
  }
  if (pngs.size() != pages.size()) {
    pngs = render_screens(pages);
    if (cache) {
      fs::create_directories(cache);
      std::ofstream out(cached, std::ios::binary);
      char len[9];
      for (const auto &png : pngs) {
        std::snprintf(len, sizeof len, "%08zx", png.size());
        out << len << png;
      }
    }
  }

  tv::seeing::Reader reader;
  std::printf("\nScreenshot statements (Tesseract eng, panes found first; OMP_THREAD_LIMIT=%s)\n",
              std::getenv("OMP_THREAD_LIMIT") ? std::getenv("OMP_THREAD_LIMIT") : "unset");
  std::printf("  %-28s %4s %7s %8s %10s %7s\n", "set", "pics", "chars", "CER", "problem", "cpu s");
  Tally all;
  std::map<std::string, Tally> by;
  double worst_cpu = 0, worst_cer = 0;
  std::string worst_name;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    const auto &[page, look] = pages[k];
    double c = cpu_now();
    auto read = reader.read_picture(pngs[k]);
    double cpu = cpu_now() - c;
    std::string text = std::holds_alternative<std::string>(read) ? std::get<std::string>(read) : "";
    std::string statement = tv::seeing::problem_statement(text);
    auto errors = char_errors(statement_text(page), statement);
    auto match = tv::coding::match_problem(statement);
    std::string got = match ? std::string(match->problem->id) : "";
    bool right = got == page.id;
    all.add(errors, right, cpu);
    by[look.two_pane ? "layout: two-pane" : "layout: single column"].add(errors, right, cpu);
    by[look.dark ? "theme: dark" : "theme: light"].add(errors, right, cpu);
    by["font: " + look.font].add(errors, right, cpu);
    by["size: " + std::to_string(look.px) + " px"].add(errors, right, cpu);
    worst_cpu = std::max(worst_cpu, cpu);
    if (errors.rate() > worst_cer) {
      worst_cer = errors.rate();
      worst_name = look.name() + " " + page.title;
    }
    if (std::getenv("VERBOSE") || !right)
      std::printf("    %-44s %-34s CER %5.2f%% problem %s%s\n", look.name().c_str(), page.title.c_str(),
                  100 * errors.rate(), got.empty() ? "(outline)" : got.c_str(), right ? "" : "  WRONG");
    if (std::getenv("VERBOSE") && errors.rate() > 0.01) std::printf("%s\n", statement.c_str());
  }
  for (const auto &[name, t] : by) t.print(name);
  all.print("all");
  std::printf("  worst picture: %.2f%% CER (%s); most CPU for one picture: %.2f s\n", 100 * worst_cer,
              worst_name.c_str(), worst_cpu);
  std::printf("  (problem: pages whose answer names the problem shown, or gives an outline for one outside "
              "the catalogue)\n");
  return 0;
}
