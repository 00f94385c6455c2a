// The GLib main loop's side of core/main_thread.h.

#include "main_thread.h"

#include <glib.h>

namespace torvel {

namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main(std::function<void()> task) {
  // An idle source per task, not g_main_context_invoke: invoke runs at once on the main thread, which
  // would let a main-thread event overtake ones queued before it.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), free_task);
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace torvel
