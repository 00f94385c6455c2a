/*
 * Answers hearing and reading requests. Speech goes to an external transcription endpoint when one
 * is configured; otherwise each worker's own recogniser handles it on a bounded queue, and
 * pictures always go to the queue's reader. Audio is decoded to PCM first. With a usable voice
 * sample, the clip is split into user and interviewer runs, each recognised alone and adjacent
 * runs of one speaker joined. A session's texts become a SessionLanguage, cached by session id and
 * checked against a digest of the texts. The queue is given a hook that frees a worker's engines
 * and returns memory when it has nothing to do.
 */
#include "hearing/senses.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <thread>
#include <utility>

#include "hearing/audio.h"
#include "hearing/recogniser.h"
#include "hearing/speaker.h"
#include "hearing/speech_endpoint.h"
#include "log.h"
#include "seeing/ocr.h"
#include "seeing/pictures.h"

namespace tv {

namespace {
// Returned when the queue turns work away.
const SenseFailure kBusy{503, "The service is busy. Try again in a moment."};

// hardware_concurrency may report 0, which counts as one core. The result is kept to 1–4, so 16
// cores give 4 workers.
std::size_t default_workers() {
  unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores ? cores : 1, 1, 4);
}

SenseFailure from(const hearing::AudioFailure &f) { return SenseFailure{f.status, f.detail}; }

// Work on the queue: its result, busy when the queue is full, or the engine's failure (a missing model).
template <class F>
auto on_queue(HeavyQueue &queue, F &&work, const char *what)
    -> std::variant<std::invoke_result_t<F>, SenseFailure> {
  // An empty result from run means the work was turned away.
  try {
    auto done = queue.run(std::forward<F>(work));
    if (!done) return kBusy;
    return std::move(*done);
  } catch (const std::exception &e) {
    log::warn(std::string(what) + " failed: " + e.what());
    return SenseFailure{503, std::string("The service cannot ") + what + " right now."};
  }
}
}  // namespace

std::string language_name(std::string_view code) {
  static const std::array<std::pair<std::string_view, std::string_view>, 44> names{{
      {"en", "English"},   {"de", "German"},     {"fr", "French"},     {"es", "Spanish"},   {"it", "Italian"},
      {"pt", "Portuguese"}, {"nl", "Dutch"},      {"pl", "Polish"},     {"sv", "Swedish"},   {"da", "Danish"},
      {"no", "Norwegian"}, {"fi", "Finnish"},    {"cs", "Czech"},      {"sk", "Slovak"},    {"hu", "Hungarian"},
      {"ro", "Romanian"},  {"bg", "Bulgarian"},  {"el", "Greek"},      {"hr", "Croatian"},  {"sl", "Slovenian"},
      {"lt", "Lithuanian"}, {"lv", "Latvian"},   {"et", "Estonian"},   {"uk", "Ukrainian"}, {"ru", "Russian"},
      {"tr", "Turkish"},   {"ar", "Arabic"},     {"he", "Hebrew"},     {"hi", "Hindi"},     {"ur", "Urdu"},
      {"bn", "Bengali"},   {"ta", "Tamil"},      {"te", "Telugu"},     {"mr", "Marathi"},   {"zh", "Chinese"},
      {"ja", "Japanese"},  {"ko", "Korean"},     {"id", "Indonesian"}, {"ms", "Malay"},     {"th", "Thai"},
      {"vi", "Vietnamese"}, {"tl", "Filipino"},  {"fa", "Persian"},    {"sw", "Swahili"},
  }};
  // A linear scan of the 44 pairs. The match is exact and case-sensitive, so "EN" does not match
  // "en".
  for (auto [c, name] : names)
    if (c == code) return std::string(name);
  // Unknown codes come back upper-cased: "xx" gives "XX".
  std::string upper(code);
  for (auto &ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return upper;
}

// A worker count of 0 means the default from default_workers().
Senses::Senses(SpeechEndpointConfig speech, std::size_t workers, std::size_t max_waiting)
    : speech_(std::move(speech)),
      queue_(workers ? workers : default_workers(), max_waiting, [] {
        // A worker with nothing to do lets go of its engines and the allocator gives the pages back.
        hearing::Recogniser::release_for_this_thread();
        seeing::Reader::release_for_this_thread();
        malloc_trim(0);
      }) {}

// Hashing happens outside the lock. The zero byte after each text makes ["ab","c"] and ["a","bc"]
// hash differently.
std::shared_ptr<const hearing::SessionLanguage> Senses::session_language(const SessionWords &session) {
  std::uint64_t digest = 1469598103934665603ull;  // FNV-1a over the texts, each ended by a zero byte
  for (const auto &text : session.texts) {
    for (unsigned char c : text) digest = (digest ^ c) * 1099511628211ull;
    digest = (digest ^ 0u) * 1099511628211ull;
  }
  {
    std::lock_guard<std::mutex> hold(languages_lock_);
    auto it = languages_.find(session.session_id);
    // A hit needs both the same session id and the same digest; changed texts under the same id
    // are built again.
    if (it != languages_.end() && it->second.texts_digest == digest) return it->second.language;
  }
  // Words are kept only when the recogniser can say them: this runs on a worker, beside its decoder.
  auto &recogniser = hearing::Recogniser::for_this_thread();
  std::vector<std::string_view> texts(session.texts.begin(), session.texts.end());
  auto made = std::make_shared<const hearing::SessionLanguage>(
      hearing::session_language(texts, [&](const std::string &w) { return recogniser.knows(w); }));
  std::lock_guard<std::mutex> hold(languages_lock_);
  // Few sessions are open at once: forgetting all of them now and then keeps the cache small.
  if (languages_.size() >= 64) languages_.clear();
  languages_[session.session_id] = CachedLanguage{digest, made};
  return made;
}

std::variant<std::string, SenseFailure> Senses::recognise(std::span<const std::int16_t> samples,
                                                          const std::string &language, const SessionWords *session) {
  // Silence is not sent anywhere: the recogniser would only guess words into it.
  if (hearing::split_at_pauses(samples).empty()) return std::string();
  if (speech_.configured()) {
    auto heard = transcribe_with_endpoint(speech_, samples, language);
    if (auto *failure = std::get_if<SpeechFailure>(&heard)) {
      log::warn("transcription endpoint: " + failure->reason);
      // Any endpoint failure becomes a 502; the reason only goes to the log.
      return SenseFailure{502, "The transcription service did not answer. Try again."};
    }
    return std::get<std::string>(std::move(heard));
  }
  return on_queue(
      queue_,
      [this, samples, session] {
        std::shared_ptr<const hearing::SessionLanguage> own;
        if (session) own = session_language(*session);
        return hearing::Recogniser::for_this_thread().recognise(samples, own.get());
      },
      "recognise speech");
}

std::variant<Heard, SenseFailure> Senses::hear(std::string_view audio, const std::string &language,
                                               std::optional<std::string_view> voice, const SessionWords *session) {
  // Without an endpoint only English is accepted: "de" gives "Speech in German cannot be
  // recognised…" with 422.
  if (!speech_.configured() && language != "en")
    return SenseFailure{422, "Speech in " + language_name(language) +
                                 " cannot be recognised: this service hears only English unless a transcription "
                                 "endpoint is set up."};
  auto decoded = hearing::decode_audio(audio);
  if (auto *failure = std::get_if<hearing::AudioFailure>(&decoded)) return from(*failure);
  const auto &clip = std::get<hearing::Pcm16k>(decoded).samples;

  std::optional<hearing::VoiceStats> sample;
  if (voice) {
    auto decoded_voice = hearing::decode_audio(*voice);
    if (auto *failure = std::get_if<hearing::AudioFailure>(&decoded_voice))
      return SenseFailure{failure->status, "The voice sample could not be read: " + failure->detail};
    sample = hearing::voice_stats(std::get<hearing::Pcm16k>(decoded_voice).samples);
    // A sample without enough speech cannot tell voices apart: the clip is then heard whole, and the
    // caller gives it its default speaker.
    if (!sample) log::info("the voice sample holds too little speech to tell speakers apart");
  }

  Heard heard;
  // Without a usable sample, only text is set and segments stays empty.
  if (!sample) {
    auto text = recognise(clip, language, session);
    if (auto *failure = std::get_if<SenseFailure>(&text)) return *failure;
    heard.text = std::get<std::string>(std::move(text));
    return heard;
  }
  // Segments are set even if every run turns out to be empty.
  heard.segments.emplace();
  for (const auto &run : hearing::speaker_runs(clip, *sample)) {
    // Each run is recognised separately, and the first failure abandons the whole request.
    auto text = recognise(std::span(clip).subspan(run.span.begin, run.span.size()), language, session);
    if (auto *failure = std::get_if<SenseFailure>(&text)) return *failure;
    auto &words = std::get<std::string>(text);
    if (words.empty()) continue;
    // Two runs of one speaker meet when the run between them was heard as nothing.
    if (!heard.segments->empty() && heard.segments->back().speaker == (run.user ? "user" : "interviewer")) {
      heard.segments->back().text += " " + words;
    } else {
      heard.segments->push_back(HeardSegment{run.user ? "user" : "interviewer", words});
    }
    // The full text joins every non-empty run in order, whoever spoke it.
    heard.text += (heard.text.empty() ? "" : " ") + words;
  }
  return heard;
}

// Failures come from two layers: the queue (busy or an engine error) and the reader's own
// OcrFailure.
std::variant<std::string, SenseFailure> Senses::read_picture(std::string_view image) {
  auto read = on_queue(
      queue_, [image] { return seeing::Reader::for_this_thread().read_picture(image); }, "read pictures");
  if (auto *failure = std::get_if<SenseFailure>(&read)) return *failure;
  auto &result = std::get<0>(read);
  if (auto *failure = std::get_if<seeing::OcrFailure>(&result)) return SenseFailure{failure->status, failure->detail};
  return std::get<std::string>(std::move(result));
}

}  // namespace tv
