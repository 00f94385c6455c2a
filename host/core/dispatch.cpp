/*
 * Finds a call's command, checks its arguments and runs the handler on the thread its RunsOn
 * names, answering through `respond`. Unknown names and bad arguments are answered at once, before
 * any handler runs. A handler's exception is turned into a failure text by run_guarded.
 */
#include "dispatch.h"

#include <exception>
#include <memory>

namespace torvel {

namespace {

// Catching here lets a throwing handler still answer its caller, and keeps exceptions out of
// worker and blocking tasks.
CommandResult run_guarded(const Command& command, const CommandArgs& args, const CallContext& caller) {
  try {
    return command.handler(args, caller);
  } catch (const std::exception& e) {
    return CommandResult::failure(abnormal_end_text(e.what()));
  } catch (...) {
    return CommandResult::failure(abnormal_end_text("unknown error"));
  }
}

}  // namespace

// False only for an unknown name; rejected arguments still return true, since the command exists.
bool dispatch_command(const CommandTable& table, TaskRunner& runner, CommandCall call, CommandResponder respond) {
  const Command* command = table.find(call.name);
  if (command == nullptr) {
    respond(CommandResult::failure(command_not_found_text(call.name)));
    return false;
  }
  auto checked = check_arguments(*command, call.args);
  if (auto* rejection = std::get_if<std::string>(&checked)) {
    respond(CommandResult::failure(*rejection));
    return true;
  }
  auto args = std::get<CommandArgs>(std::move(checked));

  switch (command->runs_on) {
    case RunsOn::MainThread:
      respond(run_guarded(*command, args, call.caller));
      break;
    case RunsOn::Worker:
      // The task keeps a pointer into the table, so the table must outlive every task in flight;
      // args, caller and respond are moved into it.
      runner.run_on_worker([command, args = std::move(args), caller = std::move(call.caller),
                            respond = std::move(respond)] { respond(run_guarded(*command, args, caller)); });
      break;
    case RunsOn::BlockingPool:
      // The worker hands the work to the blocking pool and does not wait for it: the blocking task
      // answers itself.
      runner.run_on_worker([&runner, command, args = std::move(args), caller = std::move(call.caller),
                            respond = std::move(respond)]() mutable {
        runner.run_blocking([command, args = std::move(args), caller = std::move(caller),
                             respond = std::move(respond)] { respond(run_guarded(*command, args, caller)); });
      });
      break;
  }
  return true;
}

}  // namespace torvel
