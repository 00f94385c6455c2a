/*
 * Turns a page's JSON message into one command run and exactly one reply envelope, and keeps each
 * window's event subscriptions. receive answers listen, unlisten, version and open_url itself and
 * hands other names to dispatch_command; listen fills the subscriptions that document_changed and
 * window_closed clear and that emit reads on the main loop. The web_message helpers frame calls,
 * replies and events for web views that pair them by id.
 */
#include "page_messages.h"

#include <utility>

#include "shell_permissions.h"

namespace torvel {

namespace {

std::string to_json_text(const Json& value) {
  // No indentation, and text that is not valid UTF-8 is replaced rather than thrown on.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string reply_envelope(const CommandResult& result) {
  return to_json_text(result.ok ? Json{{"ok", result.value}} : Json{{"err", result.error}});
}

bool shows_document_of(std::string_view uri, std::string_view origin) {
  // The character after the origin must be '/', so the bare origin, or an origin followed by more
  // host text, is no document.
  return uri.size() > origin.size() && uri.substr(0, origin.size()) == origin && uri[origin.size()] == '/';
}

std::optional<std::string_view> document_path(std::string_view uri, std::string_view origin) {
  if (!shows_document_of(uri, origin)) return std::nullopt;
  return uri.substr(origin.size());
}

std::optional<std::uint64_t> web_message_call_id(std::string_view message_json) {
  const Json message = Json::parse(message_json, nullptr, false);
  // A negative, fractional or string id, or text that is not JSON, gives none.
  if (!message.is_object() || !message.contains("id") || !message["id"].is_number_unsigned()) return std::nullopt;
  return message["id"].get<std::uint64_t>();
}

std::string web_message_reply(std::uint64_t call_id, const std::string& envelope) {
  // The envelope is JSON already: written in as it is, not parsed again.
  return "{\"reply\":" + std::to_string(call_id) + ",\"answer\":" + envelope + "}";
}

std::string web_message_event(const std::string& event, const std::string& payload_json) {
  return "{\"event\":" + to_json_text(event) + ",\"payload\":" + payload_json + "}";
}

PageMessages::PageMessages(const CommandTable& commands, TaskRunner& runner, std::string own_origin,
                           std::string version, Platform platform)
    : commands_(commands),
      runner_(runner),
      own_origin_(std::move(own_origin)),
      version_(std::move(version)),
      platform_(std::move(platform)) {}

void PageMessages::receive(const std::string& label, std::string_view page_uri, std::string_view message_json,
                           Reply reply) {
  // Captures reply by reference, so it serves only answers given before receive returns.
  auto answer = [&reply](const CommandResult& result) { reply(reply_envelope(result)); };

  Json message = Json::parse(message_json, nullptr, false);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    answer(CommandResult::failure("The command call is malformed."));
    return;
  }
  const std::string name = message["cmd"].get<std::string>();
  // Missing args become an empty object; given args pass on as they are, whatever their JSON type.
  Json args = message.contains("args") ? std::move(message["args"]) : Json::object();

  // Pages of other origins (the service's website in the main window) reach no command at all.
  const bool own_origin = shows_document_of(page_uri, own_origin_);
  // A shell command name never reaches the command table, whatever the page's origin.
  if (is_shell_command(name) || !own_origin) {
    if (!shell_command_allowed(name, label, own_origin)) {
      answer(CommandResult::failure(not_allowed_by_acl_text(name)));
      return;
    }
    answer(run_shell_command(label, name, args));
    return;
  }

  // The responder copies the two platform functions and reply, not this object, as a worker may
  // answer after receive has returned.
  CommandCall call{name, std::move(args), CallContext{label}};
  // The answer may come from a worker: it goes back to the main loop, where the shell may touch its views.
  dispatch_command(commands_, runner_, std::move(call),
                   [on_main = platform_.on_main_thread, post = platform_.post_to_main, reply](CommandResult result) {
                     // Main-thread commands are answered inside dispatch_command and reply at
                     // once; a worker's result is turned into text on the worker and posted.
                     if (on_main()) {
                       reply(reply_envelope(result));
                     } else {
                       post([reply, envelope = reply_envelope(result)] { reply(envelope); });
                     }
                   });
}

CommandResult PageMessages::run_shell_command(const std::string& label, const std::string& name, const Json& args) {
  if (name == "plugin:app|version") return CommandResult::success(version_);
  const bool object = args.is_object();
  if (name == "plugin:event|listen") {
    if (!object || !args.contains("event") || !args["event"].is_string()) {
      return CommandResult::failure(missing_key_text(name, "event"));
    }
    // One counter serves all windows, starting at 1; ids are not reused within a run.
    const std::uint64_t id = next_event_id_++;
    subscriptions_[label][id] = args["event"].get<std::string>();
    return CommandResult::success(id);
  }
  if (name == "plugin:event|unlisten") {
    if (!object || !args.contains("eventId") || !args["eventId"].is_number_unsigned()) {
      return CommandResult::failure(missing_key_text(name, "eventId"));
    }
    auto window = subscriptions_.find(label);
    // An unknown id, or a window with no subscriptions, still gets success.
    if (window != subscriptions_.end()) window->second.erase(args["eventId"].get<std::uint64_t>());
    return CommandResult::success();
  }
  if (name == "plugin:opener|open_url") {
    if (!object || !args.contains("url") || !args["url"].is_string()) {
      return CommandResult::failure(missing_key_text(name, "url"));
    }
    const std::string url = args["url"].get<std::string>();
    // The scope is checked before the platform is asked to open anything; the refusal names the
    // address.
    if (!opener_scope_allows(url)) return CommandResult::failure("Not allowed to open url " + url);
    if (auto error = platform_.open_externally(url)) return CommandResult::failure(*error);
    return CommandResult::success();
  }
  return CommandResult::failure(command_not_found_text(name));
}

// A page that listens again after this gets fresh ids.
void PageMessages::document_changed(const std::string& label) { subscriptions_.erase(label); }

void PageMessages::window_closed(const std::string& label) { subscriptions_.erase(label); }

void PageMessages::emit(std::string_view event, const nlohmann::json& payload) {
  std::string name(event);
  std::string payload_json;
  try {
    payload_json = to_json_text(payload);
  } catch (...) {
    return;  // an event that cannot be written is dropped, like any other failure to send
  }
  // The payload becomes text on the calling thread; the subscriber lookup waits for the main loop,
  // where receive changes subscriptions_.
  platform_.post_to_main([this, name = std::move(name), payload_json = std::move(payload_json)] {
    for (const auto& label : subscribers(name)) platform_.deliver_event(label, name, payload_json);
  });
}

std::vector<std::string> PageMessages::subscribers(std::string_view event) const {
  std::vector<std::string> labels;
  for (const auto& [label, subscriptions] : subscriptions_) {
    for (const auto& [id, subscribed] : subscriptions) {
      // One match is enough, so a window with two subscriptions to the same event still gets it
      // once per emit.
      if (subscribed == event) {
        labels.push_back(label);
        break;
      }
    }
  }
  return labels;
}

}  // namespace torvel
