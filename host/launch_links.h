#pragma once

// The launch links a start of the program may carry (dial and provisioning
// links), their tests, and the two queues in which the window keeps them
// until the UI asks.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::host {

inline constexpr size_t kMaxLaunchLinkBytes = 32768;
inline constexpr size_t kLaunchLinkQueueDepth = 8;
inline constexpr char kWallboardArgument[] = "--wallboard-window";

// The schemes of the two tests, lower-case with their colon.
inline constexpr std::string_view kDialSchemes[] = {"tel:", "callto:", "sip:", "sips:", "brevant-call:"};
inline constexpr std::string_view kProvisioningSchemes[] = {"bvteams:", "bvloc:", "bvsc:"};

bool is_dial_link(std::string_view link);
bool is_provisioning_link(std::string_view link);
inline bool is_launch_link(std::string_view link) { return is_dial_link(link) || is_provisioning_link(link); }

// True when text is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// argv after the program path; an argument that is not valid UTF-8 becomes
// an empty string.
std::vector<std::string> arguments_from_argv(int argc, const char* const* argv);

// The wallboard mode is chosen by the exact argument "--wallboard-window".
bool is_wallboard(const std::vector<std::string>& arguments);

// Dial links and provisioning links, at most 8 each. Filled from the command
// line and by later starts of the program (the link server's thread), read
// by the main channel on the host thread: every member takes the lock.
class LaunchLinkQueues {
 public:
  // False when the link passes neither test or its queue is full. A
  // provisioning link already waiting is not queued again (true); a dial
  // link is queued every time.
  bool enqueue(const std::string& link);
  // The oldest link of the dial (true) or provisioning queue.
  std::optional<std::string> take(bool dial);
  void clear();
  size_t size(bool dial) const;
  // Moves on whenever a queue gains or loses a link, so that an empty
  // answer can stand until it moves.
  std::shared_ptr<std::atomic<uint64_t>> changes() const { return changes_; }

 private:
  void changed() { changes_->fetch_add(1, std::memory_order_acq_rel); }

  std::shared_ptr<std::atomic<uint64_t>> changes_ = std::make_shared<std::atomic<uint64_t>>(0);
  mutable std::mutex mutex_;
  std::deque<std::string> dial_links_;
  std::deque<std::string> provisioning_links_;
};

}  // namespace quillon::host
