/*
 * Runs a PostgreSQL cluster for the tests by calling the script whose path TORVEL_PG_CLUSTER
 * holds, with start, pause, resume or stop and the cluster's directory. The first call to get()
 * builds the one instance: it makes a temporary directory, starts the cluster there and keeps the
 * connection URL the script prints. url() adds a database name to that URL's prefix. admin() runs
 * statements over libpq in the "postgres" database. The destructor stops the cluster and deletes
 * its directory.
 */
#include "pg_cluster.h"

#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace tvtest {

namespace {
std::string run_script(const std::string &args) { return std::string(TORVEL_PG_CLUSTER) + " " + args; }
}  // namespace

PostgresCluster &PostgresCluster::get() {
  // A function-local static: the cluster starts on the first call only and is destroyed at program
  // exit.
  static PostgresCluster cluster;
  return cluster;
}

PostgresCluster::PostgresCluster() {
  std::string pattern = (std::filesystem::temp_directory_path() / "torvel-pg-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  // The script also gets this process's id.
  const std::string start = run_script("start " + dir_.string() + " " + std::to_string(getpid()));
  FILE *out = popen(start.c_str(), "r");
  if (!out) throw std::runtime_error("cannot run " + start);
  char buffer[256] = {};
  // Only the first line of output is read, at most 255 characters; with no output the URL is empty
  // and the check below throws.
  std::string url = std::fgets(buffer, sizeof buffer, out) ? buffer : "";
  if (pclose(out) != 0 || !url.starts_with("postgresql://"))
    throw std::runtime_error("the test's PostgreSQL cluster did not start (" + start + ")");
  while (!url.empty() && url.back() == '\n') url.pop_back();
  base_ = url.substr(0, url.rfind('/') + 1);
}

PostgresCluster::~PostgresCluster() {
  if (std::system(run_script("stop " + dir_.string()).c_str()) != 0)
    std::fprintf(stderr, "the test cluster did not stop cleanly\n");
  // The error_code overload reports failure instead of throwing, so a destructor at exit never
  // throws.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void PostgresCluster::stop_server() const {
  if (std::system(run_script("pause " + dir_.string()).c_str()) != 0) throw std::runtime_error("cannot stop the test cluster");
}

void PostgresCluster::start_server() const {
  if (std::system(run_script("resume " + dir_.string()).c_str()) != 0) throw std::runtime_error("cannot start the test cluster again");
}

void PostgresCluster::admin(const std::string &sql) const {
  PGconn *conn = PQconnectdb(url("postgres").c_str());
  std::string error;
  if (PQstatus(conn) != CONNECTION_OK) {
    error = PQerrorMessage(conn);
  } else {
    PGresult *res = PQexec(conn, sql.c_str());
    // A statement that returns rows counts as a success as well as one that returns none.
    if (PQresultStatus(res) != PGRES_COMMAND_OK && PQresultStatus(res) != PGRES_TUPLES_OK) error = PQerrorMessage(conn);
    PQclear(res);
  }
  PQfinish(conn);
  if (!error.empty()) throw std::runtime_error(sql + ": " + error);
}

}  // namespace tvtest
