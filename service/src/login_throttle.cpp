/*
 * Keeps two tables of failed sign-ins, one by account and one by address, guarded by one mutex.
 * wait_ms asks both and returns the longer wait. count adds a failure and keeps each table at most
 * kMaxEntries large.
 */
#include "login_throttle.h"

#include <algorithm>

namespace tv {

namespace {
// Entries kept at most per table; past this, forgotten entries are swept before a new one is added.
constexpr std::size_t kMaxEntries = 100'000;
}  // namespace

std::int64_t LoginThrottle::wait_for(const Table &table, const std::string &key, const Limits &limits,
                                     std::int64_t now) {
  auto it = table.find(key);
  if (it == table.end() || now - it->second.last_ms >= limits.forget_after_ms) return 0;
  if (it->second.failures < limits.free_failures) return 0;
  // Example with kAccount: 7 failures give beyond = 7 - 5 + 1 = 3, so 30 s is doubled twice to 120
  // s; 5 failures give beyond 1 and the first 30 s.
  int beyond = it->second.failures - limits.free_failures + 1;
  std::int64_t wait = limits.first_wait_ms;
  // Doubling stops once the cap is reached, so a large failure count cannot overflow the wait.
  for (int i = 1; i < beyond && wait < limits.max_wait_ms; ++i) wait *= 2;
  wait = std::min(wait, limits.max_wait_ms);
  // The wait runs from the last failure; once it has passed, the result is 0.
  return std::max<std::int64_t>(0, it->second.last_ms + wait - now);
}

void LoginThrottle::count(Table &table, const std::string &key, const Limits &limits, std::int64_t now) {
  // A full table first drops entries older than forget_after_ms; if it is still full, a new key
  // goes uncounted while known keys are still counted.
  if (table.size() >= kMaxEntries && !table.contains(key))
    std::erase_if(table, [&](const auto &item) { return now - item.second.last_ms >= limits.forget_after_ms; });
  if (table.size() >= kMaxEntries && !table.contains(key)) return;  // a flood of keys: keep what is known
  Entry &e = table[key];
  // A stale entry starts again from one failure.
  if (now - e.last_ms >= limits.forget_after_ms) e.failures = 0;
  ++e.failures;
  e.last_ms = now;
}

std::int64_t LoginThrottle::wait_ms(const std::string &account, const std::string &address, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  return std::max(wait_for(accounts_, account, kAccount, now_ms), wait_for(addresses_, address, kAddress, now_ms));
}

void LoginThrottle::record_failure(const std::string &account, const std::string &address, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  count(accounts_, account, kAccount, now_ms);
  count(addresses_, address, kAddress, now_ms);
}

void LoginThrottle::record_success(const std::string &account) {
  std::lock_guard lock(mutex_);
  accounts_.erase(account);
}

}  // namespace tv
