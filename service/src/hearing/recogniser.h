#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

struct ps_decoder_s;

namespace tv::hearing {

// Where the Debian package pocketsphinx-en-us puts the US English model.
inline const std::filesystem::path kDefaultModelDir = "/usr/share/pocketsphinx/model/en-us";

// One PocketSphinx decoder with the US English model. A decoder is not thread-safe and costs
// ~120 MB and ~0.5 s to create, so each heavy-work thread keeps its own for the life of the process.
class Recogniser {
 public:
  // Loads the model; throws std::runtime_error naming the missing file when it is not installed.
  explicit Recogniser(const std::filesystem::path &model_dir = kDefaultModelDir);
  ~Recogniser();
  Recogniser(const Recogniser &) = delete;
  Recogniser &operator=(const Recogniser &) = delete;

  // The words heard in 16 kHz mono samples, lower case, separated by single spaces; empty for silence.
  // Each call decodes its clip as one whole utterance, so no noise estimate carries over between clips.
  std::string recognise(std::span<const std::int16_t> samples);

  // The decoder of the calling thread, created on first use.
  static Recogniser &for_this_thread();

 private:
  ps_decoder_s *decoder_ = nullptr;
};

// Whether the model files are installed (checked before work is queued, for a clear error).
bool model_installed(const std::filesystem::path &model_dir = kDefaultModelDir);

}  // namespace tv::hearing
