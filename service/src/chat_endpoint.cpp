#include "chat_endpoint.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "endpoint_url.h"
#include "text_util.h"

namespace tv {

std::variant<std::string, ChatFailure> chat_complete(const ChatEndpointConfig &endpoint, const std::string &system,
                                                     const std::string &user) {
  auto target = endpoint_target(endpoint.url, "/chat/completions");
  if (!target) return ChatFailure{"the endpoint address is not an http or https URL"};
  httplib::Client client(target->origin);
  client.set_connection_timeout(10, 0);
  client.set_read_timeout(endpoint.timeout_seconds, 0);
  client.set_write_timeout(30, 0);
  httplib::Headers headers;
  if (!endpoint.key.empty()) headers.emplace("Authorization", "Bearer " + endpoint.key);
  nlohmann::json body = {{"model", endpoint.model},
                         {"temperature", 0.4},
                         {"messages",
                          nlohmann::json::array({{{"role", "system"}, {"content", system}},
                                                 {{"role", "user"}, {"content", user}}})}};
  auto res = client.Post(target->path, headers, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         "application/json");
  if (!res) return ChatFailure{"no answer from " + target->origin + " (" + httplib::to_string(res.error()) + ")"};
  if (res->status < 200 || res->status >= 300)
    return ChatFailure{target->origin + " answered status " + std::to_string(res->status)};
  auto parsed = nlohmann::json::parse(res->body, nullptr, false);
  if (parsed.is_discarded()) return ChatFailure{"the endpoint's answer is not JSON"};
  try {
    const auto &content = parsed.at("choices").at(0).at("message").at("content");
    if (!content.is_string()) return ChatFailure{"the endpoint's message has no text"};
    std::string text = trim(content.get<std::string>());
    if (text.empty()) return ChatFailure{"the endpoint's message is empty"};
    return text;
  } catch (const nlohmann::json::exception &) {
    return ChatFailure{"the endpoint's answer has no choices[0].message.content"};
  }
}

}  // namespace tv
