#pragma once
// A throwaway PostgreSQL cluster for the tests (service/tests/pg_cluster.sh): started the first time a
// test needs it, listening on 127.0.0.1 only, stopped and removed when the tests end.
#include <filesystem>
#include <string>

namespace tvtest {

class PostgresCluster {
 public:
  static PostgresCluster &get();
  // The URL of a database of the cluster.
  std::string url(const std::string &database) const { return base_ + database; }
  // Runs statements as the cluster's owner (outside a transaction: CREATE DATABASE works).
  void admin(const std::string &sql) const;
  // Stops and starts the server again on the same port, keeping its databases.
  void stop_server() const;
  void start_server() const;
  ~PostgresCluster();

 private:
  PostgresCluster();
  std::filesystem::path dir_;
  std::string base_;
};

}  // namespace tvtest
