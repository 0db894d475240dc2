/*
 * Drives the headsets of one SDK through a function table chosen at compile time. SDK callbacks
 * enter by static functions, which have no `this` and so need `current_adapter` to reach the
 * instance; the matching member handlers then work on `devices_`. Call state set from above goes
 * the other way, out to the claimed devices as indicator or call-list calls.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "headsets/adapter.h"
#include "headsets/sdk_api.h"

namespace headsets {

// The adapter over one vendor's SDK; `Api` is its function table
// (JabraApi or YealinkApi). Every member runs on the hub's worker thread
// except the static SDK callbacks, which only copy and post.
template <class Api>
class UsbAdapter final : public Adapter {
 public:
  UsbAdapter(PostTask post_task, EmitEvent emit_event, Clock clock);
  ~UsbAdapter() override;

  void start(const std::string& sdk_folder, const std::string& app_id) override;
  void stop() override;
  void set_call_state(const HeadsetCallState& state) override;
  void set_device_enabled(const std::string& device_key, bool enabled) override;
  void apply_call_state() override;
  void release_devices() override;

 private:
  static constexpr bool kYealink = std::is_same_v<Api, YealinkApi>;

  struct SdkDevice {
    std::string key;
    std::string announcement;
    bool enabled = false;
    bool claimed = false;
    // While this is false, every indicator value is sent again, even those equal to the `last_`
    // fields, so a failed step gets another try.
    bool synced = false;
    bool last_off_hook = false;
    bool last_ringer = false;
    bool last_mute = false;
    bool last_hold = false;
  };

  void report(const char* status);
  void sync_device(uint16_t id, SdkDevice& device);
  void release_device(uint16_t id, SdkDevice& device);
  void indicator_step(uint16_t id, SdkDevice& device);
  bool indicators_off(uint16_t id);
  bool set_ringer(uint16_t id, bool on);
  bool set_mute(uint16_t id, bool on);
  bool set_hold(uint16_t id, bool on);
  bool jabra_may_drive();
  // Yealink: the focus rule, which connects to the companion when needed.
  bool in_focus();
  bool send_call_action(uint16_t id, int32_t sdk_call_id, std::string_view action);
  bool sync_calls(uint16_t id, const std::vector<HeadsetCall>& calls);
  void forget_device(uint16_t id);

  void device_arrived(uint32_t generation, uint16_t id, uint16_t vendor_id, uint16_t product_id,
                      const std::string& name, const std::string& path, const std::string& serial, bool supported);
  void device_removed(uint32_t generation, uint16_t id);
  // `state` is the call state copied at the press, so a press made while ringing still answers if
  // the state changes before the task runs.
  void button(uint32_t generation, uint16_t id, int32_t code, bool pressed, int64_t at_ns,
              const HeadsetCallState& state);
  void call_action(uint32_t generation, int64_t at_ns, uint16_t id, int32_t sdk_call_id, int32_t code);

  static void on_device_attached(SdkDeviceInfo info) noexcept;
  static void on_device_removed(uint16_t id) noexcept;
  static void on_translated_input(uint16_t id, int32_t code, bool pressed) noexcept;
  static void on_call_action(uint16_t id, int32_t sdk_call_id, int32_t code) noexcept;
  static int32_t call_action_forwarder(uint16_t id, int32_t sdk_call_id, int32_t code) noexcept;

  // Static members of a template exist once per `Api`, so the two SDKs do not share this pointer.
  static std::atomic<UsbAdapter*> current_adapter;
  static std::atomic<void (*)(uint16_t, int32_t, int32_t)> call_action_handler;

  Api api_;
  PostTask post_task_;
  EmitEvent emit_event_;
  std::atomic<uint32_t> generation_{0};
  // Not reset by stop(): a device keyed jabra:2 before a restart comes back as jabra:3.
  uint64_t device_counter_ = 0;
  bool started_ = false;
  HeadsetCallState call_state_;
  std::mutex state_mutex_;
  std::map<uint16_t, SdkDevice> devices_;
  Clock clock_;
};

// The members are defined outside this header, so another `Api` needs its own explicit
// instantiation to link.
extern template class UsbAdapter<JabraApi>;
extern template class UsbAdapter<YealinkApi>;

}  // namespace headsets
