#pragma once

// Lets other threads end a SIP worker's socket wait: whoever hands the
// worker work (a command, a messaging action, a flag change) signals it, so
// the worker can sleep until its next timer instead of polling.

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace quillon::sip {

class WakeSignal {
 public:
  WakeSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~WakeSignal() {
    if (fd_ >= 0) ::close(fd_);
  }
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // -1 when the descriptor could not be made: the worker then polls.
  int fd() const { return fd_; }
  void signal() const {
    if (fd_ < 0) return;
    const uint64_t one = 1;
    // A full counter already wakes the reader.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
  }
  void drain() const {
    if (fd_ < 0) return;
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
  }

 private:
  int fd_;
};

// The signals of the sessions running now; work queued for "whichever
// worker owns it" wakes them all, and each looks for its own.
class WakeHub {
 public:
  class Membership {
   public:
    Membership(WakeHub& hub, const WakeSignal& signal) : hub_(hub), signal_(signal) { hub_.add(signal_); }
    ~Membership() { hub_.remove(signal_); }
    Membership(const Membership&) = delete;
    Membership& operator=(const Membership&) = delete;

   private:
    WakeHub& hub_;
    const WakeSignal& signal_;
  };

  void signal_all() const {
    std::lock_guard lock(mutex_);
    for (const WakeSignal* s : members_) s->signal();
  }

 private:
  void add(const WakeSignal& s) {
    std::lock_guard lock(mutex_);
    members_.push_back(&s);
  }
  void remove(const WakeSignal& s) {
    std::lock_guard lock(mutex_);
    const auto found = std::find(members_.begin(), members_.end(), &s);
    if (found != members_.end()) members_.erase(found);
  }

  mutable std::mutex mutex_;
  std::vector<const WakeSignal*> members_;
};

}  // namespace quillon::sip
