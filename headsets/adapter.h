#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "headsets/call_state.h"

namespace headsets {

using Task = std::function<void()>;
// Appends a task to the hub's queue; the task runs later on its worker.
using PostTask = std::function<void(Task)>;
// Appends one event text to the hub's event queue; safe from any thread.
using EmitEvent = std::function<void(std::string)>;
// Monotonic time in nanoseconds.
using Clock = std::function<int64_t()>;

int64_t steady_now_ns();

// A vendor headset SDK as the hub drives it. Every operation runs on the
// hub's worker thread.
class Adapter {
 public:
  virtual ~Adapter() = default;
  virtual void start(const std::string& sdk_folder, const std::string& app_id) = 0;
  virtual void stop() = 0;
  virtual void set_call_state(const HeadsetCallState& state) = 0;
  virtual void set_device_enabled(const std::string& device_key, bool enabled) = 0;
  virtual void apply_call_state() = 0;
  virtual void release_devices() = 0;
};

std::unique_ptr<Adapter> make_jabra_adapter(PostTask post_task, EmitEvent emit_event, Clock clock);
std::unique_ptr<Adapter> make_yealink_adapter(PostTask post_task, EmitEvent emit_event, Clock clock);

}  // namespace headsets
