#include "main_thread.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <set>

namespace torvel {

namespace {

// One worker waiting for the main loop. The main loop claims it before running the task; closing the
// loop abandons every one not yet claimed, so a task never runs after its waiter has given up.
struct Waiter {
  enum class State { Queued, Running, Done, Abandoned };
  std::mutex mutex;
  std::condition_variable changed;
  State state = State::Queued;
  std::exception_ptr error;
};

struct Waiters {
  std::mutex mutex;
  bool closed = false;
  std::set<std::shared_ptr<Waiter>> waiting;
};

Waiters& waiters() {
  static Waiters w;
  return w;
}

}  // namespace

void run_on_main_and_wait(std::function<void()> task) {
  auto waiter = std::make_shared<Waiter>();
  {
    std::lock_guard lock(waiters().mutex);
    if (waiters().closed) throw MainLoopEnded();
    waiters().waiting.insert(waiter);
  }
  post_to_main([waiter, task = std::move(task)] {
    {
      std::lock_guard lock(waiter->mutex);
      if (waiter->state != Waiter::State::Queued) return;
      waiter->state = Waiter::State::Running;
    }
    try {
      task();
    } catch (...) {
      waiter->error = std::current_exception();
    }
    {
      std::lock_guard lock(waiter->mutex);
      waiter->state = Waiter::State::Done;
    }
    waiter->changed.notify_all();
  });
  Waiter::State outcome;
  {
    std::unique_lock lock(waiter->mutex);
    waiter->changed.wait(lock, [&] {
      return waiter->state == Waiter::State::Done || waiter->state == Waiter::State::Abandoned;
    });
    outcome = waiter->state;
  }
  {
    std::lock_guard lock(waiters().mutex);
    waiters().waiting.erase(waiter);
  }
  if (outcome == Waiter::State::Abandoned) throw MainLoopEnded();
  if (waiter->error) std::rethrow_exception(waiter->error);
}

void close_main_loop() {
  std::lock_guard lock(waiters().mutex);
  waiters().closed = true;
  for (const auto& waiter : waiters().waiting) {
    {
      std::lock_guard waiter_lock(waiter->mutex);
      // Called on the main thread after its loop returned: no task can be running now.
      if (waiter->state == Waiter::State::Queued) waiter->state = Waiter::State::Abandoned;
    }
    waiter->changed.notify_all();
  }
}

}  // namespace torvel
