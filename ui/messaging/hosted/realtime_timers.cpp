/*
 * Runs each realtime timer on a QTimer of its own, owned by the handle that start() returns.
 */
#include "ui/messaging/hosted/realtime_timers.h"

#include <QPointer>
#include <QTimer>

namespace quillon::ui {
namespace {

class QtHandle : public RealtimeTimers::Handle {
 public:
  QtHandle(std::chrono::milliseconds interval, bool repeat, std::function<void()> fire) : timer_(new QTimer) {
    timer_->setSingleShot(!repeat);
    timer_->setInterval(interval);
    // The timer is also the context object, so the connection ends when the timer is deleted.
    QObject::connect(timer_, &QTimer::timeout, timer_, std::move(fire));
    timer_->start();
  }
  // Later, as the handle may go inside the timer's own timeout.
  ~QtHandle() override {
    // The pointer is null if the timer was already deleted elsewhere. Otherwise stop() prevents
    // another firing while the deletion waits for the event loop.
    if (!timer_) return;
    timer_->stop();
    timer_->deleteLater();
  }

 private:
  QPointer<QTimer> timer_;
};

class QtTimers : public RealtimeTimers {
 public:
  std::unique_ptr<Handle> start(std::chrono::milliseconds interval, bool repeat, std::function<void()> fire) override {
    return std::make_unique<QtHandle>(interval, repeat, std::move(fire));
  }
};

}  // namespace

std::shared_ptr<RealtimeTimers> qtRealtimeTimers() { return std::make_shared<QtTimers>(); }

}  // namespace quillon::ui
