#pragma once

// The timers of the realtime feed, behind a seam so tests drive the clock.

#include <chrono>
#include <functional>
#include <memory>

namespace quillon::ui {

class RealtimeTimers {
 public:
  // Destroying a handle cancels its timer; that may happen inside its own firing.
  class Handle {
   public:
    virtual ~Handle() = default;
  };
  virtual ~RealtimeTimers() = default;
  virtual std::unique_ptr<Handle> start(std::chrono::milliseconds interval, bool repeat,
                                        std::function<void()> fire) = 0;
};

// QTimer on the calling thread's event loop.
std::shared_ptr<RealtimeTimers> qtRealtimeTimers();

}  // namespace quillon::ui
