/*
 * Moves the task into the new thread's lambda and detaches the thread. The task is destroyed when
 * that lambda ends, on the same thread.
 */
#include "detached_thread.h"

#include <thread>

namespace torvel::detail {

void start_detached_thread(std::unique_ptr<DetachedTask> task) {
  std::thread([task = std::move(task)] { task->run(); }).detach();
}

}  // namespace torvel::detail
