#pragma once
#include <filesystem>
#include <memory>

#include "db.h"

namespace tv {

// The service's own SQLite file (WAL), brought to the current schema when opened. One connection, lent
// to one caller at a time: every write is already serialised within the process, and BEGIN IMMEDIATE
// serialises it against the command line writing to the same file.
std::unique_ptr<Database> open_sqlite(const std::filesystem::path &file);

}  // namespace tv
