#pragma once

#include <QThread>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quillon::uikit::testing {

// A thread with its own Qt event loop, standing in for the host thread.
class HostThread {
 public:
  HostThread();
  ~HostThread();
  HostThread(const HostThread&) = delete;
  HostThread& operator=(const HostThread&) = delete;

  QThread* thread() const { return thread_.get(); }
  // Runs fn on the thread and waits for it (tests only: the channels never wait).
  void run(const std::function<void()>& fn);
  // Queues fn to run on the thread.
  void post(std::function<void()> fn);

 private:
  void run_queued();

  std::unique_ptr<QThread> thread_;
  QObject* context_ = nullptr;
  // The work itself goes through a queue of ours, whose lock race checkers
  // can see; Qt's event only wakes the thread.
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<std::function<void()>> queue_;
};

// Runs the calling thread's events until done() holds or the limit passes.
bool wait_until(const std::function<bool()>& done, int limit_ms = 60000);

}  // namespace quillon::uikit::testing
