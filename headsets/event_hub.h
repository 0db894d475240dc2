#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "headsets/adapter.h"
#include "headsets/call_state.h"

namespace headsets {

// The meeting point of the headset channel and the vendor adapters: one
// worker thread makes every adapter (and so every SDK) call, fed by a task
// queue; the adapters' events wait in a bounded queue until the UI polls.
class HeadsetEventHub {
 public:
  // Makes the adapters at the first start, in the order they are started.
  using AdapterFactory = std::function<std::vector<std::unique_ptr<Adapter>>(PostTask, EmitEvent, Clock)>;

  struct Options {
    Clock clock;                                        // steady clock when empty
    std::chrono::milliseconds idle{1000};               // worker wait before re-applying the call state
    AdapterFactory factory;                             // Jabra then Yealink when empty
  };

  static constexpr size_t kMaxEvents = 1024;
  static constexpr size_t kMaxCalls = 256;
  static constexpr int64_t kActionLifetimeNs = 1'000'000'000;

  // The process-wide hub, created on first use; shut down at exit.
  static HeadsetEventHub& instance();

  explicit HeadsetEventHub(Options options);
  ~HeadsetEventHub();
  HeadsetEventHub(const HeadsetEventHub&) = delete;
  HeadsetEventHub& operator=(const HeadsetEventHub&) = delete;

  void start(const std::string& sdk_folder, const std::string& jabra_app_id, const std::string& yealink_app_id);
  void stop();
  void refresh();
  void enable_device(const std::string& device_key, int enabled);
  void set_call_state(unsigned flags, const char* focus_call, const char* ringing_call);
  void set_call_state_with_calls(unsigned flags, const char* focus_call, const char* ringing_call,
                                 const HeadsetCallRecord* calls, unsigned count);
  // The oldest deliverable event, or null. The text stays valid until the
  // next poll.
  const char* poll();

  void post(Task task);
  void push_event(std::string text);
  // Runs on the pushing thread when an event comes to an empty queue, so
  // that the UI needs to poll only once told; empty to stop. It must not
  // call the hub.
  void set_arrival_listener(std::function<void()> listener);

 private:
  struct Event {
    int64_t queued_ns;
    std::string text;
  };

  void run();
  void post_call_state(HeadsetCallState state);
  void clear_events();

  Clock clock_;
  std::chrono::milliseconds idle_;
  AdapterFactory factory_;

  std::mutex task_mutex_;
  std::condition_variable task_ready_;
  std::deque<Task> tasks_;

  std::mutex event_mutex_;
  std::deque<Event> events_;
  std::string last_polled_;
  // Held while the listener runs: once set_arrival_listener returns, the
  // old one runs no more.
  std::mutex arrival_mutex_;
  std::function<void()> arrival_;

  // Worker thread only.
  std::vector<std::unique_ptr<Adapter>> adapters_;
  bool started_ = false;
  bool exit_requested_ = false;

  std::thread worker_;
};

}  // namespace headsets
