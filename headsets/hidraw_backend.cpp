/*
 * Keeps a table of open hidraw nodes that have telephony collections, and moves reports between
 * them and the host. start fills the table through rescan and launches the reader thread; run then
 * polls the nodes, the udev monitor and an eventfd that stop uses to wake it. Input goes from read
 * through route_hidraw_read and post to the sink, while write_report writes straight from the
 * calling thread. The mutex guards the table and the descriptors in it. While the reader runs,
 * only that thread adds or removes nodes, so it may poll and read without holding the lock.
 */
#include "headsets/hidraw_backend.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <set>

namespace headsets {
namespace {

constexpr uint16_t kTelephonyPage = 0x0B;
constexpr int kWriteWaitMs = 50;
constexpr size_t kMaxReadSize = 16384;  // the kernel's largest HID report buffer

// Expects a valid code point; utf8_from_wide filters out the rest beforehand. U+20AC, for
// instance, takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string utf8_from_wide(const wchar_t* text, size_t limit) {
  std::string out;
  if (!text) return out;
  for (size_t i = 0; i < limit && text[i] != L'\0'; ++i) {
    auto c = static_cast<uint32_t>(text[i]);
    // Surrogates and values past the Unicode range void the whole text, not just one character. A
    // negative wchar_t turns into a huge unsigned number in the cast and is caught here too.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    append_utf8(out, c);
  }
  return out;
}

std::vector<std::pair<uint64_t, std::vector<uint8_t>>> route_hidraw_read(
    const std::vector<TelephonyHidDevice>& collections, bool uses_report_ids, const uint8_t* data, size_t size) {
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> out;
  // With report IDs nothing is put in front, so an empty read would leave report[0] below without
  // an element.
  if (size == 0) return out;
  std::vector<uint8_t> report;
  // After this the first byte is an ID in both cases, as the bit offsets in HidField expect. A
  // read of {0x01} becomes {0x00, 0x01} and goes to the collections whose input has ID 0.
  if (!uses_report_ids) report.push_back(0);
  report.insert(report.end(), data, data + size);
  for (const auto& c : collections)
    if (c.collection.has_input_report_id(report[0])) out.emplace_back(c.id, report);
  return out;
}

HidrawBackend::HidrawBackend(PostToHost post_to_host) : post_to_host_(std::move(post_to_host)) {}

// Destroying a std::thread that is still joinable ends the process, so the reader has to be joined
// here at the latest.
HidrawBackend::~HidrawBackend() { stop(); }

void HidrawBackend::post(std::function<void(Delivery&)> work) {
  // The posted work holds its own reference to the Delivery and does not capture this, so it can
  // still run after the backend is destroyed; it then finds active false and does nothing.
  auto delivery = delivery_;
  try {
    post_to_host_([delivery, work = std::move(work)] {
      if (delivery->active) work(*delivery);
    });
  } catch (...) {
    // A report that cannot be posted is dropped.
  }
}

bool HidrawBackend::start(Sink sink) {
  if (running_) return true;
  if (hid_init() != 0) return false;
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) return false;
  // Without udev's notices the devices present at start still work; only
  // arrivals and removals go unseen until the next start.
  udev_ = udev_new();
  // The "udev" source reports a device after udev's rules have run, so the node's permissions are
  // set by the time rescan tries to open it.
  if (udev_) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (monitor_ && (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
                   udev_monitor_enable_receiving(monitor_) < 0)) {
    udev_monitor_unref(monitor_);
    monitor_ = nullptr;
  }
  // A new Delivery for each start keeps work left over from an earlier run away from the new sink.
  delivery_ = std::make_shared<Delivery>();
  delivery_->sink = std::move(sink);
  // Comes after the monitor is enabled, so a device plugged in during the scan still leaves a
  // notice for run. Nothing is announced, as the caller can ask devices() once start returns.
  rescan(false);
  running_ = true;
  reader_ = std::thread([this] { run(); });
  return true;
}

void HidrawBackend::stop() {
  if (!running_) return;
  running_ = false;
  uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
  // Joining comes before the cleanup because the reader uses the descriptors, the monitor and
  // delivery_ without a lock.
  reader_.join();
  // active is a plain bool that posted work reads on the host thread, so stop belongs on that
  // thread as well.
  delivery_->active = false;
  delivery_.reset();
  {
    std::lock_guard lock(mutex_);
    for (auto& [path, node] : nodes_) close(node.fd);
    nodes_.clear();
  }
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
  close(wake_fd_);
  monitor_ = nullptr;
  udev_ = nullptr;
  wake_fd_ = -1;
}

void HidrawBackend::rescan(bool announce) {
  // Holds pointers into the hidapi list, which must therefore live until the loop below is done.
  // If a path is listed more than once, the first entry counts.
  std::map<std::string, const hid_device_info*> present;
  hid_device_info* list = hid_enumerate(0, 0);
  for (auto* info = list; info; info = info->next)
    if (info->path) present.emplace(info->path, info);

  // The paths are collected first because drop takes the same non-recursive mutex and erases from
  // the map being walked.
  std::vector<std::string> gone;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [path, node] : nodes_)
      if (!present.count(path)) gone.push_back(path);
  }
  for (const auto& path : gone) drop(path);

  bool arrived = false;
  for (const auto& [path, info] : present) {
    {
      std::lock_guard lock(mutex_);
      if (nodes_.count(path)) continue;
    }
    // Non-blocking, so that neither the reader nor write_report hangs on a device. A node that
    // cannot be opened is skipped and tried again at the next rescan.
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    int size = 0;
    hidraw_report_descriptor descriptor{};
    std::vector<HidCollection> collections;
    std::string error;
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
      close(fd);
      continue;
    }
    // The ioctl reads this field to know how many bytes to copy, so it must be set before the
    // call.
    descriptor.size = static_cast<uint32_t>(size);
    if (ioctl(fd, HIDIOCGRDESC, &descriptor) < 0 ||
        !parse_hid_descriptor(descriptor.value, descriptor.size, collections, error)) {
      close(fd);
      continue;
    }
    Node node;
    node.fd = fd;
    // Report IDs are a property of the whole descriptor, not one collection.
    for (const auto& c : collections) node.uses_report_ids = node.uses_report_ids || c.uses_report_ids;
    for (auto& c : collections) {
      if (c.usage_page != kTelephonyPage) continue;
      TelephonyHidDevice d;
      d.path = path;
      d.name = utf8_from_wide(info->product_string, 255);
      d.serial = utf8_from_wide(info->serial_number, 255);
      d.vendor_id = info->vendor_id;
      d.product_id = info->product_id;
      d.collection = std::move(c);
      node.collections.push_back(std::move(d));
    }
    if (node.collections.empty()) {
      close(fd);
      continue;
    }
    std::lock_guard lock(mutex_);
    // The counter is not reset by stop, so a device that is plugged in again gets a new ID and an
    // old one finds nothing.
    for (auto& d : node.collections) d.id = next_id_++;
    nodes_.emplace(path, std::move(node));
    arrived = true;
  }
  hid_free_enumeration(list);
  if (announce && arrived) post([](Delivery& d) {
    if (d.sink.arrived) d.sink.arrived();
  });
}

void HidrawBackend::drop(const std::string& path) {
  std::vector<uint64_t> ids;
  {
    std::lock_guard lock(mutex_);
    auto it = nodes_.find(path);
    if (it == nodes_.end()) return;
    close(it->second.fd);
    for (const auto& c : it->second.collections) ids.push_back(c.id);
    nodes_.erase(it);
  }
  // Posted after the lock is released, since post_to_host_ is the caller's code and could call
  // back into a method that locks.
  for (uint64_t id : ids) post([id](Delivery& d) {
    if (d.sink.removed) d.sink.removed(id);
  });
}

void HidrawBackend::run() {
  std::vector<uint8_t> buffer(kMaxReadSize);
  while (running_) {
    // Slots 0 and 1 are fixed, so the node in slot i has its path at paths[i - 2]. Without a
    // monitor the descriptor is -1, which poll ignores.
    std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}, {monitor_ ? udev_monitor_get_fd(monitor_) : -1, POLLIN, 0}};
    std::vector<std::string> paths;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [path, node] : nodes_) {
        fds.push_back({node.fd, POLLIN, 0});
        paths.push_back(path);
      }
    }
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      bool changed = false;
      // Empties the queue first, so a burst of notices costs one rescan. Their content does not
      // matter, as rescan compares the full device list.
      while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
        changed = true;
        udev_device_unref(dev);
      }
      if (changed) rescan(true);
      continue;  // the node list may have changed under the poll set
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        drop(paths[i - 2]);
        continue;
      }
      ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        drop(paths[i - 2]);
        continue;
      }
      std::vector<std::pair<uint64_t, std::vector<uint8_t>>> deliveries;
      {
        std::lock_guard lock(mutex_);
        auto it = nodes_.find(paths[i - 2]);
        if (it == nodes_.end()) continue;
        deliveries = route_hidraw_read(it->second.collections, it->second.uses_report_ids, buffer.data(),
                                       static_cast<size_t>(n));
      }
      // The reports were copied out under the lock and are posted without it, for the same reason
      // as in drop.
      for (auto& [id, report] : deliveries)
        post([id = id, report = std::move(report)](Delivery& d) {
          if (d.sink.input) d.sink.input(id, report);
        });
    }
  }
}

bool HidrawBackend::devices(std::vector<TelephonyHidDevice>& out) {
  out.clear();
  if (!running_) return false;
  std::lock_guard lock(mutex_);
  for (const auto& [path, node] : nodes_)
    for (const auto& c : node.collections) out.push_back(c);
  return true;
}

bool HidrawBackend::device(uint64_t id, TelephonyHidDevice& out) {
  std::lock_guard lock(mutex_);
  for (const auto& [path, node] : nodes_)
    for (const auto& c : node.collections)
      if (c.id == id) {
        out = c;
        return true;
      }
  return false;
}

bool HidrawBackend::write_report(uint64_t id, const std::vector<uint8_t>& report) {
  // Held through the write and the wait, so that the descriptor cannot be closed meanwhile. Other
  // users of the table may wait up to kWriteWaitMs for it.
  std::lock_guard lock(mutex_);
  for (const auto& [path, node] : nodes_) {
    for (const auto& c : node.collections) {
      if (c.id != id) continue;
      ssize_t n = write(node.fd, report.data(), report.size());
      if (n < 0 && errno == EAGAIN) {
        pollfd p{node.fd, POLLOUT, 0};
        if (poll(&p, 1, kWriteWaitMs) > 0) n = write(node.fd, report.data(), report.size());
      }
      // A partial write counts as a failure.
      return n == static_cast<ssize_t>(report.size());
    }
  }
  return false;
}

}  // namespace headsets
