#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config.h"
#include "doc_text.h"
#include "hearing/heavy_queue.h"

namespace tv {

struct HeardSegment {
  std::string speaker;  // "user" or "interviewer"
  std::string text;
};

struct Heard {
  std::string text;                                  // everything heard, in order
  std::optional<std::vector<HeardSegment>> segments;  // present when a voice sample split the clip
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
  std::variant<Heard, SenseFailure> hear(std::string_view audio, const std::string &language,
                                         std::optional<std::string_view> voice = std::nullopt);

  // The text of a picture (a screenshot): OCR on the queue.
  std::variant<std::string, SenseFailure> read_picture(std::string_view image);

  // For document text extraction: pictures and scanned PDF pages read on the queue.
  const PictureReader &picture_reader() const { return reader_; }

  bool endpoint_configured() const { return speech_.configured(); }

 private:
  std::variant<std::string, SenseFailure> recognise(std::span<const std::int16_t> samples, const std::string &language);

  SpeechEndpointConfig speech_;
  HeavyQueue queue_;
  PictureReader reader_;
};

// The English name of an interview language code ("de" → "German"); the code in capitals when unknown.
std::string language_name(std::string_view code);

}  // namespace tv
