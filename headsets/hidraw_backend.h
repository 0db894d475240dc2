#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "headsets/telephony_hid_backend.h"

struct udev;
struct udev_monitor;

namespace headsets {

// UTF-8 of a NUL-terminated wide text (UTF-32 here), at most `limit`
// characters read; empty when null, empty or not convertible.
std::string utf8_from_wide(const wchar_t* text, size_t limit = 32767);

// The reports that one read from a hidraw node gives, per telephony
// collection of the node: a 0 goes in front when the device has no report
// IDs, and each collection gets only the report IDs of its own input.
std::vector<std::pair<uint64_t, std::vector<uint8_t>>> route_hidraw_read(
    const std::vector<TelephonyHidDevice>& collections, bool uses_report_ids, const uint8_t* data, size_t size);

// The system's telephony HID devices through hidraw: hidapi enumerates, the
// descriptor comes from HIDIOCGRDESC, udev reports arrivals and removals.
// One thread reads every device and posts each report to the host thread
// through `post_to_host`.
class HidrawBackend : public TelephonyHidBackend {
 public:
  using PostToHost = std::function<void(std::function<void()>)>;

  explicit HidrawBackend(PostToHost post_to_host);
  ~HidrawBackend() override;

  bool start(Sink sink) override;
  void stop() override;
  bool devices(std::vector<TelephonyHidDevice>& out) override;
  bool device(uint64_t id, TelephonyHidDevice& out) override;
  bool write_report(uint64_t id, const std::vector<uint8_t>& report) override;

 private:
  struct Node {
    int fd = -1;
    bool uses_report_ids = false;
    std::vector<TelephonyHidDevice> collections;
  };
  // The host thread's view: stays valid for reports already posted.
  struct Delivery {
    Sink sink;
    bool active = true;
  };

  void run();
  // Opens new nodes and drops vanished ones; reader thread or start only.
  void rescan(bool announce);
  void drop(const std::string& path);
  void post(std::function<void(Delivery&)> work);

  PostToHost post_to_host_;
  std::shared_ptr<Delivery> delivery_;
  std::mutex mutex_;
  std::map<std::string, Node> nodes_;
  uint64_t next_id_ = 1;
  int wake_fd_ = -1;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  std::thread reader_;
  std::atomic<bool> running_{false};
};

}  // namespace headsets
