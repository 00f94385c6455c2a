/*
 * Sends 16 kHz samples to an OpenAI-compatible transcription endpoint as a multipart form and
 * returns the text it heard, or a SpeechFailure with a reason. The address is split by
 * endpoint_target into an origin for the client and a path ending in /audio/transcriptions. The
 * answer must be a 2xx JSON object with a string "text" field. Each failure names only the origin,
 * the transport error or the status.
 */
#include "hearing/speech_endpoint.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "hearing/audio.h"
#include "endpoint_url.h"
#include "text_util.h"

namespace tv {

std::variant<std::string, SpeechFailure> transcribe_with_endpoint(const SpeechEndpointConfig &endpoint,
                                                                  std::span<const std::int16_t> samples,
                                                                  const std::string &language) {
  auto target = endpoint_target(endpoint.url, "/audio/transcriptions");
  if (!target) return SpeechFailure{"the transcription endpoint address is not an http or https URL"};
  httplib::Client client(target->origin);
  // Connecting and uploading have fixed limits of 10 s and 30 s; only the wait for the answer
  // comes from the configuration.
  client.set_connection_timeout(10, 0);
  client.set_read_timeout(endpoint.timeout_seconds, 0);
  client.set_write_timeout(30, 0);
  httplib::Headers headers;
  // Without a key, no Authorization header is sent at all.
  if (!endpoint.key.empty()) headers.emplace("Authorization", "Bearer " + endpoint.key);
  httplib::MultipartFormDataItems form = {
      {"file", hearing::encode_wav(samples), "speech.wav", "audio/wav"},
      {"model", endpoint.model, "", ""},
      {"language", language, "", ""},
      {"response_format", "json", "", ""},
  };
  auto res = client.Post(target->path, headers, form);
  // An empty result means no HTTP answer came at all, for example a refused connection or a
  // timeout; its error names the cause.
  if (!res)
    return SpeechFailure{"no answer from " + target->origin + " (" + httplib::to_string(res.error()) + ")"};
  if (res->status < 200 || res->status >= 300)
    return SpeechFailure{target->origin + " answered status " + std::to_string(res->status)};
  // Parsing without exceptions: a body that is not JSON gives a discarded value instead of
  // throwing.
  auto parsed = nlohmann::json::parse(res->body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return SpeechFailure{"the endpoint's answer is not a JSON object"};
  auto text = parsed.find("text");
  if (text == parsed.end() || !text->is_string()) return SpeechFailure{"the endpoint's answer has no text"};
  // The transcript is forced to valid UTF-8 and trimmed before it is returned.
  return trim(valid_utf8(text->get<std::string>()));
}

}  // namespace tv
