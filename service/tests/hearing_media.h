#pragma once
// Sound and pictures for the hearing and seeing tests, made at test time with the Debian tools that
// install-deps.sh installs (sox, espeak-ng, ffmpeg, ImageMagick) and pocketsphinx-testdata's clips.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tvtest {

// Runs a program (no shell) and gives its exit status.
int run_tool(const std::vector<std::string> &args);

std::string read_file(const std::filesystem::path &path);

// A scratch directory removed at exit.
std::filesystem::path scratch_dir();

// A clip of pocketsphinx-testdata as a WAV (16 kHz mono), e.g. "goforward.raw" ("go forward ten
// meters") or "librivox/sense_and_sensibility_01_austen_64kb-0880.wav".
std::filesystem::path testdata_wav(const std::string &name);

// sox <input> <sox output options...> out.<ext>; gives the file's bytes.
std::string sox(const std::filesystem::path &input, const std::vector<std::string> &output_options,
                const std::string &ext = "wav");

// Joins WAV files with `gap_seconds` of silence between them (16 kHz mono WAV).
std::string join_with_silence(const std::vector<std::filesystem::path> &parts, double gap_seconds);

// espeak-ng speaking `text` with `voice`, as a 16 kHz mono WAV file on disk.
std::filesystem::path espeak_wav(const std::string &voice, const std::string &text);

// ffmpeg re-encoding a WAV file into a container with an audio codec (e.g. "webm", "libopus").
std::string ffmpeg_encode(const std::filesystem::path &wav, const std::string &ext, const std::string &codec);

// A PNG of `text` as a screen would show it: dark text on white, or light on a dark editor theme.
std::string render_text_png(const std::string &text, bool dark = false, int pointsize = 15);

// A PDF whose pages are only pictures (a scan): each page shows one PNG, without a text layer.
std::string scanned_pdf(const std::vector<std::string> &pngs);

// A PNG of the given size filled with white (a blank picture).
std::string blank_png(int width, int height);

}  // namespace tvtest
