#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config.h"
#include "doc_text.h"
#include "hearing/heavy_queue.h"
#include "hearing/language_model.h"

namespace tv {

struct HeardSegment {
  std::string speaker;  // "user" or "interviewer"
  std::string text;
};

struct Heard {
  std::string text;                                  // everything heard, in order
  std::optional<std::vector<HeardSegment>> segments;  // present when a voice sample split the clip
};

// What a session gives the recogniser to expect: the texts of its job description, CV and the user's
// documents, under the session's id.
struct SessionWords {
  std::string session_id;
  std::vector<std::string> texts;
};

struct SenseFailure {
  int status;
  std::string detail;  // shown to the user
};

// The service's hearing and seeing: speech to text (PocketSphinx, or the configured transcription
// endpoint), the speaker split by the user's voice sample, and OCR. The CPU-bound engines run on a
// small bounded queue of their own so they cannot starve the HTTP pool.
class Senses {
 public:
  // `workers` defaults to the number of cores (at most 4); `max_waiting` jobs may wait beyond them.
  explicit Senses(SpeechEndpointConfig speech, std::size_t workers = 0, std::size_t max_waiting = 8);

  // What is said in an uploaded recording, spoken in `language` (ISO 639-1). With `voice` (the user's
  // voice sample as a recording) the clip is split into the user's and the interviewer's segments.
  // With `session`, the built-in recogniser listens with that session's own language model too.
  std::variant<Heard, SenseFailure> hear(std::string_view audio, const std::string &language,
                                         std::optional<std::string_view> voice = std::nullopt,
                                         const SessionWords *session = nullptr);

  // The text of a picture (a screenshot): OCR on the queue.
  std::variant<std::string, SenseFailure> read_picture(std::string_view image);

  bool endpoint_configured() const { return speech_.configured(); }

 private:
  std::variant<std::string, SenseFailure> recognise(std::span<const std::int16_t> samples, const std::string &language,
                                                    const SessionWords *session);
  // The session's language model inputs, made on first use and again when its texts change.
  std::shared_ptr<const hearing::SessionLanguage> session_language(const SessionWords &session);

  SpeechEndpointConfig speech_;
  HeavyQueue queue_;
  struct CachedLanguage {
    std::uint64_t texts_digest = 0;
    std::shared_ptr<const hearing::SessionLanguage> language;
  };
  std::mutex languages_lock_;
  std::map<std::string, CachedLanguage> languages_;  // by session id
};

// The English name of an interview language code ("de" → "German"); the code in capitals when unknown.
std::string language_name(std::string_view code);

}  // namespace tv
