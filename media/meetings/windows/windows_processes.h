#pragma once
// The running processes of Windows: tasklist's CSV output, or the image names of a Toolhelp32 snapshot.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace torvel::meetings {

// The output of `tasklist /FO CSV /NH`, run from the system folder without a console window. None when
// tasklist cannot be started, fails, or has not finished within `limit` (it is then ended).
std::optional<std::string> tasklist_output(std::chrono::milliseconds limit = std::chrono::seconds(10));

// The image name ("Zoom.exe", UTF-8) of every process in a Toolhelp32 snapshot; none when the snapshot
// cannot be taken.
std::optional<std::vector<std::string>> toolhelp_image_names();

}  // namespace torvel::meetings
