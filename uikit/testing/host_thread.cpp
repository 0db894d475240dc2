/*
 * Runs functions on a separate thread by pairing a locked queue with Qt wake events: post adds to
 * the queue and wakes the Waker living on that thread, which drains it through run_queued. The
 * blocking run is a post followed by a wait on a flag under the same mutex.
 */
#include "uikit/testing/host_thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace quillon::uikit::testing {

namespace {

const QEvent::Type kWake = static_cast<QEvent::Type>(QEvent::registerEventType());

// Runs the thread's queue when woken.
class Waker : public QObject {
 public:
  Waker(std::mutex& mutex, std::function<void()> run) : mutex_(mutex), run_(std::move(run)) {}
  bool is_wake(QEvent* event) {
    std::lock_guard lock(mutex_);
    return event->type() == kWake;
  }
  bool event(QEvent* event) override {
    // The run queue's lock orders the event's contents too (it is held
    // while the event is posted), which race checkers cannot see in Qt.
    if (!is_wake(event)) return QObject::event(event);
    // The lock taken in is_wake is released by now; run_queued locks the same non-recursive mutex
    // and would otherwise deadlock.
    run_();
    return true;
  }

 private:
  std::mutex& mutex_;
  std::function<void()> run_;
};

}  // namespace

HostThread::HostThread() : thread_(std::make_unique<QThread>()) {
  thread_->setObjectName("host");
  context_ = new Waker(mutex_, [this] { run_queued(); });
  context_->moveToThread(thread_.get());
  thread_->start();
}

HostThread::~HostThread() {
  QObject* context = context_;
  run([context] { delete context; });
  thread_->quit();
  thread_->wait();
}

// Must not be called from the host thread itself, which would then wait for work that only it can
// run.
void HostThread::run(const std::function<void()>& fn) {
  bool finished = false;
  post([&] {
    fn();
    std::lock_guard lock(mutex_);
    finished = true;
    done_.notify_all();
  });
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return finished; });
}

void HostThread::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  QCoreApplication::postEvent(context_, new QEvent(kWake));
}

void HostThread::run_queued() {
  std::unique_lock lock(mutex_);
  // One wake empties the queue: after three quick posts the first event may run all three
  // functions, and the other two find nothing.
  while (!queue_.empty()) {
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked while fn runs, so that fn can post more work; the loop picks that up too.
    lock.unlock();
    fn();
    lock.lock();
  }
}

bool wait_until(const std::function<bool()>& done, int limit_ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of 0.
    if (timer.elapsed() > limit_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    QThread::msleep(1);
  }
  return true;
}

}  // namespace quillon::uikit::testing
