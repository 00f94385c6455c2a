/*
 * Keeps a per-session change counter under one mutex and condition variable, together with a
 * closed flag that ends every wait and counts of open streams, overall and per user, that admit
 * keeps within the two limits.
 */
#include "session_events.h"

namespace tv {

void SessionEvents::changed(const std::string &session_id) {
  {
    std::lock_guard lock(mutex_);
    ++marks_[session_id];
  }
  changed_.notify_all();
}

std::uint64_t SessionEvents::mark(const std::string &session_id) const {
  std::lock_guard lock(mutex_);
  auto it = marks_.find(session_id);
  return it == marks_.end() ? 0 : it->second;
}

std::uint64_t SessionEvents::wait(const std::string &session_id, std::uint64_t seen,
                                  std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  auto current = [&] {
    auto it = marks_.find(session_id);
    return it == marks_.end() ? std::uint64_t{0} : it->second;
  };
  // The predicate is tested before any blocking, so a mark already past seen, or a closed service,
  // returns at once; on timeout the mark is read as it stands, so callers tell a timeout by
  // comparing it with seen.
  changed_.wait_until(lock, until, [&] { return closed_ || current() != seen; });
  return current();
}

void SessionEvents::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool SessionEvents::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool SessionEvents::admit(const std::string &user_id) {
  std::lock_guard lock(mutex_);
  if (closed_ || open_ >= max_streams_) return false;
  int &mine = per_user_[user_id];
  if (mine >= max_per_user_) return false;
  ++mine;
  ++open_;
  return true;
}

void SessionEvents::leave(const std::string &user_id) {
  std::lock_guard lock(mutex_);
  auto it = per_user_.find(user_id);
  if (it == per_user_.end()) return;
  // Leaving for a user with no admitted stream does nothing; a count that reaches zero is erased,
  // so per_user_ holds only users with open streams.
  if (--it->second <= 0) per_user_.erase(it);
  --open_;
}

int SessionEvents::open_streams() const {
  std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace tv
