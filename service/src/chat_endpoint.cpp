#include "chat_endpoint.h"

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "endpoint_url.h"
#include "text_util.h"

namespace tv {

namespace {
nlohmann::json chat_body(const ChatEndpointConfig &endpoint, const std::string &system, const std::string &user) {
  return {{"model", endpoint.model},
          {"temperature", 0.4},
          {"messages",
           nlohmann::json::array({{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}})}};
}

std::string dump(const nlohmann::json &body) {
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The text of a whole (not streamed) completion.
std::variant<std::string, ChatFailure> completion_text(const std::string &body) {
  auto parsed = nlohmann::json::parse(body, nullptr, false);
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

// A line of an event stream longer than this is not a chat chunk.
constexpr std::size_t kMaxLine = 1 << 20;
// A whole completion read instead of a stream is at most this long.
constexpr std::size_t kMaxBody = 4 << 20;
}  // namespace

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
  auto res = client.Post(target->path, headers, dump(chat_body(endpoint, system, user)), "application/json");
  if (!res) return ChatFailure{"no answer from " + target->origin + " (" + httplib::to_string(res.error()) + ")"};
  if (res->status < 200 || res->status >= 300)
    return ChatFailure{target->origin + " answered status " + std::to_string(res->status)};
  return completion_text(res->body);
}

std::string ChatStreamReader::feed(std::string_view bytes) {
  std::string words;
  while (!bytes.empty() && !done_ && failure_.empty()) {
    auto end = bytes.find('\n');
    if (end == std::string_view::npos) {
      pending_.append(bytes);
      if (pending_.size() > kMaxLine) failure_ = "a line of the endpoint's stream is too long";
      break;
    }
    pending_.append(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
    std::string text = std::move(pending_);
    pending_.clear();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    line(text, words);
  }
  return words;
}

std::string ChatStreamReader::finish() {
  std::string words;
  if (!pending_.empty() && !done_ && failure_.empty()) {
    std::string text = std::move(pending_);
    pending_.clear();
    line(text, words);
  }
  if (has_data_ && !done_ && failure_.empty()) dispatch(words);
  return words;
}

void ChatStreamReader::line(std::string_view text, std::string &words) {
  if (text.empty()) {
    if (has_data_) dispatch(words);
    return;
  }
  if (text.front() == ':') return;  // a comment: servers send them to keep the connection open
  auto colon = text.find(':');
  std::string_view field = text.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (field != "data") return;  // event, id and retry say nothing about the words
  if (has_data_) data_ += '\n';
  data_.append(value);
  has_data_ = true;
  if (data_.size() > kMaxLine) failure_ = "an event of the endpoint's stream is too long";
}

void ChatStreamReader::dispatch(std::string &words) {
  std::string data = std::move(data_);
  data_.clear();
  has_data_ = false;
  if (trim(data) == "[DONE]") {
    done_ = true;
    return;
  }
  auto chunk = nlohmann::json::parse(data, nullptr, false);
  if (chunk.is_discarded() || !chunk.is_object()) {
    failure_ = "the endpoint's stream carries a chunk that is not JSON";
    return;
  }
  if (auto error = chunk.find("error"); error != chunk.end() && !error->is_null()) {
    std::string message = error->is_object() && error->contains("message") && (*error)["message"].is_string()
                              ? (*error)["message"].get<std::string>()
                              : std::string("no message");
    failure_ = "the endpoint reported an error in its stream: " + message.substr(0, 200);
    return;
  }
  auto choices = chunk.find("choices");
  if (choices == chunk.end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object()) return;
  const auto &choice = (*choices)[0];
  if (auto delta = choice.find("delta"); delta != choice.end() && delta->is_object()) {
    if (auto content = delta->find("content"); content != delta->end() && content->is_string())
      words += content->get<std::string>();
  }
  // Some servers end with a finish reason and close without [DONE].
  if (auto reason = choice.find("finish_reason"); reason != choice.end() && reason->is_string()) done_ = true;
}

std::variant<std::string, ChatFailure> chat_stream(const ChatEndpointConfig &endpoint, const std::string &system,
                                                   const std::string &user,
                                                   const std::function<void(const std::string &)> &on_text,
                                                   StopSignal &stop) {
  auto target = endpoint_target(endpoint.url, "/chat/completions");
  if (!target) return ChatFailure{"the endpoint address is not an http or https URL"};
  httplib::Client client(target->origin);
  client.set_connection_timeout(10, 0);
  // The watchdog below ends the wait at the deadline; the read timeout only backs it up.
  client.set_read_timeout(endpoint.timeout_seconds + 5, 0);
  client.set_write_timeout(30, 0);

  auto body = chat_body(endpoint, system, user);
  body["stream"] = true;
  httplib::Request req;
  req.method = "POST";
  req.path = target->path;
  if (!endpoint.key.empty()) req.set_header("Authorization", "Bearer " + endpoint.key);
  req.set_header("Accept", "text/event-stream");
  req.set_header("Content-Type", "application/json");
  req.body = dump(body);

  int status = 0;
  bool streamed = false;
  std::string whole;  // a body that is not a stream: a plain completion, or an error
  bool whole_too_large = false;
  ChatStreamReader reader;
  std::string text;
  req.response_handler = [&](const httplib::Response &r) {
    status = r.status;
    streamed = r.get_header_value("Content-Type").find("text/event-stream") != std::string::npos;
    return true;
  };
  req.content_receiver = [&](const char *data, size_t size, uint64_t, uint64_t) {
    if (stop.stopped()) return false;
    if (status < 200 || status >= 300 || !streamed) {
      if (whole.size() + size > kMaxBody) {
        whole_too_large = true;
        return false;
      }
      whole.append(data, size);
      return true;
    }
    std::string words = reader.feed(std::string_view(data, size));
    if (!words.empty()) {
      text += words;
      on_text(text);
    }
    // Once [DONE] is read the answer is whole: no need to wait for the server to close.
    return !reader.done() && reader.failure().empty();
  };

  // The configured wait bounds the whole answer, also while no byte arrives: a watchdog cuts the
  // connection at the deadline, or at once when asked to stop.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(endpoint.timeout_seconds);
  std::mutex mutex;
  std::condition_variable finished_cv;
  bool finished = false, timed_out = false, stopped = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    while (!finished) {
      if (stop.stopped()) {
        stopped = true;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        timed_out = true;
        break;
      }
      finished_cv.wait_for(lock, std::chrono::milliseconds(25));
    }
    if (!finished) client.stop();
  });
  httplib::Response res;
  httplib::Error error = httplib::Error::Success;
  bool ok = client.send(req, res, error);
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  finished_cv.notify_all();
  watchdog.join();

  if (streamed && !reader.done() && reader.failure().empty()) {
    std::string words = reader.finish();
    if (!words.empty()) {
      text += words;
      on_text(text);
    }
  }
  if (reader.done()) {
    std::string answer = trim(text);
    if (answer.empty()) return ChatFailure{"the endpoint's streamed message is empty"};
    return answer;
  }
  if (stopped || stop.stopped()) return ChatFailure{"stopped", false, true};
  if (timed_out)
    return ChatFailure{"no whole answer from " + target->origin + " within " + std::to_string(endpoint.timeout_seconds) +
                           " s",
                       true};
  if (!reader.failure().empty()) return ChatFailure{reader.failure()};
  if (status == 0) return ChatFailure{"no answer from " + target->origin + " (" + httplib::to_string(error) + ")"};
  if (status < 200 || status >= 300) return ChatFailure{target->origin + " answered status " + std::to_string(status)};
  if (!streamed) {
    if (whole_too_large) return ChatFailure{"the endpoint's answer is too large"};
    if (!ok) return ChatFailure{"the answer from " + target->origin + " broke off (" + httplib::to_string(error) + ")"};
    auto complete = completion_text(whole);
    if (auto *t = std::get_if<std::string>(&complete)) on_text(*t);
    return complete;
  }
  return ChatFailure{"the stream from " + target->origin + " ended before the answer was finished" +
                     (ok ? std::string() : " (" + httplib::to_string(error) + ")")};
}

}  // namespace tv
