/*
 * Connects the headsets of one vendor SDK, selected by the Api parameter, to the application's
 * call state. State changes flow down through sync_device into indicator or call commands, and
 * button reports flow back up as action events. SDK callbacks run on vendor threads, so they only
 * copy their arguments and post a task; device bookkeeping happens in those tasks and in the
 * public methods, which must share one thread. Each task carries the generation it was posted
 * under, and start and stop advance that number so that leftovers from an earlier session are
 * ignored.
 */
#include "headsets/usb_adapter.h"

#include <algorithm>
#include <utility>

#include "headsets/sdk_events.h"
#include "headsets/sdk_library.h"

namespace headsets {
namespace {

// One second in clock_ nanoseconds. A press stamped at 5.0 s is still handled at 6.0 s but dropped
// at 6.2 s.
constexpr int64_t kPressLifetimeNs = 1'000'000'000;
constexpr uint8_t kZeroBlock[16] = {};

// HID telephony usages. Each vendor's own button codes are mapped onto these so that button needs
// just one decision table.
constexpr uint16_t kHookSwitch = 0x20;
constexpr uint16_t kFlash = 0x21;
constexpr uint16_t kHold = 0x23;
constexpr uint16_t kDrop = 0x26;
constexpr uint16_t kPhoneMute = 0x2F;

}  // namespace

// The SDK callbacks carry no user pointer, so they find their adapter here. There is one slot per
// Api type: the two vendors can run side by side, but a second adapter of the same vendor would
// take over the slot.
template <class Api>
std::atomic<UsbAdapter<Api>*> UsbAdapter<Api>::current_adapter{nullptr};
// The SDK is given the fixed forwarder, which reads this slot on every call. Storing null turns
// late calls into no-ops.
template <class Api>
std::atomic<void (*)(uint16_t, int32_t, int32_t)> UsbAdapter<Api>::call_action_handler{nullptr};

template <class Api>
UsbAdapter<Api>::UsbAdapter(PostTask post_task, EmitEvent emit_event, Clock clock)
    : post_task_(std::move(post_task)), emit_event_(std::move(emit_event)), clock_(std::move(clock)) {}

template <class Api>
UsbAdapter<Api>::~UsbAdapter() {
  // Must come before the library is closed, because stop still calls into it.
  stop();
  close_sdk_library(api_.library);
}

template <class Api>
void UsbAdapter<Api>::report(const char* status) {
  emit_event_(status_event(Api::kProvider, status));
}

template <class Api>
void UsbAdapter<Api>::start(const std::string& sdk_folder, const std::string& app_id) {
  if (started_) return;
  if (app_id.empty()) return report("needsAppId");
  if (!api_.load(sdk_folder)) return report("libraryUnavailable");
  // Advanced before initialisation, since devices may already be reported while it runs and their
  // tasks need the new number.
  generation_.fetch_add(1);
  // Published before initialize for the same reason: a callback that finds no adapter here returns
  // without posting anything.
  current_adapter.store(this);
  api_.set_app_id(app_id.c_str());
  if constexpr (kYealink) {
    started_ = api_.initialize(nullptr, on_device_attached, on_device_removed, nullptr, on_translated_input, false);
  } else {
    started_ =
        api_.initialize(nullptr, on_device_attached, on_device_removed, nullptr, on_translated_input, false, nullptr);
  }
  if (!started_) {
    // Tasks posted during the failed attempt now carry an outdated generation.
    generation_.fetch_add(1);
    current_adapter.store(nullptr);
    return report("initializationFailed");
  }
  if constexpr (kYealink) {
    // Stored before registration, so the first call action already finds its handler.
    call_action_handler.store(on_call_action);
    api_.register_call_action(call_action_forwarder);
  }
  api_.set_std_hid_events(true);
  // A failed connection does not fail the start. jabra_may_drive treats it as permission to drive,
  // while in_focus tries to connect again.
  api_.connected = api_.connect(kCompanionClientId, kCompanionAppName);
  api_.set_ready(true);
  report("ready");
}

template <class Api>
void UsbAdapter<Api>::stop() {
  if (!started_) return;
  // Advanced first, so reports still queued from this session stay ignored even if the adapter is
  // started again before they run.
  generation_.fetch_add(1);
  // Devices are released while the SDK is still initialised and connected, because switching
  // indicators off and the focus check need both.
  for (auto& [id, device] : devices_) release_device(id, device);
  api_.set_ready(false);
  if (api_.connected) {
    api_.disconnect();
    api_.connected = false;
  }
  api_.set_std_hid_events(false);
  api_.uninitialize();
  if constexpr (kYealink) {
    call_action_handler.store(nullptr);
    api_.call_tables.clear();
    api_.call_list_devices.clear();
  }
  started_ = false;
  // Cleared after uninitialize, so a callback that arrives during shutdown still finds an adapter
  // and its task is then rejected.
  current_adapter.store(nullptr);
  devices_.clear();
  std::lock_guard lock(state_mutex_);
  call_state_ = HeadsetCallState{};
}

template <class Api>
void UsbAdapter<Api>::set_call_state(const HeadsetCallState& state) {
  {
    // Guards against on_translated_input copying the state on a vendor thread. Reads on this
    // thread need no lock, as nothing else writes it.
    std::lock_guard lock(state_mutex_);
    call_state_ = state;
  }
  apply_call_state();
}

template <class Api>
void UsbAdapter<Api>::apply_call_state() {
  // Can be called again without a new state, to retry steps that failed or to react to a focus
  // change. A device that is disabled but still claimed is one whose release did not go through,
  // so it is released again.
  if (!started_) return;
  for (auto& [id, device] : devices_) {
    if (device.enabled)
      sync_device(id, device);
    else if (device.claimed)
      release_device(id, device);
  }
}

template <class Api>
void UsbAdapter<Api>::set_device_enabled(const std::string& device_key, bool enabled) {
  for (auto& [id, device] : devices_) {
    if (device.key != device_key) continue;
    // Set before the sync or release, so the choice stands even when the SDK refuses the command.
    device.enabled = enabled;
    if (enabled)
      sync_device(id, device);
    else
      release_device(id, device);
    return;
  }
}

template <class Api>
void UsbAdapter<Api>::release_devices() {
  if (!started_) return;
  for (auto& [id, device] : devices_) {
    device.enabled = false;
    release_device(id, device);
    // Sends a copy of the stored arrival event, so the device is announced again under its old key
    // and the stored text survives for next time.
    emit_event_(std::string(device.announcement));
  }
}

template <class Api>
bool UsbAdapter<Api>::jabra_may_drive() {
  // Without a companion connection there is no focus to ask about, so driving is allowed. With
  // one, focus decides.
  return !api_.connected || api_.is_in_focus();
}

template <class Api>
bool UsbAdapter<Api>::in_focus() {
  // The opposite default to jabra_may_drive: no connection counts as no focus. The check has a
  // side effect, as it retries the connection and signals readiness once that succeeds.
  if (!api_.connected) {
    api_.connected = api_.connect(kCompanionClientId, kCompanionAppName);
    if (api_.connected) api_.set_ready(true);
  }
  return api_.connected && api_.is_in_focus();
}

template <class Api>
void UsbAdapter<Api>::sync_device(uint16_t id, SdkDevice& device) {
  const HeadsetCallState& state = call_state_;  // written only on this thread
  // With nothing ringing and no call off hook the device is given back rather than updated.
  if (!state.ringing && !state.off_hook) return release_device(id, device);
  if constexpr (kYealink) {
    if (!in_focus()) {
      // Dirty calls get their hold and mute state sent again once focus returns, even if the
      // recorded values already match.
      for (auto& [call_id, call] : api_.call_tables[id]) call.dirty = true;
      device.claimed = device.synced = false;
      return;
    }
    if (!device.claimed) {
      if (!api_.connected) {
        api_.connected = api_.connect(kCompanionClientId, kCompanionAppName);
        if (api_.connected) api_.set_ready(true);
      }
      device.claimed = api_.connected && api_.is_in_focus();
      if (!device.claimed) return;
    }
    if (state.has_calls && api_.is_feature_supported(id, YealinkApi::kCallListFeature)) {
      // Membership switches the input path: button ignores this device from now on and call_action
      // handles it.
      api_.call_list_devices.insert(id);
      // The result can be ignored because the call table records completed steps only, so the next
      // pass resumes at the one that failed.
      sync_calls(id, state.calls);
      return;
    }
  } else {
    if (!jabra_may_drive()) {
      if (device.claimed) api_.release_lock(id);
      // Clearing synced makes the next claim resend all four indicators.
      device.claimed = device.synced = false;
      return;
    }
    if (!device.claimed) {
      // A result of 0 means the lock was granted. Otherwise nothing is sent, and the next pass
      // asks again.
      device.claimed = api_.get_lock(id) == 0;
      if (!device.claimed) return;
    }
  }
  indicator_step(id, device);
}

template <class Api>
bool UsbAdapter<Api>::set_ringer(uint16_t id, bool on) {
  // An indicator the device lacks counts as success. Otherwise such a device would never become
  // synced or be fully released.
  return !api_.is_ringer_supported(id) || api_.set_ringer(id, on) == 0;
}

template <class Api>
bool UsbAdapter<Api>::set_mute(uint16_t id, bool on) {
  return !api_.is_mute_supported(id) || api_.set_mute(id, on) == 0;
}

template <class Api>
bool UsbAdapter<Api>::set_hold(uint16_t id, bool on) {
  return !api_.is_hold_supported(id) || api_.set_hold(id, on) == 0;
}

template <class Api>
void UsbAdapter<Api>::indicator_step(uint16_t id, SdkDevice& device) {
  const HeadsetCallState& state = call_state_;
  bool ok = true;
  // Once synced, just the differences are sent. Going from ringing to off hook with hold and mute
  // unchanged sends two commands, off hook on and ringer off.
  if (!device.synced || device.last_off_hook != state.off_hook) ok = api_.set_off_hook(id, state.off_hook) == 0;
  // The command stands left of && so that it runs even after an earlier failure.
  if (!device.synced || device.last_ringer != state.ringing) ok = set_ringer(id, state.ringing) && ok;
  if (!device.synced || device.last_hold != state.held) ok = set_hold(id, state.held) && ok;
  if (!device.synced || device.last_mute != state.muted) ok = set_mute(id, state.muted) && ok;
  // A single failure makes the next pass resend everything, so the last values below may be stored
  // even for commands that were refused.
  device.synced = ok;
  device.last_off_hook = state.off_hook;
  device.last_ringer = state.ringing;
  device.last_hold = state.held;
  device.last_mute = state.muted;
}

template <class Api>
bool UsbAdapter<Api>::indicators_off(uint16_t id) {
  // All supported indicators are tried whatever fails on the way, and off hook goes last. True
  // means that none was refused.
  bool ok = set_ringer(id, false);
  ok = set_mute(id, false) && ok;
  ok = set_hold(id, false) && ok;
  ok = api_.set_off_hook(id, false) == 0 && ok;
  return ok;
}

template <class Api>
void UsbAdapter<Api>::release_device(uint16_t id, SdkDevice& device) {
  // An unclaimed device was not taken over, so its indicators are left alone.
  if (!device.claimed) return;
  if constexpr (kYealink) {
    bool focus = in_focus();
    if (api_.call_list_devices.count(id)) {
      if (focus) {
        // An empty list ends every call in the table. On failure the device stays claimed, which
        // lets apply_call_state try again.
        if (!sync_calls(id, {})) return;
      } else {
        // Nothing can be sent without focus, so the table is dropped and later calls get new SDK
        // ids.
        api_.call_tables.erase(id);
      }
      device.claimed = device.synced = false;
      return;
    }
    if (!focus) {
      device.claimed = device.synced = false;
      return;
    }
    if (indicators_off(id))
      device.claimed = device.synced = false;
    else
      device.synced = false;
  } else {
    if (!jabra_may_drive()) {
      // The lock is returned without touching the indicators, since focus lies elsewhere.
      api_.release_lock(id);
      device.claimed = device.synced = false;
      return;
    }
    if (indicators_off(id)) {
      api_.release_lock(id);
      device.claimed = device.synced = false;
    } else {
      // Claim and lock are kept so that a later pass can finish switching the indicators off.
      device.synced = false;
    }
  }
}

template <class Api>
bool UsbAdapter<Api>::send_call_action(uint16_t id, int32_t sdk_call_id, std::string_view action) {
  if constexpr (kYealink) {
    int32_t r = 0;
    if (action == "incoming") {
      r = api_.incoming_call(id, sdk_call_id, kZeroBlock);
      // Besides 0, result 3 is accepted here and result 2 when ending a call, so sync_calls moves
      // on instead of repeating the step.
      return r == 0 || r == 3;
    }
    if (action == "outgoing") {
      r = api_.outgoing_call(id, sdk_call_id, kZeroBlock);
      return r == 0 || r == 3;
    }
    if (action == "answer") return api_.answer_call(id, sdk_call_id) == 0;
    if (action == "end") {
      r = api_.terminate_call(id, sdk_call_id);
      return r == 0 || r == 2;
    }
    if (action == "hold") return api_.hold_call(id, sdk_call_id, kZeroBlock) == 0;
    if (action == "resume") return api_.resume_call(id, sdk_call_id) == 0;
    if (action == "mute") return api_.mute_call(id, sdk_call_id) == 0;
    if (action == "unmute") return api_.unmute_call(id, sdk_call_id) == 0;
  }
  (void)id, (void)sdk_call_id, (void)action;
  return false;
}

template <class Api>
bool UsbAdapter<Api>::sync_calls(uint16_t id, const std::vector<HeadsetCall>& calls) {
  if constexpr (kYealink) {
    // Brings the SDK's calls in line with the list and stops at the first refused command. Each
    // flag is set only after its command was accepted, so a retry does not repeat finished steps.
    auto& table = api_.call_tables[id];
    auto listed = [&](const std::string& call_id) {
      return std::any_of(calls.begin(), calls.end(), [&](const HeadsetCall& c) { return c.id == call_id; });
    };
    // Ends calls that left the list, in ascending SDK call id order.
    std::vector<std::pair<int32_t, std::string>> gone;
    for (const auto& [call_id, call] : table)
      if (!listed(call_id)) gone.emplace_back(call.sdk_call_id, call_id);
    std::sort(gone.begin(), gone.end());
    for (const auto& [sdk_id, call_id] : gone) {
      if (!send_call_action(id, sdk_id, "end")) return false;
      table.erase(call_id);
    }
    std::vector<HeadsetCall> sorted = calls;
    // Phase 3 means on hold. Held calls go first, so one call is put on hold before another is
    // answered or resumed: active A, held B is processed as B, A. Other calls keep their order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const HeadsetCall& a, const HeadsetCall& b) { return a.phase == 3 && b.phase != 3; });
    for (const HeadsetCall& c : sorted) {
      auto it = table.find(c.id);
      if (it == table.end()) {
        // Stops before the increment would overflow the signed counter.
        if (api_.call_id_counter == INT32_MAX) return false;
        SdkCall fresh;
        fresh.sdk_call_id = ++api_.call_id_counter;
        it = table.emplace(c.id, fresh).first;
      }
      SdkCall& call = it->second;
      if (!call.created) {
        if (!send_call_action(id, call.sdk_call_id, c.incoming ? "incoming" : "outgoing")) return false;
        call.created = true;
      }
      // An incoming call first seen in phase 2 sends "incoming" and then "answer". An outgoing one
      // is just marked as answered, with no command.
      if (c.phase >= 2 && !call.answered) {
        if (c.incoming && !send_call_action(id, call.sdk_call_id, "answer")) return false;
        call.answered = true;
      }
      bool hold = c.phase == 3;
      if (c.phase >= 2 && (call.dirty || call.on_hold != hold)) {
        if (!send_call_action(id, call.sdk_call_id, hold ? "hold" : "resume")) return false;
        call.on_hold = hold;
      }
      // mute_known forces the first mute or unmute, because until then the SDK's mute state for
      // this call has not been set.
      if (c.phase >= 2 && (call.dirty || !call.mute_known || call.mute_on != c.muted)) {
        if (!send_call_action(id, call.sdk_call_id, c.muted ? "mute" : "unmute")) return false;
        call.mute_on = c.muted;
        call.mute_known = true;
      }
      // Reached only when every step succeeded, so an early return leaves a dirty call dirty.
      call.dirty = false;
    }
    return true;
  }
  (void)id, (void)calls;
  return false;
}

template <class Api>
void UsbAdapter<Api>::forget_device(uint16_t id) {
  if constexpr (kYealink) {
    // The SDK id may come back for another device, which must not inherit these calls.
    api_.call_tables.erase(id);
    api_.call_list_devices.erase(id);
  }
  (void)id;
}

template <class Api>
void UsbAdapter<Api>::device_arrived(uint32_t generation, uint16_t id, uint16_t vendor_id, uint16_t product_id,
                                     const std::string& name, const std::string& path, const std::string& serial,
                                     bool supported) {
  // Unsupported devices are posted like the others and dropped here, as are reports from an
  // earlier session.
  if (!started_ || generation != generation_.load() || !supported) return;
  // A device must support off hook or, with Yealink, the call list. Without either there is no
  // call state to show on it.
  bool admitted = api_.is_off_hook_supported(id);
  if constexpr (kYealink) admitted = admitted || api_.is_feature_supported(id, YealinkApi::kCallListFeature);
  if (!admitted) return;
  // Every admitted arrival gets a fresh number, so the same headset plugged in again has a new
  // key.
  std::string key = std::string(Api::kProvider) + ":" + std::to_string(++device_counter_);
  auto old = devices_.find(id);
  if (old != devices_.end()) {
    // The SDK id is already in use, so the old key is withdrawn before the new one is announced,
    // and a lock held for it is returned.
    emit_event_(removed_event(old->second.key));
    if constexpr (!kYealink) {
      if (old->second.claimed) api_.release_lock(id);
    }
  }
  std::string event = device_event(Api::kProvider, key, name, path, serial, vendor_id, product_id);
  SdkDevice device;
  device.key = key;
  device.announcement = event;
  devices_[id] = std::move(device);
  forget_device(id);
  emit_event_(std::move(event));
}

template <class Api>
void UsbAdapter<Api>::device_removed(uint32_t generation, uint16_t id) {
  if (!started_ || generation != generation_.load()) return;
  auto it = devices_.find(id);
  // Devices that were not admitted have no entry, so their removal raises no event.
  if (it == devices_.end()) return;
  emit_event_(removed_event(it->second.key));
  devices_.erase(it);
  forget_device(id);
}

template <class Api>
void UsbAdapter<Api>::button(uint32_t generation, uint16_t id, int32_t code, bool pressed, int64_t at_ns,
                             const HeadsetCallState& state) {
  // state is the snapshot taken when the button was pressed, not the current call state.
  if (!started_ || generation != generation_.load() || clock_() - at_ns > kPressLifetimeNs) return;
  auto it = devices_.find(id);
  if (it == devices_.end() || !it->second.enabled || !it->second.claimed) return;
  uint16_t usage = 0;
  if constexpr (kYealink) {
    if (api_.call_list_devices.count(id) || !in_focus()) return;
    switch (code) {
      case 1: usage = kHookSwitch; break;
      case 2: usage = kPhoneMute; break;
      case 3: usage = kFlash; break;
      case 4: usage = kHold; break;
      case 9: usage = kDrop; break;
      default: return;
    }
  } else {
    if (!jabra_may_drive()) return;
    switch (code) {
      case 1: usage = kHookSwitch; break;
      case 2: usage = kPhoneMute; break;
      case 3: usage = kFlash; break;
      case 22: usage = kDrop; break;
      default: return;
    }
  }
  const char* action = nullptr;
  const std::string* call_id = &state.focus_call;
  switch (usage) {
    case kHookSwitch:
      // A press answers the ringing call even while another call is off hook. A release ends the
      // focus call, and does nothing when no call is off hook.
      if (pressed && state.ringing) {
        action = "answer";
        call_id = &state.ringing_call;
      } else if (!pressed && state.off_hook) {
        action = "end";
      }
      break;
    case kPhoneMute:
      // pressed is the mute state asked for. If the call is already muted, a pressed report
      // changes nothing and is ignored.
      if (state.off_hook && pressed != state.muted) action = pressed ? "mute" : "unmute";
      break;
    case kFlash:
      // Flash toggles hold on the press alone, whereas the hold usage below carries the wanted
      // state.
      if (pressed && state.off_hook) action = state.held ? "resume" : "hold";
      break;
    case kHold:
      if (state.off_hook && pressed != state.held) action = pressed ? "hold" : "resume";
      break;
    case kDrop:
      if (pressed && state.ringing) {
        action = "reject";
        call_id = &state.ringing_call;
      }
      break;
  }
  if (!action || call_id->empty()) return;
  // Makes the next sync resend every indicator, whatever the application does with the action.
  it->second.synced = false;
  emit_event_(action_event(Api::kProvider, it->second.key, action, *call_id));
}

template <class Api>
void UsbAdapter<Api>::call_action(uint32_t generation, int64_t at_ns, uint16_t id, int32_t sdk_call_id,
                                  int32_t code) {
  if constexpr (kYealink) {
    if (!started_ || generation != generation_.load() || clock_() - at_ns > kPressLifetimeNs) return;
    auto it = devices_.find(id);
    if (it == devices_.end() || !it->second.enabled || !it->second.claimed) return;
    if (!in_focus() || !api_.call_list_devices.count(id)) return;
    const char* action = nullptr;
    switch (code) {
      case 1: action = "answer"; break;
      case 2: action = "end"; break;
      case 3: action = "hold"; break;
      case 4: action = "resume"; break;
      case 5: action = "reject"; break;
      case 8: action = "mute"; break;
      case 9: action = "unmute"; break;
      default: return;
    }
    auto& table = api_.call_tables[id];
    // The SDK reports its own call number, which is mapped back to the application's id. Entries
    // whose creation was not accepted are skipped.
    auto call = std::find_if(table.begin(), table.end(), [&](const auto& entry) {
      return entry.second.sdk_call_id == sdk_call_id && entry.second.created;
    });
    if (call == table.end()) return;
    // Unlike button, this checks against the current state, so a call that has since left the list
    // is ignored.
    const auto& calls = call_state_.calls;
    auto ui = std::find_if(calls.begin(), calls.end(), [&](const HeadsetCall& c) { return c.id == call->first; });
    if (ui == calls.end()) return;
    std::string_view a = action;
    bool allowed = false;
    // Phase 1 can be answered or rejected, 2 is active and 3 on hold. A "hold" for a call already
    // in phase 3 is dropped.
    if (a == "answer" || a == "reject") allowed = ui->phase == 1;
    else if (a == "end") allowed = ui->phase != 1;
    else if (a == "hold") allowed = ui->phase == 2;
    else if (a == "resume") allowed = ui->phase == 3;
    else if (a == "mute") allowed = ui->phase >= 2 && !ui->muted;
    else if (a == "unmute") allowed = ui->phase >= 2 && ui->muted;
    if (!allowed) return;
    // The next sync then sends hold and mute again, even if the application leaves the call
    // unchanged.
    call->second.dirty = true;
    emit_event_(action_event(Api::kProvider, it->second.key, action, ui->id));
  }
  (void)generation, (void)at_ns, (void)id, (void)sdk_call_id, (void)code;
}

// SDK callbacks: vendor threads inside C frames. They copy, post and return;
// anything that fails drops that one report.

template <class Api>
void UsbAdapter<Api>::on_device_attached(SdkDeviceInfo info) noexcept {
  UsbAdapter* adapter = current_adapter.load();
  if (!adapter) return;
  // Read here rather than in the task, so the number belongs to the session that reported the
  // device.
  uint32_t generation = adapter->generation_.load();
  uint16_t id = info.device_id, vendor = info.vendor_id, product = info.product_id;
  bool supported = info.error_status == 0 && !info.firmware_update && info.vendor_id == Api::kVendorId;
  bool freed = false;
  try {
    std::string name = info.name ? info.name : "";
    std::string path = info.usb_path ? info.usb_path : "";
    std::string serial = info.serial ? info.serial : "";
    // Set before the record is handed back, so an exception from posting cannot lead to a second
    // free below.
    freed = true;
    adapter->api_.free_device_info(info);
    adapter->post_task_([adapter, generation, id, vendor, product, name = std::move(name), path = std::move(path),
                         serial = std::move(serial), supported] {
      adapter->device_arrived(generation, id, vendor, product, name, path, serial, supported);
    });
  } catch (...) {
    // A report that cannot be copied or posted is dropped; the record
    // still goes back to the SDK.
  }
  // Still false only if copying the texts threw.
  if (!freed) adapter->api_.free_device_info(info);
}

template <class Api>
void UsbAdapter<Api>::on_device_removed(uint16_t id) noexcept {
  UsbAdapter* adapter = current_adapter.load();
  if (!adapter) return;
  try {
    uint32_t generation = adapter->generation_.load();
    adapter->post_task_([adapter, generation, id] { adapter->device_removed(generation, id); });
  } catch (...) {
  }
}

template <class Api>
void UsbAdapter<Api>::on_translated_input(uint16_t id, int32_t code, bool pressed) noexcept {
  UsbAdapter* adapter = current_adapter.load();
  if (!adapter) return;
  try {
    uint32_t generation = adapter->generation_.load();
    // Stamped on the vendor thread, so time spent waiting in the queue counts towards the press
    // lifetime.
    int64_t at = adapter->clock_();
    HeadsetCallState state;
    {
      std::lock_guard lock(adapter->state_mutex_);
      // The press is judged by the calls as they stood at this moment, even if they change before
      // the task runs.
      state = adapter->call_state_;
    }
    adapter->post_task_([adapter, generation, id, code, pressed, at, state = std::move(state)] {
      adapter->button(generation, id, code, pressed, at, state);
    });
  } catch (...) {
  }
}

template <class Api>
void UsbAdapter<Api>::on_call_action(uint16_t id, int32_t sdk_call_id, int32_t code) noexcept {
  UsbAdapter* adapter = current_adapter.load();
  if (!adapter) return;
  try {
    uint32_t generation = adapter->generation_.load();
    int64_t at = adapter->clock_();
    adapter->post_task_([adapter, generation, at, id, sdk_call_id, code] {
      adapter->call_action(generation, at, id, sdk_call_id, code);
    });
  } catch (...) {
  }
}

template <class Api>
int32_t UsbAdapter<Api>::call_action_forwarder(uint16_t id, int32_t sdk_call_id, int32_t code) noexcept {
  auto handler = call_action_handler.load();
  if (handler) handler(id, sdk_call_id, code);
  return 0;
}

// The template bodies live in this source file, so both variants must be instantiated here for
// other code to link against them.
template class UsbAdapter<JabraApi>;
template class UsbAdapter<YealinkApi>;

std::unique_ptr<Adapter> make_jabra_adapter(PostTask post_task, EmitEvent emit_event, Clock clock) {
  return std::make_unique<UsbAdapter<JabraApi>>(std::move(post_task), std::move(emit_event), std::move(clock));
}

std::unique_ptr<Adapter> make_yealink_adapter(PostTask post_task, EmitEvent emit_event, Clock clock) {
  return std::make_unique<UsbAdapter<YealinkApi>>(std::move(post_task), std::move(emit_event), std::move(clock));
}

}  // namespace headsets
