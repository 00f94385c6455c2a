#pragma once
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "hearing/language_model.h"

struct ps_decoder_s;
struct ngram_model_s;

namespace tv::hearing {

struct Lexicon;

// Where the Debian package pocketsphinx-en-us puts the US English model.
inline const std::filesystem::path kDefaultModelDir = "/usr/share/pocketsphinx/model/en-us";

// The service's own speech data: interview_corpus.txt (the sentences of the interview language
// model) and technical.dict (pronunciations of technical words the general dictionary lacks).
std::filesystem::path default_speech_data_dir();

// How much each model counts when the recogniser scores a word sequence.
struct LanguageWeights {
  float general = 0.45f;    // the general English model of pocketsphinx-en-us
  float interview = 0.55f;  // the interview-question model
  float session = 0.25f;    // taken from both in proportion when a session adds its own
};

// Decoder settings that trade accuracy for time (see bench/hearing for the measurements).
struct DecoderSettings {
  double beam = 1e-40;
  double word_beam = 1e-28;
  int max_hmm_per_frame = 5000;
  int max_words_per_frame = 20;
  bool flat_pass = true;
  std::size_t general_vocabulary = 20000;  // the general model's most likely words the decoder listens for  // the second, flat-lexicon pass: better words at extra cost
  float language_weight = 8.0f;
};

// One PocketSphinx decoder with the US English acoustic model, the general English language model
// interpolated with the interview-question model, and the technical pronunciations. A decoder is not
// thread-safe and costs ~150 MB and ~1 s to create, so each heavy-work thread keeps its own for the
// life of the process.
class Recogniser {
 public:
  // Loads the models; throws std::runtime_error naming the missing file when one is not installed.
  explicit Recogniser(const std::filesystem::path &model_dir = kDefaultModelDir,
                      const std::filesystem::path &speech_data_dir = default_speech_data_dir(),
                      LanguageWeights weights = {}, DecoderSettings settings = {});
  ~Recogniser();
  Recogniser(const Recogniser &) = delete;
  Recogniser &operator=(const Recogniser &) = delete;

  // The words heard in 16 kHz mono samples, lower case, separated by single spaces; empty for silence.
  // Each call decodes its clip as one whole utterance from a fresh front end, so the same clip gives
  // the same words whatever was decoded before. With `session`, that session's model joins the
  // interpolation (built on first use, kept for the few sessions heard most recently).
  std::string recognise(std::span<const std::int16_t> samples, const SessionLanguage *session = nullptr);

  // Whether the recogniser has a pronunciation for the word (it can be taught it by a session).
  bool knows(const std::string &word) const;

  // The decoder of the calling thread, created on first use.
  static Recogniser &for_this_thread();
  // Frees this thread's decoder (about 120 MB); the next for_this_thread() makes a new one (~0.5 s).
  static void release_for_this_thread();

 private:
  void use_search_for(const SessionLanguage *session);
  void build_interview_search();

  ps_decoder_s *decoder_ = nullptr;
  ngram_model_s *general_ = nullptr;
  ngram_model_s *interview_ = nullptr;
  ngram_model_s *interview_set_ = nullptr;  // general + interview, interpolated
  LanguageWeights weights_;
  const Lexicon *lexicon_ = nullptr;  // every pronunciation known, shared by all decoders
  std::set<std::string> in_decoder_;          // the words the decoder's dictionary holds
  std::list<std::string> session_searches_;  // most recently used first
  std::string current_search_;
};

// Whether the model files are installed (checked before work is queued, for a clear error).
bool model_installed(const std::filesystem::path &model_dir = kDefaultModelDir);

}  // namespace tv::hearing
