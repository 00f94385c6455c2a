#pragma once
// Where every shell runs its commands off the main thread: the command workers, and the pool for their
// blocking parts; and the wait for them when the program ends.

#include <chrono>
#include <functional>

#include "dispatch.h"
#include "task_pool.h"

namespace torvel {

class CommandPools : public TaskRunner {
 public:
  CommandPools() : workers_("command-worker", 4), blocking_("blocking", 64) {}

  void run_on_worker(std::function<void()> task) override { workers_.post(std::move(task)); }
  void run_blocking(std::function<void()> task) override { blocking_.post(std::move(task)); }

  // After the main loop: waits at most `limit` for the commands still in flight; whether they all ended.
  bool wait_for_commands(std::chrono::milliseconds limit);

 private:
  TaskPool workers_;
  TaskPool blocking_;
};

}  // namespace torvel
