// One instance among several behind a load balancer: its health check, and how it stops.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "pg_cluster.h"
#include "service_process.h"

using namespace tvtest;

namespace {

using Clock = std::chrono::steady_clock;

// /healthz answers under the same Host checks as every route: a balancer checks it by a name the
// service answers to.
TEST(Instances, HealthCheckAnswersOnlyForNamesTheServiceServes) {
  ServiceProcess svc;
  auto c = svc.client();
  auto ok = get(c, "/healthz");
  EXPECT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(ok.body.value("status", ""), "ok");
  EXPECT_EQ(ok.headers.find("Cache-Control")->second, "no-store");

  httplib::Client other("127.0.0.1", svc.port());
  httplib::Headers foreign = {{"Host", "evil.example"}};
  auto refused = other.Get("/healthz", foreign);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 421);
}

// SIGTERM: the health check turns to 503 at once while requests are still served for the drain time;
// then the service stops by itself with a clean exit.
TEST(Instances, SigtermReportsUnhealthyKeepsServingThenStops) {
  ServiceProcess svc({.env = {{"TORVEL_DRAIN_SECONDS", "3"}}});
  svc.add_user("ada@example.com", "correct horse battery");
  auto c = svc.client();
  ASSERT_EQ(get(c, "/healthz").status, 200);

  const auto signalled = Clock::now();
  ASSERT_EQ(kill(svc.pid(), SIGTERM), 0);
  Reply health;
  for (int i = 0; i < 40; ++i) {
    health = get(c, "/healthz");
    if (health.status == 503) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(health.status, 503) << health.raw;
  EXPECT_EQ(health.body.value("status", ""), "stopping");

  // Draining, the service still signs in and answers for a while.
  auto tokens = sign_in(c, "ada@example.com", "correct horse battery");
  EXPECT_FALSE(tokens.first.empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(get(c, "/api/v1/torvel/me", tokens.first).status, 200) << "stopped serving early";

  EXPECT_EQ(svc.stop(0), 0) << svc.log();  // signal 0 sends nothing: waits for the service's own end
  const auto took = Clock::now() - signalled;
  EXPECT_GE(took, std::chrono::milliseconds(2500));
  EXPECT_LT(took, std::chrono::seconds(15));
  EXPECT_NE(svc.log().find("stopped"), std::string::npos) << svc.log();
}

// On its own database (SQLite, no drain time set) SIGTERM stops the service at once, as before.
TEST(Instances, AloneOnSqliteSigtermStopsWithoutDraining) {
  ServiceProcess svc;
  auto c = svc.client();
  ASSERT_EQ(get(c, "/healthz").status, 200);
  const auto signalled = Clock::now();
  EXPECT_EQ(svc.stop(SIGTERM), 0) << svc.log();
  EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(2));
}

}  // namespace

namespace {

// On PostgreSQL: the health check follows the database (503 while it cannot be reached, 200 again once
// it can), and SIGTERM drains for a while by default, since other instances share the work.
TEST(Instances, OnPostgresHealthFollowsTheDatabaseAndSigtermDrains) {
  auto &cluster = PostgresCluster::get();
  cluster.admin("CREATE DATABASE instances_health");
  ServiceProcess svc({.env = {{"TORVEL_DATABASE", cluster.url("instances_health")}}});
  auto c = svc.client();
  ASSERT_EQ(get(c, "/healthz").status, 200) << svc.log();
  EXPECT_NE(svc.log().find("data in postgresql://"), std::string::npos) << svc.log();

  cluster.stop_server();
  auto down = get(c, "/healthz");
  EXPECT_EQ(down.status, 503);
  EXPECT_EQ(down.body.value("status", ""), "database unreachable");
  cluster.start_server();
  Reply up;
  for (int i = 0; i < 50 && up.status != 200; ++i) {
    up = get(c, "/healthz");
    if (up.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(up.status, 200) << "the pool did not connect again";

  const auto signalled = Clock::now();
  ASSERT_EQ(kill(svc.pid(), SIGTERM), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(get(c, "/healthz").status, 503);
  EXPECT_EQ(svc.stop(0), 0) << svc.log();
  EXPECT_GE(Clock::now() - signalled, std::chrono::seconds(4));
}

}  // namespace
