/*
 * Replaces real timers with a list that is searched for the earliest due entry each time the clock
 * moves. The list and the handles share each timer, so dropping a handle only marks it dead.
 */
#pragma once

// Realtime timers on a clock the test moves: they fire in due order, and
// only inside advance().

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/messaging/hosted/realtime_timers.h"

namespace quillon::ui::testing {

class ManualTimers : public RealtimeTimers {
 public:
  struct Timer {
    int64_t due;
    int64_t interval;
    bool repeat;
    std::function<void()> fire;
    bool alive = true;
  };
  class TimerHandle : public Handle {
   public:
    explicit TimerHandle(std::shared_ptr<Timer> t) : timer_(std::move(t)) {}
    ~TimerHandle() override { timer_->alive = false; }

   private:
    std::shared_ptr<Timer> timer_;
  };

  std::unique_ptr<Handle> start(std::chrono::milliseconds interval, bool repeat, std::function<void()> fire) override {
    auto timer = std::make_shared<Timer>(Timer{now + interval.count(), interval.count(), repeat, std::move(fire)});
    timers.push_back(timer);
    ++started;
    return std::make_unique<TimerHandle>(timer);
  }
  // A 10 ms repeating timer under advance(25) from 0 fires at 10 and 20, then is due at 30 with
  // now at 25.
  void advance(std::chrono::milliseconds by) {
    const int64_t target = now + by.count();
    for (;;) {
      std::shared_ptr<Timer> next;
      for (const auto& t : timers) {
        // The strict comparison lets the timer started first win a tie.
        if (t->alive && t->due <= target && (!next || t->due < next->due)) next = t;
      }
      if (!next) break;
      now = next->due;
      if (next->repeat) {
        // Rescheduled before firing, so the callback sees a settled state. A repeating interval
        // must be positive, or this loop never ends.
        next->due += next->interval;
      } else {
        next->alive = false;
      }
      auto fire = next->fire;  // the handle may go while it runs
      fire();
    }
    now = target;
  }
  size_t live() const {
    return std::count_if(timers.begin(), timers.end(), [](const auto& t) { return t->alive; });
  }

  int64_t now = 0;
  int started = 0;
  std::vector<std::shared_ptr<Timer>> timers;
};

}  // namespace quillon::ui::testing
