#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tv {

// The data directory holds password hashes, CVs, transcripts and screenshots: only the service's own
// user may read it. Creates it 0700 when missing; an existing directory with wider rights, and the
// database and stored files inside it, are tightened (with a log line). Gives an error text when the
// directory cannot be made or tightened.
std::optional<std::string> prepare_data_dir(const std::filesystem::path &dir);

// Writes a file that only the service's user may read (0600). Gives 0, or the errno of the failure
// (ENOSPC when the disk is full).
int write_private_file(const std::filesystem::path &file, std::string_view bytes);

}  // namespace tv
