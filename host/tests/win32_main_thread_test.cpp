// The Win32 main thread: tasks from other threads reach the message loop in each poster's order, a
// worker waiting for the main thread gets its answer or its exception, and a worker still waiting when
// the loop has ended is told so instead of waiting for ever.

#include <windows.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/main_thread.h"
#include "win32_main_thread.h"

namespace torvel {
namespace {

TEST(Win32MainThread, TasksFromEachThreadRunOnTheMainThreadInTheOrderPosted) {
  Win32MainThread main_thread;
  EXPECT_TRUE(on_main_thread());
  constexpr int kThreads = 3, kTasks = 300;
  std::map<int, std::vector<int>> ran;  // main thread only
  int total = 0;
  bool all_on_main = true;
  std::atomic<bool> worker_thinks_it_is_main{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      if (on_main_thread()) worker_thinks_it_is_main = true;
      for (int i = 0; i < kTasks; ++i) {
        post_to_main([&, t, i] {
          all_on_main = all_on_main && on_main_thread();
          ran[t].push_back(i);
          if (++total == kThreads * kTasks) PostQuitMessage(7);
        });
      }
    });
  }
  EXPECT_EQ(main_thread.run_loop(), 7);
  for (auto& p : posters) p.join();
  EXPECT_TRUE(all_on_main);
  EXPECT_FALSE(worker_thinks_it_is_main);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(ran[t].size(), static_cast<std::size_t>(kTasks)) << "poster " << t;
    for (int i = 0; i < kTasks; ++i) ASSERT_EQ(ran[t][i], i) << "poster " << t;
  }
}

TEST(Win32MainThread, AWorkerWaitingForTheMainThreadGetsItsValueOrItsException) {
  Win32MainThread main_thread;
  int value = 0;
  std::string error;
  std::thread worker([&] {
    value = call_on_main([] { return on_main_thread() ? 42 : -1; });
    try {
      run_on_main_and_wait([] { throw std::runtime_error("refused on the main thread"); });
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    post_to_main([] { PostQuitMessage(0); });
  });
  main_thread.run_loop();
  worker.join();
  EXPECT_EQ(value, 42);
  EXPECT_EQ(error, "refused on the main thread");
}

// Last in this program: once the loop is closed it stays closed for the process.
TEST(Win32MainThread, WorkersStillWaitingWhenTheLoopEndsAreToldSoAndLaterOnesAtOnce) {
  std::atomic<int> told{0};
  std::atomic<bool> ran{false};
  std::vector<std::thread> workers;
  {
    Win32MainThread main_thread;
    post_to_main([] { PostQuitMessage(0); });  // the loop ends before the workers' tasks come up
    main_thread.run_loop();
    for (int i = 0; i < 3; ++i) {
      workers.emplace_back([&] {
        try {
          run_on_main_and_wait([&] { ran = true; });
        } catch (const MainLoopEnded&) {
          ++told;
        }
      });
    }
    Sleep(200);  // the workers are waiting now
    close_main_loop();
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(told.load(), 3);
  EXPECT_FALSE(ran.load());
  EXPECT_THROW(run_on_main_and_wait([] {}), MainLoopEnded);
}

}  // namespace
}  // namespace torvel
