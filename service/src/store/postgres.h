#pragma once
#include <memory>
#include <string>

#include "db.h"

namespace tv {

// A PostgreSQL database shared by any number of service instances, given as a postgresql:// URL (or
// libpq's key=value form). Its password, when one is needed, comes from ~/.pgpass or PGPASSWORD like any
// libpq program's. The schema is brought up to date when opened, by one instance at a time (an advisory
// lock); connections come from a pool of at most `pool_size`, opened as they are first needed.
std::unique_ptr<Database> open_postgres(const std::string &url, int pool_size = 8);

// The URL without its password, for logs and messages.
std::string redacted_database_url(const std::string &url);

// True when `spec` names a PostgreSQL database rather than a file.
bool is_postgres_url(const std::string &spec);

}  // namespace tv
