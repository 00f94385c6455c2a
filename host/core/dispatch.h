#pragma once
// `dispatch_command`: one call from a page in, exactly one response out, on the thread the command's
// table row names.

#include <functional>
#include <string>

#include "command_table.h"

namespace torvel {

// Runs tasks off the main thread: commands on the workers, their blocking parts on the blocking pool.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void run_on_worker(std::function<void()> task) = 0;
  virtual void run_blocking(std::function<void()> task) = 0;
};

struct CommandCall {
  std::string name;
  Json args;
  CallContext caller;
};

// Receives the response, exactly once, on whatever thread finished the command.
using CommandResponder = std::function<void(CommandResult)>;

// Returns whether the name was recognised. An unknown name is answered with the not-found rejection;
// main-thread commands are answered before this returns; every other command is answered later by its
// task. A handler that throws ends with the abnormal-end rejection.
bool dispatch_command(const CommandTable& table, TaskRunner& runner, CommandCall call, CommandResponder respond);

}  // namespace torvel
