#pragma once
// UTF-8 text of the program and UTF-16 text of Win32 calls, converted both ways. Text that is not valid
// in its encoding has the invalid parts replaced (U+FFFD), never cut off.

#include <windows.h>

#include <string>
#include <string_view>

namespace torvel {

inline std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

inline std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// A NUL-terminated text a Win32 call gave; null gives "".
inline std::string narrow(const wchar_t* text) { return text == nullptr ? std::string() : narrow(std::wstring_view(text)); }

}  // namespace torvel
