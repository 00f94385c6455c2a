#include "meeting_programs.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <locale.h>
#include <wctype.h>
#endif

#include <algorithm>
#include <utility>

namespace torvel::meetings {

namespace {

struct Entry {
  std::string_view name;
  std::string_view display;
};

// Windows image names, compared with the lower-cased first field of tasklist's output.
constexpr Entry kWindowsPrograms[] = {
    {"zoom.exe", "Zoom"},
    {"teams.exe", "Microsoft Teams"},
    {"ms-teams.exe", "Microsoft Teams"},
    {"webexmta.exe", "Webex"},
    {"ciscocollabhost.exe", "Webex"},
};

// The same programs' Linux process names: Zoom's client (/opt/zoom/zoom), Microsoft's Teams client and
// its preview build, the community Teams client, and Webex's host process (/opt/Webex/bin/CiscoCollabHost).
constexpr Entry kLinuxPrograms[] = {
    {"zoom", "Zoom"},
    {"teams", "Microsoft Teams"},
    {"teams-insiders", "Microsoft Teams"},
    {"teams-for-linux", "Microsoft Teams"},
    {"ciscocollabhost", "Webex"},
};

template <size_t N>
std::optional<std::string> look_up(const Entry (&table)[N], std::string_view name) {
  for (const auto& e : table) {
    if (e.name == name) return std::string(e.display);
  }
  return std::nullopt;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// Decodes one code point at `i`; nullopt for an invalid or truncated sequence (then one byte is skipped).
std::optional<char32_t> next_code_point(std::string_view s, size_t& i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra;
  char32_t cp, min;
  if ((b0 & 0xe0) == 0xc0) {
    extra = 1, cp = b0 & 0x1f, min = 0x80;
  } else if ((b0 & 0xf0) == 0xe0) {
    extra = 2, cp = b0 & 0x0f, min = 0x800;
  } else if ((b0 & 0xf8) == 0xf0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return std::nullopt;
  }
  if (i + extra >= s.size()) {  // truncated at the end
    ++i;
    return std::nullopt;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xc0) != 0x80) {
      ++i;
      return std::nullopt;
    }
    cp = (cp << 6) | (b & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
    ++i;
    return std::nullopt;
  }
  i += extra + 1;
  return cp;
}

// The lower case of one code point beyond ASCII, by the system's Unicode tables.
#ifdef _WIN32
// Windows lower-cases UTF-16 text (a code point beyond the BMP is a surrogate pair). Linguistic casing
// with the invariant locale follows Unicode's mappings (KELVIN SIGN to "k"), as glibc's C.UTF-8 does; the
// default file-system casing leaves such letters alone, and the C runtime's towlower, in the "C" locale,
// lower-cases only ASCII.
char32_t lower_code_point(char32_t cp) {
  wchar_t in[2], out[2];
  int length = 1;
  if (cp > 0xffff) {
    in[0] = static_cast<wchar_t>(0xd800 + ((cp - 0x10000) >> 10));
    in[1] = static_cast<wchar_t>(0xdc00 + ((cp - 0x10000) & 0x3ff));
    length = 2;
  } else {
    in[0] = static_cast<wchar_t>(cp);
  }
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, in, length, out, length, nullptr, nullptr, 0) != length) {
    return cp;
  }
  if (length == 1) return out[0] >= 0xd800 && out[0] <= 0xdfff ? cp : out[0];
  if (out[0] < 0xd800 || out[0] > 0xdbff || out[1] < 0xdc00 || out[1] > 0xdfff) return cp;
  return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xd800) << 10) + (static_cast<char32_t>(out[1]) - 0xdc00);
}
#else
char32_t lower_code_point(char32_t cp) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return cp;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), utf8));
}
#endif

}  // namespace

std::optional<std::string> windows_program(std::string_view image_name) { return look_up(kWindowsPrograms, image_name); }
std::optional<std::string> linux_program(std::string_view process_name) { return look_up(kLinuxPrograms, process_name); }

std::vector<std::string> sorted_unique(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    auto cp = next_code_point(bytes, i);
    append_utf8(out, cp.value_or(U'\uFFFD'));
  }
  return out;
}

std::string to_lower_unicode(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = next_code_point(utf8, i).value_or(U'\uFFFD');
    if (cp == U'\u0130') {  // capital I with dot above lower-cases to two code points
      out += 'i';
      append_utf8(out, U'\u0307');
      continue;
    }
    if (cp < 0x80) {
      if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
    } else {
      cp = lower_code_point(cp);
    }
    append_utf8(out, cp);
  }
  return out;
}

std::vector<std::string> meetings_among_image_names(const std::vector<std::string>& image_names) {
  std::vector<std::string> found;
  for (const auto& image : image_names) {
    if (auto name = windows_program(to_lower_unicode(image))) found.push_back(std::move(*name));
  }
  return sorted_unique(std::move(found));
}

bool tasklist_lists_processes(std::string_view output) {
  return output.find_first_not_of(" \t\r\n") != std::string_view::npos;
}

std::vector<std::string> meetings_in_tasklist_output(std::string_view output) {
  const std::string text = decode_utf8_lossy(output);
  std::vector<std::string> images;
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::string_view field = line.substr(0, line.find(','));
    while (!field.empty() && field.front() == '"') field.remove_prefix(1);
    while (!field.empty() && field.back() == '"') field.remove_suffix(1);
    images.emplace_back(field);
  }
  return meetings_among_image_names(images);
}

std::vector<std::string> meetings_among_processes(const std::vector<std::vector<std::string>>& process_names) {
  std::vector<std::string> found;
  for (const auto& names : process_names) {
    for (const auto& n : names) {
      if (auto name = linux_program(to_lower_unicode(n))) {
        found.push_back(std::move(*name));
        break;
      }
    }
  }
  return sorted_unique(std::move(found));
}

}  // namespace torvel::meetings
