#pragma once
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "hearing/denoise.h"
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

// Decoder settings that trade accuracy for time (see bench/hearing for the measurements). The beams are
// PocketSphinx's own: narrower ones (1e-40, 5000 HMMs and 20 words a frame) saved a fifth of the time
// and cost a third more word errors.
struct DecoderSettings {
  double beam = 1e-48;
  double word_beam = 7e-29;
  int max_hmm_per_frame = 30000;
  int max_words_per_frame = -1;  // no limit
  bool flat_pass = true;         // the second, flat-lexicon pass: better words at extra cost
  std::size_t general_vocabulary = 20000;  // the general model's most likely words the decoder listens for
  float language_weight = 6.5f;
  bool reduce_noise = true;  // noise suppression before the front end (see hearing/denoise.h)
  DenoiseSettings denoise;   // which clips are cleaned, and how much (see hearing/denoise.h)
  // A clip whose words fit the interview model worse than this (mean natural log of the interview
  // model's probability over the general model's, per word) is not interview talk: it is heard again
  // by the general model alone, over its whole dictionary, and that hearing is kept. Read speech far
  // from interviews measured -4 to -7, interview questions -6 to +4 with a median of -1.4; the few
  // questions below -3.5 were heard better by the general model too (bench/hearing).
  double general_below_fit = -3.5;
};

// What the decoder made of a clip: its words and the score of the best path (acoustic and language
// model together, in the decoder's log units).
struct Hypothesis {
  std::string words;
  std::int32_t score = 0;
  // How much better the interview model explains the words than the general model: the mean natural
  // log of the ratio of their probabilities, per word (0 when there are no words or no interview model).
  double interview_fit = 0;
  bool by_general_model = false;  // heard again by the general model alone (see DecoderSettings)
};

// Selects the general English model alone, as Debian ships it (its whole dictionary, the decoder's
// default settings): the baseline the interview model is measured against.
struct GeneralModelOnly {};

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
  Recogniser(GeneralModelOnly, const std::filesystem::path &model_dir = kDefaultModelDir,
             bool reduce_noise = true);
  ~Recogniser();
  Recogniser(const Recogniser &) = delete;
  Recogniser &operator=(const Recogniser &) = delete;

  // The words heard in 16 kHz mono samples, lower case, separated by single spaces; empty for silence.
  // Each call decodes its clip as one whole utterance from a fresh front end, so the same clip gives
  // the same words whatever was decoded before. With `session`, that session's model joins the
  // interpolation (built on first use, kept for the few sessions heard most recently).
  std::string recognise(std::span<const std::int16_t> samples, const SessionLanguage *session = nullptr);

  // The same decoding with the best path's score.
  Hypothesis decode(std::span<const std::int16_t> samples, const SessionLanguage *session = nullptr);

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
  double interview_fit(const std::string &words) const;

  std::filesystem::path model_dir_;
  bool general_only_ = false;
  bool reduce_noise_ = true;
  DenoiseSettings denoise_;
  double general_below_fit_ = -1e9;
  std::unique_ptr<Recogniser> general_model_;  // made when a clip first needs it
};

// Whether the model files are installed (checked before work is queued, for a clear error).
bool model_installed(const std::filesystem::path &model_dir = kDefaultModelDir);

}  // namespace tv::hearing
