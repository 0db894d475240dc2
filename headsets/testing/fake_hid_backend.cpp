/*
 * Plays a telephony HID backend from memory. Descriptor fixtures are parsed into a device list
 * that enumeration and lookup copy out of, while the test pushes reports and arrival or removal
 * notices through the sink handed over in start. Notices go out only between a successful start
 * and the next stop, but the list can be edited at any time. Nothing here locks, so all calls
 * belong on one thread.
 */
#include "headsets/testing/fake_hid_backend.h"

#include <algorithm>

namespace headsets::testing {

std::vector<uint64_t> FakeHidBackend::add(const std::vector<uint8_t>& descriptor, const std::string& path,
                                          const std::string& name, const std::string& serial, int32_t vendor_id,
                                          int32_t product_id) {
  std::vector<HidCollection> collections;
  std::string error;
  std::vector<uint64_t> ids;
  // A descriptor that does not parse yields an empty id list and uses up no ids.
  if (!parse_hid_descriptor(descriptor.data(), descriptor.size(), collections, error)) return ids;
  for (auto& c : collections) {
    // 0x0B is the HID telephony usage page. A first descriptor with two such collections gives ids
    // 0x1000 and 0x1001 that share path, name and serial.
    if (c.usage_page != 0x0B) continue;
    TelephonyHidDevice d;
    d.id = next_id_++;
    d.path = path;
    d.name = name;
    d.serial = serial;
    d.vendor_id = vendor_id;
    d.product_id = product_id;
    d.collection = std::move(c);
    ids.push_back(d.id);
    devices_.push_back(std::move(d));
  }
  return ids;
}

void FakeHidBackend::remove(uint64_t id) {
  devices_.erase(std::remove_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d.id == id; }),
                 devices_.end());
}

void FakeHidBackend::input(uint64_t id, std::vector<uint8_t> report) {
  if (started && sink_.input) sink_.input(id, std::move(report));
}

void FakeHidBackend::arrive() {
  if (started && sink_.arrived) sink_.arrived();
}

void FakeHidBackend::removal(uint64_t id) {
  // Dropped from the list first, so a lookup made from inside the sink callback no longer finds
  // the device.
  remove(id);
  if (started && sink_.removed) sink_.removed(id);
}

bool FakeHidBackend::start(Sink sink) {
  if (!start_result) return false;
  sink_ = std::move(sink);
  started = true;
  return true;
}

void FakeHidBackend::stop() {
  started = false;
  sink_ = Sink{};
}

bool FakeHidBackend::devices(std::vector<TelephonyHidDevice>& out) {
  // Cleared before the failure check, so a failed enumeration leaves no old entries with the
  // caller.
  out.clear();
  if (enumeration_fails) return false;
  out = devices_;
  return true;
}

bool FakeHidBackend::device(uint64_t id, TelephonyHidDevice& out) {
  for (const auto& d : devices_)
    if (d.id == id) {
      out = d;
      return true;
    }
  return false;
}

bool FakeHidBackend::write_report(uint64_t id, const std::vector<uint8_t>& report) {
  writes.push_back({id, report});
  return true;
}

}  // namespace headsets::testing
