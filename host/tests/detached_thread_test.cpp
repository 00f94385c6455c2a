// Threads nobody joins, started one right after the previous one ended: the pattern of capture starts that
// fail at once. On Windows std::thread's detach() lost the next thread's argument in this pattern.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "detached_thread.h"

namespace torvel {
namespace {

using namespace std::chrono_literals;

struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> payloads;
  int destroyed = 0;
};

// Counts its own destruction, so the test sees what a task held go away.
struct Token {
  explicit Token(std::shared_ptr<Seen> s) : seen(std::move(s)) {}
  ~Token() {
    std::lock_guard lock(seen->mutex);
    ++seen->destroyed;
    seen->changed.notify_all();
  }
  std::shared_ptr<Seen> seen;
};

TEST(DetachedThread, EachOfManyShortThreadsRunsItsOwnTaskOnceAndLetsGoOfItsState) {
  constexpr int kThreads = 1500;
  auto seen = std::make_shared<Seen>();
  const auto starter = std::this_thread::get_id();
  bool ran_elsewhere = true;
  for (int i = 0; i < kThreads; ++i) {
    auto payload = std::make_unique<int>(i);  // move-only state, as an audio thread's promise is
    auto token = std::make_unique<Token>(seen);
    start_detached_thread([payload = std::move(payload), token = std::move(token), seen, starter, &ran_elsewhere] {
      std::lock_guard lock(seen->mutex);
      if (std::this_thread::get_id() == starter) ran_elsewhere = false;
      seen->payloads.push_back(*payload);
      seen->changed.notify_all();
    });
    // The next thread starts while this one is on its way out.
    std::unique_lock lock(seen->mutex);
    ASSERT_TRUE(seen->changed.wait_for(lock, 10s, [&] { return static_cast<int>(seen->payloads.size()) == i + 1; }))
        << "thread " << i << " did not run its task";
  }
  std::unique_lock lock(seen->mutex);
  EXPECT_TRUE(seen->changed.wait_for(lock, 10s, [&] { return seen->destroyed == kThreads; }))
      << seen->destroyed << " of " << kThreads << " tasks destroyed";
  EXPECT_TRUE(ran_elsewhere);
  for (int i = 0; i < kThreads; ++i) ASSERT_EQ(seen->payloads[i], i);
}

}  // namespace
}  // namespace torvel
