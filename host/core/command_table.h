#pragma once
// The program's commands as data: each has a name, its argument specification, the thread it runs on and
// its handler. Dispatch and argument checks are pure so that the bridge's rejection texts are tested
// without a web view.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace torvel {

using Json = nlohmann::json;

// What every command gives back: one JSON value on success, one text on failure.
struct CommandResult {
  bool ok = true;
  Json value;
  std::string error;

  static CommandResult success(Json value = nullptr) { return {true, std::move(value), {}}; }
  static CommandResult failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

enum class ArgType { Boolean, Text };

struct ArgSpec {
  std::string key;
  ArgType type;
  bool required;
};

// Where a command runs: the main thread answers before dispatch returns; the others run as tasks.
enum class RunsOn { MainThread, Worker, BlockingPool };

// Arguments after checking: every present key has the type its spec names.
class CommandArgs {
 public:
  CommandArgs() = default;
  explicit CommandArgs(Json values) : values_(std::move(values)) {}
  std::optional<bool> boolean(std::string_view key) const;
  std::optional<std::string> text(std::string_view key) const;

 private:
  Json values_ = Json::object();
};

// The caller of a command: the label of the window whose page made the call.
struct CallContext {
  std::string window_label;
};

using CommandHandler = std::function<CommandResult(const CommandArgs&, const CallContext&)>;

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  RunsOn runs_on = RunsOn::Worker;
  CommandHandler handler;
};

class CommandTable {
 public:
  void add(Command command);
  // Exact, case-sensitive comparison of the whole name.
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::vector<Command> commands_;
};

// Takes each argument of `command` from `args` by its key. Gives the checked arguments, or the rejection
// text: a missing required key, or a value of the wrong JSON type. Null counts as absent; unknown keys
// are ignored.
std::variant<CommandArgs, std::string> check_arguments(const Command& command, const Json& args);

// The bridge's rejection texts.
std::string command_not_found_text(std::string_view name);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view description);
std::string not_allowed_by_acl_text(std::string_view name);
std::string abnormal_end_text(std::string_view what);

// The JSON reader's description of a type mismatch, e.g. `invalid type: string "yes", expected a boolean`.
std::string type_mismatch_description(const Json& value, ArgType expected);

}  // namespace torvel
