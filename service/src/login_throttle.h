#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tv {

// Slows down password guessing, per account and per client address. A few failures are free; after
// that each further failure doubles the wait before the next attempt, up to a cap, so a guesser gets
// a handful of tries an hour while a user who mistyped waits seconds, at worst minutes. The failures
// of a key are forgotten after a quiet period or after a successful sign-in. Times are passed in
// (milliseconds), so the policy is tested without waiting.
class LoginThrottle {
 public:
  struct Limits {
    int free_failures;             // failures before any wait
    std::int64_t first_wait_ms;    // wait after the first failure beyond the free ones
    std::int64_t max_wait_ms;      // the wait never grows beyond this
    std::int64_t forget_after_ms;  // failures this old no longer count
  };
  // Per account: 5 free failures, then 30 s, 60 s, ... up to 5 min (someone else guessing must not
  // lock the owner out for long). Per address (many accounts from one place): 20, up to 15 min.
  static constexpr Limits kAccount{5, 30'000, 5 * 60'000, 60 * 60'000};
  static constexpr Limits kAddress{20, 30'000, 15 * 60'000, 60 * 60'000};

  // Milliseconds to wait before an attempt for this account from this address may be checked; 0 when
  // it may be checked now.
  std::int64_t wait_ms(const std::string &account, const std::string &address, std::int64_t now_ms);
  void record_failure(const std::string &account, const std::string &address, std::int64_t now_ms);
  // A successful sign-in forgets the account's failures (not those of the address).
  void record_success(const std::string &account);

 private:
  struct Entry {
    int failures = 0;
    std::int64_t last_ms = 0;
  };
  using Table = std::unordered_map<std::string, Entry>;
  static std::int64_t wait_for(const Table &table, const std::string &key, const Limits &limits, std::int64_t now);
  static void count(Table &table, const std::string &key, const Limits &limits, std::int64_t now);

  std::mutex mutex_;
  Table accounts_;
  Table addresses_;
};

}  // namespace tv
