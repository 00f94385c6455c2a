#pragma once
// Which known meeting programs are running: Zoom, Microsoft Teams and Webex, recognised by the exact
// names of their processes. Windows reads them from `tasklist /FO CSV /NH` (or Toolhelp32); Linux from /proc.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvel::meetings {

// The display name of a Windows image name (already lower-cased), e.g. "ms-teams.exe" → "Microsoft Teams".
std::optional<std::string> windows_program(std::string_view image_name);

// The display name of a Linux process name (already lower-cased), e.g. "ciscocollabhost" → "Webex".
std::optional<std::string> linux_program(std::string_view process_name);

// Sorted in ascending byte order, each name once.
std::vector<std::string> sorted_unique(std::vector<std::string> names);

// UTF-8 with every invalid byte replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);
// Unicode lower-casing of UTF-8 text (including U+0130 → "i̇").
std::string to_lower_unicode(std::string_view utf8);

// The meeting programs named in the output of `tasklist /FO CSV /NH`: per line, the first field with its
// quotes trimmed and lower-cased, compared exactly with the Windows names.
std::vector<std::string> meetings_in_tasklist_output(std::string_view output);

// Whether tasklist's output lists any process at all. Every real process list has at least one (tasklist
// itself); an empty one means tasklist did not work (Wine's prints nothing), and another source is asked.
bool tasklist_lists_processes(std::string_view output);

// The meeting programs among Windows image names ("Zoom.exe"), compared lower-cased and exactly.
std::vector<std::string> meetings_among_image_names(const std::vector<std::string>& image_names);

// The meeting programs among running processes, each given by the names it goes by (its kernel name and
// the file name of its program), compared lower-cased and exactly with the Linux names.
std::vector<std::string> meetings_among_processes(const std::vector<std::vector<std::string>>& process_names);

}  // namespace torvel::meetings
