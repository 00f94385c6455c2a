#pragma once
#include <string_view>

// One-line diagnostics on standard error, with a timestamp. Never pass secrets here.
namespace tv::log {
void info(std::string_view message);
void warn(std::string_view message);
}  // namespace tv::log
