#pragma once
// The native end of the command bridge, the same for every shell: what a page's message asks for, who
// may ask it, the answer's envelope, and which windows' pages hear an event. The shell owns the web views
// and only carries text: messages in from a page, answers and events out to it.
//
// Main thread, except `emit`, which any thread may call.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_table.h"
#include "dispatch.h"
#include "host_interfaces.h"

namespace torvel {

// The answer to one bridge call as the page's bridge reads it: {"ok": value} or {"err": text}. JSON keeps
// an error text whole (NUL characters included) where a web view's own error message would cut it;
// text that is not UTF-8 is replaced, never refused.
std::string reply_envelope(const CommandResult& result);

// Whether a page at `uri` is a document of `origin` ("torvel://localhost"): the origin followed by a
// path, never a host that merely begins the same way.
bool shows_document_of(std::string_view uri, std::string_view origin);
// The request path of a document of `origin` ("/panel/3f2a-77?x"), none for any other address.
std::optional<std::string_view> document_path(std::string_view uri, std::string_view origin);

// The messages of web views that carry one message at a time each way (WebView2): a call comes with an
// id, {"id": 7, "cmd": ..., "args": ...}; its answer goes back as {"reply": 7, "answer": envelope}, and
// an event as {"event": name, "payload": value}.
std::optional<std::uint64_t> web_message_call_id(std::string_view message_json);
std::string web_message_reply(std::uint64_t call_id, const std::string& envelope);
std::string web_message_event(const std::string& event, const std::string& payload_json);

class PageMessages final : public EventSink {
 public:
  // What the platform's shell does for the bridge.
  struct Platform {
    // Queue a task on the main loop, in the order each thread queued them; whether this is the main thread.
    std::function<void(std::function<void()>)> post_to_main;
    std::function<bool()> on_main_thread;
    // Hands an address to the system's default handler (main thread); the error text when it fails.
    std::function<std::optional<std::string>(const std::string& url)> open_externally;
    // Hands one event to the page of the window `label` (main thread): its name and its payload as JSON text.
    std::function<void(const std::string& label, const std::string& event, const std::string& payload_json)>
        deliver_event;
  };

  // Receives the envelope of one answer, exactly once, on the main thread.
  using Reply = std::function<void(std::string envelope)>;

  PageMessages(const CommandTable& commands, TaskRunner& runner, std::string own_origin, std::string version,
               Platform platform);

  // One message the page of window `label`, now showing `page_uri`, posted on the bridge: its JSON text,
  // {"cmd": name, "args": {...}}; other keys are the shell's own and left alone. Answered through `reply`,
  // before this returns or later.
  void receive(const std::string& label, std::string_view page_uri, std::string_view message_json, Reply reply);

  // The window shows a new document: the old page's subscriptions end with it.
  void document_changed(const std::string& label);
  // The window is gone.
  void window_closed(const std::string& label);

  // EventSink: delivered on the main loop to every window whose page subscribed to `event`.
  void emit(std::string_view event, const nlohmann::json& payload) override;

  // The windows whose pages listen to `event`, in label order.
  std::vector<std::string> subscribers(std::string_view event) const;

 private:
  CommandResult run_shell_command(const std::string& label, const std::string& name, const Json& args);

  const CommandTable& commands_;
  TaskRunner& runner_;
  std::string own_origin_;
  std::string version_;
  Platform platform_;
  // Per window: event id -> event name, for the page now shown.
  std::map<std::string, std::map<std::uint64_t, std::string>> subscriptions_;
  std::uint64_t next_event_id_ = 1;
};

}  // namespace torvel
