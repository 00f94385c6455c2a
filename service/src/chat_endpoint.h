#pragma once
#include <string>
#include <variant>

#include "config.h"

namespace tv {

struct ChatFailure {
  std::string reason;  // safe to log: never holds the key
};

// One chat completion from an OpenAI-compatible endpoint: the assistant message's text, or a failure.
std::variant<std::string, ChatFailure> chat_complete(const ChatEndpointConfig &endpoint, const std::string &system,
                                                     const std::string &user);

}  // namespace tv
