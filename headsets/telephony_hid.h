#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "headsets/hid_descriptor.h"
#include "headsets/telephony_hid_backend.h"

namespace headsets {

struct TelephonyInput {
  std::string device;
  int32_t usage = 0;
  bool pressed = false;
  bool relative = false;
};

struct IndicatorFlags {
  bool ringing = false;
  bool off_hook = false;
  bool held = false;
  bool muted = false;
};

struct TelephonyDeviceCandidate {
  std::string id;
  std::string path;
  std::string serial;
  std::string name;
  int32_t vendor_id = 0;
  int32_t product_id = 0;
};

// What `matchDevice` looks for.
struct WantedDevice {
  std::string path;
  std::string serial;
  std::string name;
  int32_t vendor_id = 0;
  int32_t product_id = 0;
};

struct MatchResult {
  std::vector<std::string> ids;
  bool ambiguous = false;
};

// Every telephony usage that `report` carries, in capability order, as
// (usage, pressed, relative).
void decode_telephony_report(const HidCollection& collection, const std::vector<uint8_t>& report,
                             const std::function<void(uint16_t, bool, bool)>& emit);

// The LED output reports that show `flags`, in ascending report ID order.
// Report IDs that mix in other LEDs or a value field are left out.
std::vector<std::vector<uint8_t>> indicator_reports(const HidCollection& collection, const IndicatorFlags& flags);

MatchResult select_matching_devices(const std::vector<TelephonyDeviceCandidate>& candidates, const WantedDevice& wanted,
                                    bool is_epos, bool enumeration_failed);

// The telephony HID path behind the headset channel; host thread only.
class TelephonyHid {
 public:
  struct Calls {
    std::function<void(const TelephonyInput&)> input;
    std::function<void(const std::string&)> removed;
    std::function<void()> devices_changed;
  };

  TelephonyHid(TelephonyHidBackend& backend, Calls calls);

  // Opens input; the outcome is kept as `registered`.
  bool start();
  // Switches LEDs off when a call was shown, closes input, forgets claims.
  void stop();
  bool registered() const { return registered_; }

  void handle_input_report(uint64_t device, const std::vector<uint8_t>& report);
  void handle_device_removed(uint64_t device);
  void notify_devices_changed();

  void set_indicators(const IndicatorFlags& flags);
  const IndicatorFlags& indicators() const { return flags_; }
  void send_indicators();
  void set_claimed(std::set<std::string> ids) { claimed_ = std::move(ids); }
  const std::set<std::string>& claimed() const { return claimed_; }

  MatchResult match(const WantedDevice& wanted, bool is_epos);

 private:
  TelephonyHidBackend& backend_;
  Calls calls_;
  bool registered_ = false;
  bool state_received_ = false;
  IndicatorFlags flags_;
  std::set<std::string> claimed_;
};

}  // namespace headsets
