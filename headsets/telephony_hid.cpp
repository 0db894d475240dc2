/*
 * Turns raw HID reports into telephony key events and call state into LED reports, and finds the
 * HID devices that correspond to a device known by other means. The free functions do the
 * decoding, encoding and matching without keeping state. TelephonyHid connects them to a backend
 * and holds the registration, the last call state and the set of claimed device ids. Claimed
 * devices are neither listened to nor written to. LEDs are written only after both a successful
 * start and a first set_indicators.
 */
#include "headsets/telephony_hid.h"

#include <algorithm>

namespace headsets {
namespace {

constexpr uint16_t kTelephonyPage = 0x0B;
constexpr uint16_t kLedPage = 0x08;
constexpr uint16_t kTelephonyUsages[] = {0x20, 0x21, 0x23, 0x26, 0x2F};
constexpr uint16_t kLedMute = 0x09, kLedOffHook = 0x17, kLedRing = 0x18, kLedHold = 0x20;
constexpr size_t kMaxReport = 1 << 20;

bool covers(uint16_t min, uint16_t max, uint16_t usage) { return usage >= min && usage <= max; }

bool led_flag(uint16_t usage, const IndicatorFlags& flags) {
  switch (usage) {
    case kLedRing: return flags.ringing;
    case kLedOffHook: return flags.off_hook;
    case kLedHold: return flags.held;
    case kLedMute: return flags.muted;
    default: return false;
  }
}

bool indicator_usage(uint16_t usage) {
  return usage == kLedMute || usage == kLedOffHook || usage == kLedRing || usage == kLedHold;
}

// Folds ASCII letters only; bytes of multi-byte UTF-8 characters stay as they are, so accented
// names must agree in case.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

// Emits released usages as well as pressed ones, so the receiver gets the full state from each
// report and has to find the changes itself.
void decode_telephony_report(const HidCollection& collection, const std::vector<uint8_t>& report,
                             const std::function<void(uint16_t, bool, bool)>& emit) {
  if (report.empty() || report.size() > kMaxReport || collection.usage_page != kTelephonyPage) return;
  uint8_t report_id = report[0];
  for (const HidButtonCaps& cap : collection.button_caps(HidReportType::input)) {
    // Capabilities with report ID 0 are accepted for any first byte. Aliases are other names for a
    // field that is already listed, so reading them would emit it again.
    if (cap.usage_page != kTelephonyPage || cap.is_alias || (cap.report_id != 0 && cap.report_id != report_id))
      continue;
    std::vector<uint16_t> pressed;
    // The lookup covers a whole link collection rather than this one capability, hence the range
    // test below. A report it cannot read emits nothing for this capability.
    if (!collection.get_usages(HidReportType::input, kTelephonyPage, cap.link_collection, report, pressed)) continue;
    for (uint16_t usage : kTelephonyUsages) {
      if (!covers(cap.usage_min, cap.usage_max, usage)) continue;
      emit(usage, std::find(pressed.begin(), pressed.end(), usage) != pressed.end(), !cap.is_absolute);
    }
  }
  // Some devices describe a switch as a number from 0 to 1 instead of a button. Only single fields
  // with exactly that range are taken.
  for (const HidValueCaps& cap : collection.value_caps(HidReportType::input)) {
    if (cap.usage_page != kTelephonyPage || cap.is_alias || cap.report_count != 1 || cap.logical_min != 0 ||
        cap.logical_max != 1 || cap.bit_size > 32 || (cap.report_id != 0 && cap.report_id != report_id))
      continue;
    for (uint16_t usage : kTelephonyUsages) {
      if (!covers(cap.usage_min, cap.usage_max, usage)) continue;
      uint32_t value = 0;
      if (!collection.get_usage_value(HidReportType::input, kTelephonyPage, cap.link_collection, usage, report, value))
        continue;
      if (value <= 1) emit(usage, value == 1, !cap.is_absolute);
    }
  }
}

// All-off flags still produce reports, since that is how lit LEDs are switched off. The result is
// empty when the collection has no output buttons or no usable report ID.
std::vector<std::vector<uint8_t>> indicator_reports(const HidCollection& collection, const IndicatorFlags& flags) {
  std::vector<std::vector<uint8_t>> out;
  size_t length = collection.output_report_length;
  if (length < 1 || length > 4096) return out;
  auto buttons = collection.button_caps(HidReportType::output);
  if (buttons.empty()) return out;
  auto values = collection.value_caps(HidReportType::output);
  std::vector<uint8_t> ids;
  for (const auto& cap : buttons)
    if (std::find(ids.begin(), ids.end(), cap.report_id) == ids.end()) ids.push_back(cap.report_id);
  std::sort(ids.begin(), ids.end());
  for (uint8_t id : ids) {
    // Writing a report sets all its fields at once, so one with a field outside the four
    // indicators is skipped rather than overwriting that field.
    bool eligible = std::none_of(values.begin(), values.end(), [&](const HidValueCaps& v) { return v.report_id == id; });
    for (const auto& cap : buttons) {
      if (!eligible || cap.report_id != id) continue;
      // A range of 0x17 to 0x18 passes, while 0x17 to 0x19 fails below because 0x19 is no
      // indicator.
      if (cap.usage_page != kLedPage || cap.usage_max < cap.usage_min || cap.usage_max - cap.usage_min > 32) {
        eligible = false;
        break;
      }
      // The counter is wider than a usage, so a range ending at 0xFFFF still ends the loop.
      for (uint32_t u = cap.usage_min; u <= cap.usage_max; ++u)
        if (!indicator_usage(static_cast<uint16_t>(u))) eligible = false;
    }
    if (!eligible) continue;
    std::vector<uint8_t> report;
    // The report starts blank and only lit indicators are set in it; the others stay off without
    // being touched.
    if (!collection.initialize_report(HidReportType::output, id, length, report)) continue;
    bool ok = true;
    for (const auto& cap : buttons) {
      if (cap.report_id != id || cap.is_alias) continue;
      for (uint32_t u = cap.usage_min; u <= cap.usage_max; ++u) {
        auto usage = static_cast<uint16_t>(u);
        if (led_flag(usage, flags) &&
            !collection.set_usage(HidReportType::output, kLedPage, cap.link_collection, usage, report))
          ok = false;
      }
    }
    if (ok) out.push_back(std::move(report));
  }
  return out;
}

// With is_epos only the name counts and exactly one device must carry it. Otherwise the model must
// agree, and then path or serial selects; several ids are a valid result there, as one headset can
// have several collections.
MatchResult select_matching_devices(const std::vector<TelephonyDeviceCandidate>& candidates, const WantedDevice& wanted,
                                    bool is_epos, bool enumeration_failed) {
  MatchResult result;
  std::string wanted_path = lower(wanted.path), wanted_serial = lower(wanted.serial), wanted_name = lower(wanted.name);
  size_t same_model = 0;
  const TelephonyDeviceCandidate* only = nullptr;
  for (const auto& c : candidates) {
    if (is_epos) {
      if (!wanted_name.empty() && wanted_name == lower(c.name)) result.ids.push_back(c.id);
      continue;
    }
    if (c.vendor_id != wanted.vendor_id || c.product_id != wanted.product_id) continue;
    ++same_model;
    only = &c;
    // Empty wanted values are excluded, or they would match every candidate whose own value is
    // empty.
    if ((!wanted_path.empty() && wanted_path == lower(c.path)) ||
        (!wanted_serial.empty() && wanted_serial == lower(c.serial)))
      result.ids.push_back(c.id);
  }
  // A lone device of the right model is accepted without a path match, but only if no serial was
  // asked for. A serial that does not match must not select another unit.
  if (!is_epos && result.ids.empty() && wanted_serial.empty() && same_model == 1) result.ids.push_back(only->id);
  // For a model with two units present and no match, same_model is 2 and ids is empty, so the
  // result is ambiguous. With no unit of that model it is 0, which is a plain miss.
  result.ambiguous = enumeration_failed || (is_epos ? result.ids.size() != 1 : same_model > 0 && result.ids.empty());
  if (result.ambiguous) result.ids.clear();
  return result;
}

TelephonyHid::TelephonyHid(TelephonyHidBackend& backend, Calls calls) : backend_(backend), calls_(std::move(calls)) {}

// The callbacks capture this, so the object must stay alive at the same address while the backend
// can deliver. Claims and flags set earlier are kept.
bool TelephonyHid::start() {
  TelephonyHidBackend::Sink sink;
  sink.input = [this](uint64_t device, std::vector<uint8_t> report) { handle_input_report(device, report); };
  sink.arrived = [this] { notify_devices_changed(); };
  sink.removed = [this](uint64_t device) { handle_device_removed(device); };
  registered_ = backend_.start(std::move(sink));
  return registered_;
}

void TelephonyHid::stop() {
  if (!registered_) return;
  // The LEDs are cleared before anything else is reset, because send_indicators needs registered_,
  // state_received_ and an open backend. The claims must also still be in place, so that claimed
  // devices are not written to.
  if (flags_.ringing || flags_.off_hook) {
    flags_ = IndicatorFlags{};
    send_indicators();
  }
  backend_.stop();
  registered_ = false;
  claimed_.clear();
  // After a restart no LED is written until a new state arrives.
  state_received_ = false;
}

void TelephonyHid::handle_input_report(uint64_t device, const std::vector<uint8_t>& report) {
  if (!registered_) return;
  TelephonyHidDevice info;
  if (!backend_.device(device, info)) return;
  std::string id = std::to_string(device);
  decode_telephony_report(info.collection, report, [&](uint16_t usage, bool pressed, bool relative) {
    // Tested for every usage, so a claim made inside calls_.input silences the rest of the same
    // report.
    if (claimed_.count(id)) return;
    calls_.input(TelephonyInput{id, usage, pressed, relative});
  });
}

// The claim is dropped first so that the callback already sees the set without this device. Unlike
// input and arrivals, removals are passed on even when not registered.
void TelephonyHid::handle_device_removed(uint64_t device) {
  std::string id = std::to_string(device);
  claimed_.erase(id);
  calls_.removed(id);
}

void TelephonyHid::notify_devices_changed() {
  if (registered_) calls_.devices_changed();
}

// Only stores the state; send_indicators must follow to show it.
void TelephonyHid::set_indicators(const IndicatorFlags& flags) {
  flags_ = flags;
  state_received_ = true;
}

void TelephonyHid::send_indicators() {
  if (!registered_ || !state_received_) return;
  std::vector<TelephonyHidDevice> devices;
  if (!backend_.devices(devices)) return;
  for (const auto& device : devices) {
    if (claimed_.count(std::to_string(device.id))) continue;
    for (const auto& report : indicator_reports(device.collection, flags_)) backend_.write_report(device.id, report);
  }
}

// Needs no start. A failed enumeration makes the result ambiguous whatever devices were returned.
MatchResult TelephonyHid::match(const WantedDevice& wanted, bool is_epos) {
  std::vector<TelephonyHidDevice> devices;
  bool failed = !backend_.devices(devices);
  std::vector<TelephonyDeviceCandidate> candidates;
  for (const auto& d : devices) {
    if (!is_epos && (d.vendor_id != wanted.vendor_id || d.product_id != wanted.product_id)) continue;
    TelephonyDeviceCandidate c;
    c.id = std::to_string(d.id);
    c.vendor_id = d.vendor_id;
    c.product_id = d.product_id;
    c.path = d.path;
    if (is_epos) c.name = d.name;
    // The serial is copied only when the selection can use it.
    if (is_epos || !wanted.serial.empty()) c.serial = d.serial;
    candidates.push_back(std::move(c));
  }
  return select_matching_devices(candidates, wanted, is_epos, failed);
}

}  // namespace headsets
