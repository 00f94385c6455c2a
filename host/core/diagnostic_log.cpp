/*
 * Writes one "torvel: error:" line to standard error when TORVEL_LOG was set. The variable is read
 * once, at the first call, so setting or clearing it later changes nothing.
 */
#include "diagnostic_log.h"

#include <cstdio>
#include <cstdlib>

namespace torvel {

void log_error(std::string_view message) {
  static const bool enabled = std::getenv("TORVEL_LOG") != nullptr;
  if (!enabled) return;
  std::fprintf(stderr, "torvel: error: %.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace torvel
