#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "headsets/event_hub.h"
#include "headsets/telephony_hid.h"
#include "headsets/telephony_hid_backend.h"
#include "uikit/codec/method_codec.h"
#include "uikit/codec/value.h"

namespace headsets {

// The native end of `co.quillon/headset`. The host hands it each method
// call as (name, value) and sends what `invoke` is given to the UI without
// waiting for an answer. Host thread only.
class HeadsetChannel {
 public:
  using Value = quillon::uikit::Value;
  using MethodReply = quillon::uikit::MethodReply;
  using Invoke = std::function<void(const std::string& method, Value argument)>;
  // The running program's path; false when it cannot be read.
  using ExecutablePath = std::function<bool(std::string&)>;

  static constexpr const char* kChannelName = "co.quillon/headset";
  static constexpr size_t kMaxPolledEvents = 64;

  HeadsetChannel(TelephonyHidBackend& backend, HeadsetEventHub& hub, Invoke invoke,
                 ExecutablePath executable_path = {});
  ~HeadsetChannel();
  HeadsetChannel(const HeadsetChannel&) = delete;
  HeadsetChannel& operator=(const HeadsetChannel&) = delete;

  MethodReply handle_method_call(const std::string& method, const Value& arguments);

  // Tells the UI "sdkEvents" when an SDK event comes to an empty queue, the
  // call made on the host thread through `post`; "start" then says so, and
  // the UI's 50 ms poll asks for events only after it was told.
  using Post = std::function<void(std::function<void()>)>;
  void push_event_arrivals(Post post);

  // From the host: a report of a device (report ID byte first), a removal,
  // an arrival or a resume from sleep.
  void handle_input_report(uint64_t device, const std::vector<uint8_t>& report);
  void handle_device_removed(uint64_t device);
  void notify_devices_changed();

 private:
  MethodReply start(const Value& arguments);
  MethodReply state(const Value& arguments);
  MethodReply owners(const Value& arguments);
  MethodReply match_device(const Value& arguments);
  MethodReply poll();
  void stop_hid_input();

  HeadsetEventHub& hub_;
  Invoke invoke_;
  ExecutablePath executable_path_;
  TelephonyHid hid_;
  bool arrivals_pushed_ = false;
};

// The headset SDK folder for a program path: its folder, then "/HeadsetSDKs".
std::string headset_sdk_folder(const std::string& executable_path);

// The path of /proc/self/exe.
bool read_executable_path(std::string& path);

}  // namespace headsets
