#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "db.h"

namespace tv {

// Opens the store's database as configured: a postgresql:// URL (many instances sharing one PostgreSQL),
// a file path (SQLite), or, when nothing is set, torvel.db in the data folder.
std::unique_ptr<Database> open_database(const std::string &spec, const std::filesystem::path &data_dir);

}  // namespace tv
