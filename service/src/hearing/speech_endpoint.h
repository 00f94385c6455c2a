#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "config.h"

namespace tv {

struct SpeechFailure {
  std::string reason;  // safe to log: never holds the key
};

// The text the endpoint hears in 16 kHz mono samples spoken in `language` (ISO 639-1).
std::variant<std::string, SpeechFailure> transcribe_with_endpoint(const SpeechEndpointConfig &endpoint,
                                                                  std::span<const std::int16_t> samples,
                                                                  const std::string &language);

}  // namespace tv
