/*
 * Runs all adapter calls on one worker thread and keeps the adapters' events for a reader that
 * polls. The public control calls only wrap their work in a task and return before it has run; the
 * worker takes tasks in the order posted, so whether the hub is started is judged when a task
 * runs, not when it was posted. Events go the other way through a queue with its own mutex, which
 * push_event fills and poll empties from the front. When no task comes within the idle time, the
 * worker re-applies the call state.
 */
#include "headsets/event_hub.h"

#include <cstring>
#include <utility>

#include "headsets/sdk_events.h"

namespace headsets {

int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

std::string text_or_empty(const char* text) { return text ? std::string(text) : std::string(); }

std::vector<std::unique_ptr<Adapter>> vendor_adapters(PostTask post, EmitEvent emit, Clock clock) {
  std::vector<std::unique_ptr<Adapter>> adapters;
  // The order matters: start hands out the app ids by position.
  adapters.push_back(make_jabra_adapter(post, emit, clock));
  adapters.push_back(make_yealink_adapter(post, emit, clock));
  return adapters;
}

}  // namespace

HeadsetEventHub& HeadsetEventHub::instance() {
  static HeadsetEventHub hub(Options{});
  return hub;
}

HeadsetEventHub::HeadsetEventHub(Options options)
    : clock_(options.clock ? std::move(options.clock) : Clock(steady_now_ns)),
      idle_(options.idle),
      factory_(options.factory ? std::move(options.factory) : AdapterFactory(vendor_adapters)) {
  // The thread starts in the body, when all members are built, because run uses them at once.
  worker_ = std::thread([this] { run(); });
}

HeadsetEventHub::~HeadsetEventHub() {
  post([this] {
    for (auto& adapter : adapters_) adapter->stop();
    // The flag is set by a task, so tasks posted earlier still run first and the flag needs no
    // lock.
    exit_requested_ = true;
  });
  worker_.join();
  adapters_.clear();
}

void HeadsetEventHub::post(Task task) {
  {
    std::lock_guard lock(task_mutex_);
    tasks_.push_back(std::move(task));
  }
  task_ready_.notify_one();
}

void HeadsetEventHub::push_event(std::string text) {
  bool first = false;
  {
    std::lock_guard lock(event_mutex_);
    int64_t now = clock_();
    // Taken before the overflow clears the queue, so an overflow does not count as an arrival at
    // an empty queue.
    first = events_.empty();
    // The 1025th waiting event drops the 1024 before it and leaves two entries: the overflow event
    // and the new one.
    if (events_.size() >= kMaxEvents) {
      events_.clear();
      events_.push_back({now, std::string(kOverflowEvent)});
    }
    events_.push_back({now, std::move(text)});
  }
  if (!first) return;
  std::lock_guard lock(arrival_mutex_);
  if (arrival_) arrival_();
}

void HeadsetEventHub::set_arrival_listener(std::function<void()> listener) {
  std::lock_guard lock(arrival_mutex_);
  arrival_ = std::move(listener);
}

void HeadsetEventHub::clear_events() {
  std::lock_guard lock(event_mutex_);
  events_.clear();
}

void HeadsetEventHub::run() {
  while (!exit_requested_) {
    Task task;
    {
      std::unique_lock lock(task_mutex_);
      // The idle wait uses the real steady clock, not clock_, which only stamps and ages events.
      auto deadline = std::chrono::steady_clock::now() + idle_;
      task_ready_.wait_until(lock, deadline, [this] { return !tasks_.empty(); });
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
    }
    // The task runs with the queue unlocked, so it may itself post further tasks.
    try {
      if (task) {
        task();
      } else if (started_) {
        for (auto& adapter : adapters_) adapter->apply_call_state();
      }
    } catch (...) {
      // A throw ends only the current task, so adapters later in its loop are not called. The
      // inner try is needed because push_event can throw too, and an exception leaving the thread
      // function would end the process.
      try {
        push_event(std::string(kNativeErrorEvent));
      } catch (...) {
      }
    }
  }
}

void HeadsetEventHub::start(const std::string& sdk_folder, const std::string& jabra_app_id,
                            const std::string& yealink_app_id) {
  post([this, sdk_folder, jabra_app_id, yealink_app_id] {
    if (started_) return;
    // stop keeps the adapters, so a later start reuses them and the factory is not called again.
    if (adapters_.empty()) {
      adapters_ = factory_([this](Task t) { post(std::move(t)); }, [this](std::string e) { push_event(std::move(e)); },
                           clock_);
    }
    started_ = true;
    if (adapters_.size() > 0) adapters_[0]->start(sdk_folder, jabra_app_id);
    if (adapters_.size() > 1) adapters_[1]->start(sdk_folder, yealink_app_id);
  });
}

void HeadsetEventHub::stop() {
  post([this] {
    started_ = false;
    for (auto& adapter : adapters_) adapter->stop();
    // Cleared after the adapters have stopped, so events they push while stopping go as well.
    clear_events();
  });
}

void HeadsetEventHub::refresh() {
  post([this] {
    clear_events();
    // Pushed after the clearing and before the devices are released, so the reader sees the reset
    // ahead of what the adapters then announce.
    push_event(std::string(kResetEvent));
    if (!started_) return;
    for (auto& adapter : adapters_) adapter->release_devices();
  });
}

void HeadsetEventHub::enable_device(const std::string& device_key, int enabled) {
  post([this, device_key, on = enabled != 0] {
    if (!started_) return;
    for (auto& adapter : adapters_) adapter->set_device_enabled(device_key, on);
  });
}

void HeadsetEventHub::post_call_state(HeadsetCallState state) {
  post([this, state = std::move(state)] {
    if (!started_) return;
    for (auto& adapter : adapters_) adapter->set_call_state(state);
  });
}

namespace {

HeadsetCallState flags_state(unsigned flags, const char* focus_call, const char* ringing_call) {
  HeadsetCallState state;
  // One bit for each flag: 0b1101 is ringing, held and muted, but not off hook.
  state.ringing = flags & 1;
  state.off_hook = flags & 2;
  state.held = flags & 4;
  state.muted = flags & 8;
  state.focus_call = text_or_empty(focus_call);
  state.ringing_call = text_or_empty(ringing_call);
  return state;
}

}  // namespace

void HeadsetEventHub::set_call_state(unsigned flags, const char* focus_call, const char* ringing_call) {
  post_call_state(flags_state(flags, focus_call, ringing_call));
}

void HeadsetEventHub::set_call_state_with_calls(unsigned flags, const char* focus_call, const char* ringing_call,
                                                const HeadsetCallRecord* calls, unsigned count) {
  // A bad list drops the whole update. A null list with count 0 is valid and reports that there
  // are no calls.
  if (count > kMaxCalls || (count != 0 && calls == nullptr)) return;
  HeadsetCallState state = flags_state(flags, focus_call, ringing_call);
  state.has_calls = true;
  for (unsigned i = 0; i < count; ++i) {
    const HeadsetCallRecord& r = calls[i];
    // The cast turns a negative phase into a huge number (-1 becomes 4294967295), so one
    // comparison refuses both ends. Only the bad record is skipped.
    if (r.id == nullptr || r.id[0] == '\0' || static_cast<uint32_t>(r.phase) > 3) continue;
    state.calls.push_back({r.id, r.phase, r.incoming != 0, r.muted != 0});
  }
  post_call_state(std::move(state));
}

const char* HeadsetEventHub::poll() {
  std::lock_guard lock(event_mutex_);
  while (!events_.empty()) {
    Event event = std::move(events_.front());
    events_.pop_front();
    static constexpr std::string_view kActionPrefix = R"({"type":"action")";
    // Only actions expire, and only when older than the limit: at exactly one second they are
    // still delivered.
    if (event.text.compare(0, kActionPrefix.size(), kActionPrefix) == 0 &&
        clock_() - event.queued_ns > kActionLifetimeNs)
      continue;
    // The text moves into a member so that the returned pointer outlives the queue entry. A poll
    // that returns null leaves it unchanged.
    last_polled_ = std::move(event.text);
    return last_polled_.c_str();
  }
  return nullptr;
}

}  // namespace headsets
