/*
 * Produces audio, images and PDFs for tests by running command-line tools as child processes. Each
 * helper writes into a fresh numbered file inside one per-process scratch directory, and most
 * return that file's bytes. must wraps run_tool and turns any nonzero exit into an exception
 * naming the command, so a helper either yields output or throws. The scratch directory is made on
 * first use and removed during static destruction at exit. scanned_pdf converts PNGs to raw grey
 * pixels and hands a hand-built object list to assemble_pdf.
 */
#include "hearing_media.h"

#include "fixtures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <tuple>
#include <sstream>
#include <stdexcept>

namespace tvtest {

namespace {
// The atomic counter is shared by every caller, so names never repeat within the scratch
// directory: successive calls give f0.png, f1.gray, f2.txt.
std::filesystem::path next_file(const std::string &ext) {
  static std::atomic<int> counter{0};
  return scratch_dir() / ("f" + std::to_string(counter++) + "." + ext);
}

void must(const std::vector<std::string> &args) {
  if (run_tool(args) != 0) {
    std::string line;
    for (const auto &a : args) line += a + " ";
    throw std::runtime_error("tool failed: " + line);
  }
}

// identify runs through sh only so its output can be redirected to a file, because run_tool sends
// the child's stdout to /dev/null. The returned grey data holds one byte per pixel, so its size is
// w*h.
std::string gray_raw(const std::string &png, int &w, int &h) {
  auto in = next_file("png"), out = next_file("gray");
  std::ofstream(in, std::ios::binary) << png;
  auto size = next_file("txt");
  must({"sh", "-c", "identify -format '%w %h' '" + in.string() + "' > '" + size.string() + "'"});
  std::istringstream(read_file(size)) >> w >> h;
  must({"convert", in.string(), "-colorspace", "Gray", "-depth", "8", "gray:" + out.string()});
  return read_file(out);
}
}  // namespace

// If exec fails, the child exits with 127, which must reports as a failure. A child killed by a
// signal yields -1. stderr is left open so failing tools still explain themselves.
int run_tool(const std::vector<std::string> &args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // Tools stay quiet unless they fail.
    if (FILE *null = std::fopen("/dev/null", "w")) dup2(fileno(null), 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// mkdtemp rewrites the XXXXXX in place, hence the mutable string. The static Cleanup is destroyed
// at program exit and removes the tree, ignoring errors through error_code.
std::filesystem::path scratch_dir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvel-hearing-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    std::filesystem::path p = pattern;
    static struct Cleanup {
      std::filesystem::path p;
      ~Cleanup() {
        std::error_code ec;
        std::filesystem::remove_all(p, ec);
      }
    } cleanup{p};
    return p;
  }();
  return dir;
}

std::filesystem::path testdata_wav(const std::string &name) {
  std::filesystem::path src = std::filesystem::path("/usr/share/pocketsphinx/test/data") / name;
  if (!std::filesystem::exists(src)) throw std::runtime_error(src.string() + " is missing (pocketsphinx-testdata)");
  auto out = next_file("wav");
  // .raw clips have no header, so sox is told their format: 16 kHz, signed 16-bit, mono. Other
  // files are resampled to 16 kHz mono.
  if (name.ends_with(".raw"))
    must({"sox", "-R", "-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1", src.string(), out.string()});
  else
    must({"sox", "-R", src.string(), "-r", "16000", "-c", "1", out.string()});
  return out;
}

std::string sox(const std::filesystem::path &input, const std::vector<std::string> &output_options,
                const std::string &ext) {
  auto out = next_file(ext);
  std::vector<std::string> args = {"sox", "-R", input.string()};
  args.insert(args.end(), output_options.begin(), output_options.end());
  args.push_back(out.string());
  must(args);
  return read_file(out);
}

// sox -n generates the silence once. The gap goes only between neighbours: three parts give part0
// gap part1 gap part2, and one part gets no gap.
std::string join_with_silence(const std::vector<std::filesystem::path> &parts, double gap_seconds) {
  auto gap = next_file("wav");
  must({"sox", "-R", "-n", "-r", "16000", "-c", "1", "-b", "16", gap.string(), "trim", "0", std::to_string(gap_seconds)});
  std::vector<std::string> args = {"sox", "-R"};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) args.push_back(gap.string());
    args.push_back(parts[i].string());
  }
  auto out = next_file("wav");
  args.push_back(out.string());
  must(args);
  return read_file(out);
}

std::filesystem::path espeak_wav(const std::string &voice, const std::string &text) {
  auto raw = next_file("wav"), out = next_file("wav");
  must({"espeak-ng", "-v", voice, "-s", "150", "-w", raw.string(), text});
  // espeak-ng writes at its own rate, so a second pass brings the clip to 16 kHz mono 16-bit like
  // the other clips.
  must({"sox", "-R", raw.string(), "-r", "16000", "-c", "1", "-b", "16", out.string()});
  return out;
}

std::string ffmpeg_encode(const std::filesystem::path &wav, const std::string &ext, const std::string &codec) {
  auto out = next_file(ext);
  must({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", wav.string(), "-c:a", codec, "-b:a", "32k",
        out.string()});
  return read_file(out);
}

std::string render_text_png(const std::string &text, bool dark, int pointsize) {
  auto out = next_file("png");
  std::string bg = dark ? "#1e1e1e" : "white", fg = dark ? "#d4d4d4" : "#222222";
  // caption wraps text to 1000 px width with height derived from the text; the 24 px border uses
  // the background colour.
  must({"convert", "-size", "1000x", "-background", bg, "-fill", fg, "-font", "DejaVu-Sans-Mono", "-pointsize",
        std::to_string(pointsize), "caption:" + text, "-bordercolor", bg, "-border", "24", out.string()});
  return read_file(out);
}

std::string blank_png(int width, int height) {
  auto out = next_file("png");
  must({"convert", "-size", std::to_string(width) + "x" + std::to_string(height), "xc:white", out.string()});
  return read_file(out);
}

std::string scanned_pdf(const std::vector<std::string> &pngs) {
  // Hand-written PDF: one uncompressed grey image per page, drawn at 150 dpi, and no text at all.
  std::vector<std::string> objects;  // object bodies, numbered from 1
  std::string kids;
  const std::size_t pages = pngs.size();
  // 1: catalog, 2: pages, then per page: page, content, image.
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  // Placeholder for the Pages object, filled in after the loop once kids is complete.
  objects.push_back("");
  for (std::size_t i = 0; i < pages; ++i) {
    // Repeated pages (the page-limit test) are converted once.
    static std::map<std::string, std::tuple<std::string, int, int>> converted;
    if (!converted.contains(pngs[i])) {
      int cw = 0, ch = 0;
      std::string raw = gray_raw(pngs[i], cw, ch);
      converted[pngs[i]] = {raw, cw, ch};
    }
    auto [pixels, w, h] = converted[pngs[i]];
    // Pixels at 150 dpi become points: 1000 px gives 480 pt.
    double pw = w * 72.0 / 150, ph = h * 72.0 / 150;
    std::size_t page = 3 + 3 * i, content = page + 1, image = page + 2;
    kids += std::to_string(page) + " 0 R ";
    std::ostringstream box;
    box << pw << " " << ph;
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + box.str() + "] /Resources << /XObject << /Im" +
                      std::to_string(i) + " " + std::to_string(image) + " 0 R >> >> /Contents " +
                      std::to_string(content) + " 0 R >>");
    // cm scales the unit image square to the page: a 480 by 300 box gives "q 480 0 0 300 0 0 cm
    // /Im0 Do Q".
    std::string draw = "q " + box.str().substr(0, box.str().find(' ')) + " 0 0 " +
                       box.str().substr(box.str().find(' ') + 1) + " 0 0 cm /Im" + std::to_string(i) + " Do Q";
    // /Length is the byte count of the stream body between the stream and endstream lines.
    objects.push_back("<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream");
    objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                      std::to_string(h) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " +
                      std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return assemble_pdf(objects);
}

}  // namespace tvtest
