/*
 * Chooses the backend from the configured spec: PostgreSQL for a postgres URL, otherwise a SQLite
 * file.
 */
#include "store/database.h"

#include "store/postgres.h"
#include "store/sqlite.h"

namespace tv {

std::unique_ptr<Database> open_database(const std::string &spec, const std::filesystem::path &data_dir) {
  if (is_postgres_url(spec)) return open_postgres(spec);
  if (spec.empty()) return open_sqlite(data_dir / "torvel.db");
  // A relative path is resolved against the current working directory.
  return open_sqlite(std::filesystem::absolute(spec));
}

}  // namespace tv
