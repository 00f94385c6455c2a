#include "command_pools.h"

namespace torvel {

bool CommandPools::wait_for_commands(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  // Workers hand blocking work on, so the workers first, then the blocking pool.
  return workers_.wait_idle(left()) && blocking_.wait_idle(left()) && workers_.wait_idle(left());
}

}  // namespace torvel
