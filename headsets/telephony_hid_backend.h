#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "headsets/hid_descriptor.h"

namespace headsets {

// One telephony (page 0x0B) top-level collection of a present HID device.
// Its id comes from a counter and is never reused while the backend lives.
struct TelephonyHidDevice {
  uint64_t id = 0;
  std::string path;    // the device node
  std::string name;    // product string, UTF-8
  std::string serial;  // serial number string, UTF-8
  int32_t vendor_id = 0;
  int32_t product_id = 0;
  HidCollection collection;
};

// Where telephony HID input comes from: the system's HID devices, or a fake
// fed with byte fixtures.
class TelephonyHidBackend {
 public:
  // Called on the host thread. Reports start with their report ID byte
  // (0 for a device without report IDs).
  struct Sink {
    std::function<void(uint64_t device, std::vector<uint8_t> report)> input;
    std::function<void()> arrived;
    std::function<void(uint64_t device)> removed;
  };

  virtual ~TelephonyHidBackend() = default;
  // Begins delivering input, arrivals and removals. False when input cannot
  // be opened at all.
  virtual bool start(Sink sink) = 0;
  virtual void stop() = 0;
  // The present telephony collections; false when enumeration failed.
  virtual bool devices(std::vector<TelephonyHidDevice>& out) = 0;
  virtual bool device(uint64_t id, TelephonyHidDevice& out) = 0;
  // Writes one output report (report ID byte first), waiting at most 50 ms.
  virtual bool write_report(uint64_t id, const std::vector<uint8_t>& report) = 0;
};

}  // namespace headsets
