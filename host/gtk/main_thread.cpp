#include "main_thread.h"

#include <glib.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <set>

namespace torvel {

namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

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

void post_to_main(std::function<void()> task) {
  // An idle source per task, not g_main_context_invoke: invoke runs at once on the main thread, which
  // would let a main-thread event overtake ones queued before it.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), free_task);
}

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

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace torvel
