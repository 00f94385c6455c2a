/*
 * Builds and drives a PocketSphinx decoder whose dictionary holds only the general model's
 * likeliest words, the interview corpus words and the technical words. Its default search mixes
 * the general English model with a trigram model built at construction from the interview corpus.
 * Pronunciations come from a lexicon that each process loads once per pair of dictionary files. A
 * session can add its own words to the decoder and its own model as an extra search; at most three
 * such searches are kept, most recently used first, and adding words rebuilds every search. A clip
 * whose words fit the interview model badly is heard again by a general-only recogniser that is
 * built the first time it is needed.
 */
#include "hearing/recogniser.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/ngram_model.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>
#include <stdexcept>

#include "hearing/denoise.h"
#include "hearing/language_model.h"

#ifndef TORVEL_SPEECH_DATA_DIR_DEFAULT
// A relative path: without the environment variable or an installed layout, the speech data is
// looked for under the working directory.
#define TORVEL_SPEECH_DATA_DIR_DEFAULT "speech"
#endif

namespace tv::hearing {

// Every pronunciation the recogniser may use: the general dictionary and the technical words, word →
// phone strings (alternatives in order). Read once per process, shared read-only by the decoders.
using Pronunciations = std::unordered_map<std::string, std::vector<std::string>>;
// Filled by lexicon() and not changed afterwards, so decoders on several threads can read it
// without a lock.
struct Lexicon {
  Pronunciations table;
  std::set<std::string> technical;  // the words of technical.dict
};

namespace {

// Sessions whose models one decoder keeps ready: each is a search of its own (~30 MB).
constexpr std::size_t kSessionSearches = 3;
// The search over interview_set_, which use_search_for falls back to when there is no usable
// session.
const char *const kInterviewSearch = "interview";
// Each word's log ratio is clamped to ±10. A word scoring e^-30 against the general model counts
// as -10, so in a ten-word clip it lowers the mean by at most 1.
constexpr double kFitCap = 10;  // natural log units per word

// call_once keeps this to one call per process, however many recognisers the threads create.
void silence_sphinx_log() {
  static std::once_flag once;
  std::call_once(once, [] { err_set_logfp(nullptr); });
}

// Throws instead of returning empty text, so a missing corpus or dictionary stops the constructor
// instead of yielding an empty model.
std::string read_text(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("the speech data file " + path.string() + " cannot be read");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// ngram_model_read takes a file: the ARPA text goes through a private temporary file.
ngram_model_t *read_arpa(cmd_ln_t *config, logmath_t *lmath, const std::string &arpa) {
  // The process id and an atomic counter give each file its own name, across threads here and
  // across processes that share the temporary directory.
  static std::atomic<unsigned> serial{0};
  auto path = std::filesystem::temp_directory_path() /
              ("torvel-lm-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".arpa");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << arpa;
    if (!out) throw std::runtime_error("the language model could not be written to " + path.string());
  }
  // The file is removed whether the read succeeded or not, before the null check below throws.
  ngram_model_t *lm = ngram_model_read(config, path.c_str(), NGRAM_ARPA, logmath_retain(lmath));
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (!lm) throw std::runtime_error("the speech recogniser refused a language model it built");
  return lm;
}

// Session search names are built from the session key, so the same inputs map to the same search.
std::string search_name(const std::string &key) { return "session-" + key; }

// Reads "word phones" lines. An alternative written "word(2)" loses its parenthesis and is
// appended to the same word's list in file order. Lines with no space are skipped.
void add_pronunciations(Pronunciations &table, const std::string &text, bool replace_general,
                        std::set<std::string> *words = nullptr) {
  std::set<std::string> replaced;
  for (const auto &line : lines_of(text)) {
    auto space = line.find(' ');
    if (space == std::string::npos) continue;
    std::string word = line.substr(0, space), phones = line.substr(space + 1);
    if (auto paren = word.find('('); paren != std::string::npos) word.erase(paren);
    if (words) words->insert(word);
    auto &list = table[word];
    // With replace_general, a word's first line in this file clears the general dictionary's
    // pronunciations, so technical.dict overrides them rather than adding to them. Its later lines
    // in the same file still append.
    if (replace_general && replaced.insert(word).second) list.clear();
    list.push_back(phones);
  }
}

// The cache is keyed by both paths and guarded by a mutex. Each Lexicon sits behind a unique_ptr,
// so the returned reference stays valid as the map grows, and it is never freed.
const Lexicon &lexicon(const std::filesystem::path &general_dict, const std::filesystem::path &technical) {
  static std::mutex lock;
  static std::map<std::pair<std::string, std::string>, std::unique_ptr<Lexicon>> loaded;
  std::lock_guard<std::mutex> hold(lock);
  auto &slot = loaded[{general_dict.string(), technical.string()}];
  // If reading throws, the slot stays null and the next call tries again.
  if (!slot) {
    auto table = std::make_unique<Lexicon>();
    add_pronunciations(table->table, read_text(general_dict), false);
    // The technical file is read second so that its replacements win over the general dictionary.
    add_pronunciations(table->table, read_text(technical), true, &table->technical);
    slot = std::move(table);
  }
  return *slot;
}

// A dictionary file of the given words, for ps_load_dict.
std::filesystem::path write_dictionary(const Pronunciations &table, const std::set<std::string> &words) {
  // Alternatives are written back as word, word(2), word(3)… in list order, the numbering
  // add_pronunciations strips. Words with no pronunciation are skipped. The caller removes the
  // file after loading it.
  static std::atomic<unsigned> serial{0};
  auto path = std::filesystem::temp_directory_path() /
              ("torvel-dict-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".dict");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto &w : words) {
    auto it = table.find(w);
    if (it == table.end()) continue;
    for (std::size_t i = 0; i < it->second.size(); ++i)
      out << w << (i ? "(" + std::to_string(i + 1) + ")" : "") << " " << it->second[i] << "\n";
  }
  if (!out) throw std::runtime_error("the recogniser's dictionary could not be written to " + path.string());
  return path;
}

}  // namespace

// The TORVEL_SPEECH_DATA environment variable is used when it is non-empty. Next comes the
// installed layout, used only when the executable sits in a directory named bin and the share
// directory exists. Otherwise the compile-time default is used.
std::filesystem::path default_speech_data_dir() {
  if (const char *dir = std::getenv("TORVEL_SPEECH_DATA"); dir && *dir) return dir;
  // Installed: <prefix>/bin/torvel-service finds <prefix>/share/torvel-service/speech.
  std::error_code ec;
  auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  auto installed = program.parent_path().parent_path() / "share" / "torvel-service" / "speech";
  if (!ec && program.parent_path().filename() == "bin" && std::filesystem::is_directory(installed, ec)) return installed;
  return TORVEL_SPEECH_DATA_DIR_DEFAULT;
}

// The error_code overloads make an unreadable path count as not installed instead of throwing.
bool model_installed(const std::filesystem::path &model_dir) {
  std::error_code ec;
  return std::filesystem::is_directory(model_dir / "en-us", ec) && std::filesystem::is_regular_file(model_dir / "en-us.lm.bin", ec) &&
         std::filesystem::is_regular_file(model_dir / "cmudict-en-us.dict", ec);
}

Recogniser::Recogniser(const std::filesystem::path &model_dir, const std::filesystem::path &speech_data_dir,
                       LanguageWeights weights, DecoderSettings settings)
    : weights_(weights),
      model_dir_(model_dir),
      reduce_noise_(settings.reduce_noise),
      denoise_(settings.denoise),
      general_below_fit_(settings.general_below_fit) {
  silence_sphinx_log();
  // Each part is checked before ps_init so that the error names the missing file.
  for (const char *part : {"en-us", "en-us.lm.bin", "cmudict-en-us.dict"})
    if (!std::filesystem::exists(model_dir / part))
      throw std::runtime_error("the speech model file " + (model_dir / part).string() +
                               " is missing (Debian package pocketsphinx-en-us)");
  std::string hmm = (model_dir / "en-us").string(), dict = (model_dir / "cmudict-en-us.dict").string();
  // cmd_ln_init takes strings; %g gives short forms such as "1e-48" for the default beam.
  auto num = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return std::string(buf);
  };
  std::string beam = num(settings.beam), wbeam = num(settings.word_beam), maxhmm = std::to_string(settings.max_hmm_per_frame),
              maxwpf = std::to_string(settings.max_words_per_frame), lw = num(settings.language_weight);
  // Cepstral means per clip ("batch"): the default "live" mean runs on from clip to clip, so the same
  // clip would decode differently depending on what came before it.
  cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dict", dict.c_str(), "-cmn", "batch",
                                 "-beam", beam.c_str(), "-wbeam", wbeam.c_str(), "-maxhmmpf", maxhmm.c_str(),
                                 "-maxwpf", maxwpf.c_str(), "-lw", lw.c_str(), "-fwdflat",
                                 settings.flat_pass ? "yes" : "no", "-logfn", "/dev/null", nullptr);
  if (!config) throw std::runtime_error("the speech recogniser's settings were refused");
  // The decoder starts with the whole general dictionary. ps_load_dict below replaces it with the
  // chosen vocabulary.
  decoder_ = ps_init(config);
  if (!decoder_) {
    // Only the configuration exists yet, so it is the one thing to free.
    cmd_ln_free_r(config);
    throw std::runtime_error("the speech recogniser could not load its model");
  }
  try {
    lexicon_ = &lexicon(model_dir / "cmudict-en-us.dict", speech_data_dir / "technical.dict");
    logmath_t *lmath = ps_get_logmath(decoder_);
    // The general model is read apart from the decoder (no -lm was given), so it can be
    // interpolated and also queried by interview_fit.
    general_ = ngram_model_read(config, (model_dir / "en-us.lm.bin").c_str(), NGRAM_AUTO, logmath_retain(lmath));
    if (!general_) throw std::runtime_error("the general English language model could not be read");
    auto corpus = lines_of(read_text(speech_data_dir / "interview_corpus.txt"));
    // The interview model is a trigram model built from the corpus sentences and passed through a
    // temporary ARPA file.
    interview_ = read_arpa(config, lmath, arpa_from_sentences(corpus, 3));
    // The decoder listens for the general model's most likely words and every interview word, not for
    // all 130,000 words of the general dictionary: fewer rare look-alikes, and less to search.
    std::set<std::string> vocabulary;
    // Every word of the corpus joins the vocabulary.
    for (const auto &line : corpus) {
      std::istringstream words(line);
      for (std::string w; words >> w;) vocabulary.insert(w);
    }
    {
      // Each general-model word is ranked by its unigram score. Entries beginning with '<', such
      // as <s> and </s>, are skipped.
      std::vector<std::pair<std::int32_t, std::string>> general_words;
      const std::int32_t n = static_cast<std::int32_t>(ngram_model_get_counts(general_)[0]);
      for (std::int32_t wid = 0; wid < n; ++wid) {
        const char *w = ngram_word(general_, wid);
        if (!w || w[0] == '<') continue;
        general_words.emplace_back(ngram_score(general_, w, nullptr), w);
      }
      // With the default of 20000, a model with fewer unigrams keeps them all. partial_sort puts
      // the highest scores first, and only that prefix is ordered.
      std::size_t keep = std::min<std::size_t>(settings.general_vocabulary, general_words.size());
      std::partial_sort(general_words.begin(), general_words.begin() + static_cast<long>(keep), general_words.end(),
                        [](const auto &a, const auto &b) { return a.first > b.first; });
      for (std::size_t i = 0; i < keep; ++i) vocabulary.insert(general_words[i].second);
    }
    vocabulary.insert(lexicon_->technical.begin(), lexicon_->technical.end());
    // Vocabulary words missing from the lexicon drop out here, since write_dictionary skips them.
    auto dict_file = write_dictionary(lexicon_->table, vocabulary);
    int loaded = ps_load_dict(decoder_, dict_file.c_str(), nullptr, nullptr);
    std::error_code ec;
    std::filesystem::remove(dict_file, ec);
    if (loaded < 0) throw std::runtime_error("the speech recogniser could not load its dictionary");
    // in_decoder_ lets use_search_for add only the session words the decoder lacks.
    in_decoder_ = std::move(vocabulary);
    // ngram_model_set_init takes over the references it is given. Retaining first keeps general_
    // and interview_ alive for interview_fit and for the session sets.
    ngram_model_t *models[] = {ngram_model_retain(general_), ngram_model_retain(interview_)};
    const char *names[] = {"general", "interview"};
    float32 w[] = {weights_.general, weights_.interview};
    // The mix uses the default weights 0.45 general and 0.55 interview.
    interview_set_ = ngram_model_set_init(config, models, const_cast<char **>(names), w, 2);
    if (!interview_set_) throw std::runtime_error("the speech recogniser could not combine its language models");
    build_interview_search();
  } catch (...) {
    // The models and the decoder are freed before the configuration, which is freed here because
    // the constructor still owns it.
    if (interview_set_) ngram_model_free(interview_set_);
    if (general_) ngram_model_free(general_);
    if (interview_) ngram_model_free(interview_);
    ps_free(decoder_);
    cmd_ln_free_r(config);
    throw;
  }
  cmd_ln_free_r(config);  // the decoder holds its own reference
}

// The decoder gets -lm and the full dictionary with default beams. With no lexicon or models
// loaded, knows() is false, interview_fit gives 0, and decode returns straight after hearing.
Recogniser::Recogniser(GeneralModelOnly, const std::filesystem::path &model_dir, bool reduce_noise)
    : general_only_(true), reduce_noise_(reduce_noise) {
  silence_sphinx_log();
  for (const char *part : {"en-us", "en-us.lm.bin", "cmudict-en-us.dict"})
    if (!std::filesystem::exists(model_dir / part))
      throw std::runtime_error("the speech model file " + (model_dir / part).string() +
                               " is missing (Debian package pocketsphinx-en-us)");
  std::string hmm = (model_dir / "en-us").string(), lm = (model_dir / "en-us.lm.bin").string(),
              dict = (model_dir / "cmudict-en-us.dict").string();
  cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                 dict.c_str(), "-cmn", "batch", "-logfn", "/dev/null", nullptr);
  if (!config) throw std::runtime_error("the speech recogniser's settings were refused");
  decoder_ = ps_init(config);
  // The decoder keeps its own reference to the configuration, so it is freed whether or not
  // ps_init succeeded.
  cmd_ln_free_r(config);
  if (!decoder_) throw std::runtime_error("the speech recogniser could not load its model");
}

// Must run again after words are added, because a search only covers the dictionary it was built
// over. It also makes this the active search.
void Recogniser::build_interview_search() {
  // ps_set_lm builds the search over the dictionary as it is now, and takes its own reference.
  if (ps_set_lm(decoder_, kInterviewSearch, interview_set_) < 0)
    throw std::runtime_error("the speech recogniser could not build its search");
  ps_set_search(decoder_, kInterviewSearch);
  current_search_ = kInterviewSearch;
}

// Freed in the same order as the constructor's failure path. In a general-only recogniser the
// model pointers stay null and are skipped.
Recogniser::~Recogniser() {
  if (decoder_) ps_free(decoder_);
  if (interview_set_) ngram_model_free(interview_set_);
  if (general_) ngram_model_free(general_);
  if (interview_) ngram_model_free(interview_);
}

// True for any word in the lexicon, including words the decoder does not yet listen for. Always
// false in a general-only recogniser.
bool Recogniser::knows(const std::string &word) const { return lexicon_ && lexicon_->table.contains(word); }

// A null session, or one without sentences or key, uses the interview search. ps_set_search is
// called only when the search actually changes.
void Recogniser::use_search_for(const SessionLanguage *session) {
  if (!session || session->sentences.empty() || session->key.empty()) {
    if (current_search_ != kInterviewSearch) ps_set_search(decoder_, kInterviewSearch);
    current_search_ = kInterviewSearch;
    return;
  }
  const std::string name = search_name(session->key);
  // session_searches_ is ordered from most to least recently used.
  auto found = std::find(session_searches_.begin(), session_searches_.end(), name);
  if (found == session_searches_.end()) {
    // The session's words that the decoder does not listen for yet (names, rarer terms of its field).
    // A search is built over the dictionary of its time: when words join, the others are rebuilt.
    bool grew = false;
    for (const auto &sentence : session->sentences) {
      std::istringstream words(sentence);
      for (std::string w; words >> w;) {
        if (in_decoder_.contains(w)) continue;
        auto it = lexicon_->table.find(w);
        if (it == lexicon_->table.end()) continue;
        // Alternatives are added as w, w(2), w(3). FALSE defers the search update, because the
        // rebuild below covers it.
        for (std::size_t i = 0; i < it->second.size(); ++i) {
          std::string name = i ? w + "(" + std::to_string(i + 1) + ")" : w;
          ps_add_word(decoder_, name.c_str(), it->second[i].c_str(), FALSE);
        }
        in_decoder_.insert(w);
        grew = true;
      }
    }
    if (grew) {
      // Every session search was built over the old dictionary, so all are dropped and rebuilt
      // when next used. The interview search is rebuilt now.
      for (const auto &old : session_searches_) ps_unset_search(decoder_, old.c_str());
      session_searches_.clear();
      build_interview_search();
    }
    cmd_ln_t *config = ps_get_config(decoder_);
    // The session's own trigram model is not retained: the set takes its only reference.
    ngram_model_t *own = read_arpa(config, ps_get_logmath(decoder_), arpa_from_sentences(session->sentences, 3));
    ngram_model_t *models[] = {ngram_model_retain(general_), ngram_model_retain(interview_), own};
    const char *names[] = {"general", "interview", "session"};
    // With the defaults, the session gets 0.25, general 0.45 × 0.75 = 0.3375 and interview 0.55 ×
    // 0.75 = 0.4125, a total of 1.
    const float rest = 1.0f - weights_.session;
    float32 w[] = {weights_.general * rest, weights_.interview * rest, weights_.session};
    ngram_model_t *set = ngram_model_set_init(config, models, const_cast<char **>(names), w, 3);
    if (!set) throw std::runtime_error("the speech recogniser could not combine the session's language model");
    // ps_set_lm keeps its own reference, so dropping this one leaves the set alive for as long as
    // the search exists.
    int added = ps_set_lm(decoder_, name.c_str(), set);
    ngram_model_free(set);
    if (added < 0) throw std::runtime_error("the speech recogniser could not use the session's language model");
    session_searches_.push_front(name);
    // Beyond three searches, the least recently used one is removed from the decoder.
    while (session_searches_.size() > kSessionSearches) {
      ps_unset_search(decoder_, session_searches_.back().c_str());
      session_searches_.pop_back();
    }
  } else {
    // A search already built is moved to the front without being rebuilt.
    session_searches_.splice(session_searches_.begin(), session_searches_, found);
  }
  if (current_search_ != name) ps_set_search(decoder_, name.c_str());
  current_search_ = name;
}

namespace {

// A clip as the decoder's feature rows, from a front end of its own: its noise estimate and speech
// detector start from nothing, where the decoder's own would carry them over from the clip before.
class Features {
 public:
  // The front end is made from the decoder's configuration, so its features match what the decoder
  // expects.
  Features(ps_decoder_t *decoder, std::span<const std::int16_t> samples) {
    fe_t *fe = fe_init_auto_r(ps_get_config(decoder));
    if (!fe) throw std::runtime_error("the speech recogniser's front end could not start");
    const int width = fe_get_output_size(fe);
    fe_start_utt(fe);
    // Room is samples/160 + 4 rows; a clip of 16000 samples gets 104 rows.
    std::size_t room = samples.size() / 160 + 4;
    data_.resize(room * static_cast<std::size_t>(width));
    rows_.resize(room);
    for (std::size_t i = 0; i < room; ++i) rows_[i] = data_.data() + i * static_cast<std::size_t>(width);
    const int16 *in = samples.data();
    std::size_t left = samples.size();
    int32 got = static_cast<int32>(room);
    // got is updated to the number of rows actually filled, and never exceeds the room offered.
    fe_process_frames(fe, &in, &left, rows_.data(), &got, nullptr);
    int32 last = 0;
    // If room remains, the final partial frame is flushed into the next free row and last says how
    // many rows that added. The rows are then trimmed to the filled count.
    if (static_cast<std::size_t>(got) < room) fe_end_utt(fe, rows_[static_cast<std::size_t>(got)], &last);
    rows_.resize(static_cast<std::size_t>(got + last));
    fe_free(fe);
  }
  bool empty() const { return rows_.empty(); }

  // The decoder's best path over these features with its current search.
  Hypothesis decode(ps_decoder_t *decoder) {
    if (ps_start_utt(decoder) < 0) throw std::runtime_error("the speech recogniser could not start");
    // TRUE marks the features as the whole utterance, so the decoder handles the clip in one
    // batch.
    ps_process_cep(decoder, rows_.data(), static_cast<int>(rows_.size()), FALSE, TRUE);
    ps_end_utt(decoder);
    Hypothesis out;
    const char *hyp = ps_get_hyp(decoder, &out.score);
    // A null hypothesis leaves the words empty and the score at 0.
    if (hyp) out.words = hyp;
    return out;
  }

 private:
  // The features are stored contiguously in data_, and rows_ points into it. data_ is never
  // resized after the pointers are set, so they stay valid.
  std::vector<mfcc_t> data_;
  std::vector<mfcc_t *> rows_;
};

}  // namespace

std::string Recogniser::recognise(std::span<const std::int16_t> samples, const SessionLanguage *session) {
  return decode(samples, session).words;
}

Hypothesis Recogniser::decode(std::span<const std::int16_t> samples, const SessionLanguage *session) {
  // Under a tenth of a second there is nothing to hear, and the decoder complains about empty input.
  if (samples.size() < 1600) return {};
  // The search is chosen before noise reduction, and session words join the decoder before the
  // clip is heard.
  if (!general_only_) use_search_for(session);
  std::vector<std::int16_t> cleaned;
  if (reduce_noise_) {
    // cleaned owns the denoised samples, and the span is pointed at it for the rest of the call.
    cleaned = reduce_noise(samples, denoise_);
    samples = cleaned;
  }
  Features features(decoder_, samples);
  if (features.empty()) return {};
  Hypothesis heard = features.decode(decoder_);
  if (general_only_) return heard;
  heard.interview_fit = interview_fit(heard.words);
  // An empty hearing is never heard again. With fit -4.2 against the default -3.5, the general
  // hearing is returned instead; it keeps the first hearing's fit and is marked by_general_model.
  if (!heard.words.empty() && heard.interview_fit < general_below_fit_) {
    // The samples are cleaned already where they needed it: the second hearing takes them as they are.
    if (!general_model_) general_model_ = std::make_unique<Recogniser>(GeneralModelOnly{}, model_dir_, false);
    Hypothesis general = general_model_->decode(samples);
    general.interview_fit = heard.interview_fit;
    general.by_general_model = true;
    return general;
  }
  return heard;
}

// Words are split on whitespace. No words, or no models as in a general-only recogniser, gives 0.
double Recogniser::interview_fit(const std::string &words) const {
  std::vector<std::string> said;
  std::istringstream in(words);
  for (std::string w; in >> w;) said.push_back(w);
  if (said.empty() || !interview_ || !general_) return 0;
  logmath_t *lmath = ps_get_logmath(decoder_);
  double sum = 0;
  // Each word with up to two words before it (the models are trigrams), from the sentence start.
  std::vector<const char *> context = {"<s>"};
  for (const auto &w : said) context.push_back(w.c_str());
  for (std::size_t i = 1; i < context.size(); ++i) {
    std::vector<const char *> gram;  // the word, then its history nearest first
    for (std::size_t k = i + 1; k-- > 0 && gram.size() < 3;) gram.push_back(context[k]);
    const int n = static_cast<int>(gram.size());
    // A word one model lacks has a probability of (nearly) zero there: a capped ratio keeps one such
    // word from outweighing the rest of the sentence.
    double ratio = logmath_log_to_ln(lmath, ngram_prob(interview_, gram.data(), n)) -
                   logmath_log_to_ln(lmath, ngram_prob(general_, gram.data(), n));
    sum += std::clamp(ratio, -kFitCap, kFitCap);
  }
  // The mean is taken per word heard; the <s> entry only serves as history.
  return sum / static_cast<double>(said.size());
}

namespace {
std::unique_ptr<Recogniser> &this_threads_recogniser() {
  // Each thread has its own slot, so decoders are never shared across threads.
  thread_local std::unique_ptr<Recogniser> mine;
  return mine;
}
}  // namespace

Recogniser &Recogniser::for_this_thread() {
  auto &mine = this_threads_recogniser();
  // Built with the default model and data directories, weights and settings.
  if (!mine) mine = std::make_unique<Recogniser>();
  return *mine;
}

// The next for_this_thread() call rebuilds the recogniser, including its session searches.
void Recogniser::release_for_this_thread() { this_threads_recogniser().reset(); }

}  // namespace tv::hearing
