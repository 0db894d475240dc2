/*
 * Keeps a list per thread of the ranked mutexes it holds: lock and try_lock add an entry once the
 * mutex is taken, unlock removes it. Each new rank is compared with that list while the check is
 * on.
 */
#include "engine/core/lock_rank.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace quillon::engine {
namespace {

struct Held {
  int rank;
  const char* name;
  const void* id;
};

std::atomic<bool> g_check{false};
std::mutex g_handler_mutex;
std::function<void(const std::string&)> g_handler;
thread_local std::vector<Held> t_held;

void violation(const Held& outer, const char* name, int rank) {
  const std::string text = std::string("lock order: ") + name + " (" + std::to_string(rank) + ") taken under " +
                           outer.name + " (" + std::to_string(outer.rank) + ")";
  // Called from a copy with g_handler_mutex released, so a handler may call set_lock_rank_check
  // without deadlock.
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(g_handler_mutex);
    handler = g_handler;
  }
  if (handler) {
    handler(text);
    return;
  }
  std::fprintf(stderr, "%s\n", text.c_str());
  std::abort();
}

void note_taken(const void* id, const char* name, int rank) {
  if (!g_check.load(std::memory_order_relaxed)) return;
  for (const Held& h : t_held) {
    // Equal ranks count as a violation too: ui_snapshot taken under mirror, both 60, is reported.
    if (h.rank >= rank) {
      violation(h, name, rank);
      break;
    }
  }
  t_held.push_back({rank, name, id});
}

}  // namespace

void set_lock_rank_check(bool on, std::function<void(const std::string&)> handler) {
  {
    std::lock_guard lock(g_handler_mutex);
    g_handler = std::move(handler);
  }
  g_check.store(on);
}

void RankedMutex::lock() {
  mutex_.lock();
  note_taken(this, name_, static_cast<int>(rank_));
}

bool RankedMutex::try_lock() {
  if (!mutex_.try_lock()) return false;
  note_taken(this, name_, static_cast<int>(rank_));
  return true;
}

void RankedMutex::unlock() {
  // Entries are dropped whether or not the check is on, so switching it
  // off while a lock is held leaves no stale entry behind.
  auto it = std::find_if(t_held.rbegin(), t_held.rend(), [this](const Held& h) { return h.id == this; });
  // The base of a reverse iterator lies one element further on, so next(it).base() points at the
  // entry found.
  if (it != t_held.rend()) t_held.erase(std::next(it).base());
  mutex_.unlock();
}

}  // namespace quillon::engine
