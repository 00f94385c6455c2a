/*
 * Writes each message as one line of time, level and text to standard error; the line is built
 * before the mutex is taken, and the stream is flushed at once.
 */
#include "log.h"

#include <cstdio>
#include <mutex>

#include "text_util.h"

namespace tv::log {
namespace {
std::mutex out_mutex;

void write(const char *level, std::string_view message) {
  std::string line = iso_time(now_ms()) + " " + level + " " + std::string(message) + "\n";
  std::lock_guard lock(out_mutex);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}
}  // namespace

void info(std::string_view message) { write("info", message); }
void warn(std::string_view message) { write("warn", message); }
}  // namespace tv::log
