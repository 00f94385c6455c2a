#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tv {

// Tells the open event streams of a session that something in it changed (a line, an answer or a part
// of one, the session itself). The store stays the one record: a woken stream reads what is new there
// from its own cursor, so a change is never lost between a read and a wait.
//
// It also bounds the streams: each holds a worker of the server for as long as it is open.
class SessionEvents {
 public:
  SessionEvents(int max_streams, int max_streams_per_user)
      : max_streams_(max_streams), max_per_user_(max_streams_per_user) {}

  void changed(const std::string &session_id);
  // A count that rises with every change of the session.
  std::uint64_t mark(const std::string &session_id) const;
  // Waits until the session's mark passes `seen`, the events close, or `until`; gives the mark.
  std::uint64_t wait(const std::string &session_id, std::uint64_t seen, std::chrono::steady_clock::time_point until);

  // Ends every wait for good: the service is stopping.
  void close();
  bool closed() const;

  // A place for one more stream of this user; false when the service or the user has used all of theirs.
  bool admit(const std::string &user_id);
  void leave(const std::string &user_id);
  int open_streams() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::unordered_map<std::string, std::uint64_t> marks_;
  bool closed_ = false;
  int max_streams_;
  int max_per_user_;
  int open_ = 0;
  std::unordered_map<std::string, int> per_user_;
};

}  // namespace tv
