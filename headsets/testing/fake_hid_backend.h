#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "headsets/telephony_hid_backend.h"

namespace headsets::testing {

// A telephony HID backend fed with descriptor and report fixtures. Its sink
// is called on the test's thread, which plays the host thread.
class FakeHidBackend : public TelephonyHidBackend {
 public:
  struct Write {
    uint64_t device;
    std::vector<uint8_t> report;
  };

  // Adds one device per telephony collection of `descriptor`; returns the
  // new ids. Does not announce them.
  std::vector<uint64_t> add(const std::vector<uint8_t>& descriptor, const std::string& path, const std::string& name,
                            const std::string& serial, int32_t vendor_id, int32_t product_id);
  void remove(uint64_t id);

  // What the system would deliver.
  void input(uint64_t id, std::vector<uint8_t> report);
  void arrive();
  void removal(uint64_t id);

  bool start_result = true;
  bool enumeration_fails = false;
  bool started = false;
  std::vector<Write> writes;

  bool start(Sink sink) override;
  void stop() override;
  bool devices(std::vector<TelephonyHidDevice>& out) override;
  bool device(uint64_t id, TelephonyHidDevice& out) override;
  bool write_report(uint64_t id, const std::vector<uint8_t>& report) override;

 private:
  Sink sink_;
  uint64_t next_id_ = 0x1000;
  std::vector<TelephonyHidDevice> devices_;
};

}  // namespace headsets::testing
