#pragma once

// Engine mutexes that know their place in the lock order. With the check
// switched on, taking a mutex whose rank is not above every rank the thread
// already holds is reported to the handler (tests) or aborts.

#include <functional>
#include <mutex>
#include <string>

namespace quillon::engine {

enum class LockRank : int {
  messaging = 10,
  run = 20,
  call_handling = 25,
  worker_status = 30,
  command = 40,
  calls = 50,
  mirror = 60,
  ui_snapshot = 60,
  leaf = 80,  // latest call, last error, message waiting, event callback
  storage_probe = 85,  // taken by failures reported under any lock above
  app_log = 90,
};

// Off by default; `handler` null aborts with the two ranks.
void set_lock_rank_check(bool on, std::function<void(const std::string&)> handler = nullptr);

class RankedMutex {
 public:
  explicit RankedMutex(LockRank rank, const char* name) : rank_(rank), name_(name) {}
  RankedMutex(const RankedMutex&) = delete;
  RankedMutex& operator=(const RankedMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();

 private:
  std::mutex mutex_;
  const LockRank rank_;
  const char* const name_;
};

}  // namespace quillon::engine
