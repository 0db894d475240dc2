#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillon::uikit {

class Endpoint;

// The two ends of the method channels: the native end on the host thread,
// the UI end on the GUI thread.
enum class Side : uint8_t { kNative = 0, kUi = 1 };

inline Side other_side(Side side) { return side == Side::kNative ? Side::kUi : Side::kNative; }

// One message crossing between the ends.
struct Packet {
  enum class Kind : uint8_t { kCall, kReply, kClose };

  Kind kind = Kind::kCall;
  std::string channel;
  // Matches a reply to its call; 0 on a call whose caller wants no reply.
  uint64_t id = 0;
  // On a reply: the answering end had no handler for the channel.
  bool no_handler = false;
  std::vector<uint8_t> bytes;

  static Packet reply(std::string channel, uint64_t id, bool no_handler = false) {
    return Packet{Kind::kReply, std::move(channel), id, no_handler, {}};
  }
};

// Carries encoded messages between the two ends by posted events, so each
// end only ever runs on its own thread and neither waits for the other. It
// is shared by the ends and by every result still to be answered, and may be
// used from any thread.
class Messenger {
 public:
  static std::shared_ptr<Messenger> create();

  // Queues the packet for the end of that side, on that end's thread. False
  // when that end is not there or the messenger is closed.
  bool post(Side to, Packet packet);

  // Carries nothing more; each end drops the calls it still waits on without
  // running their reply handlers.
  void close();
  bool closed() const;

  // Whether the end of that side exists (and the messenger is open).
  bool attached(Side side) const;

  // Takes and releases the lock under which packets are queued, in builds
  // for ThreadSanitizer only: it cannot see the locks inside Qt's event
  // queue, which order the packets everywhere else. Elsewhere the receiver
  // woken by a post would mostly sleep again on the poster's lock.
  void synchronize() const;

  // A counter that the native end moves on (from any thread) whenever what a
  // method of a channel reports may have changed, or when it cannot vouch for
  // the reply it just gave. While it has not moved, the UI end answers a call
  // of that method without arguments from its last reply, without crossing.
  using ChangeCounter = std::atomic<uint64_t>;
  void set_change_counter(const std::string& channel, const std::string& method,
                          std::shared_ptr<ChangeCounter> counter);
  std::shared_ptr<ChangeCounter> change_counter(const std::string& channel, const std::string& method) const;

 private:
  friend class Endpoint;
  Messenger() = default;
  void attach(Side side, Endpoint* end);
  void detach(Side side, Endpoint* end);

  mutable std::mutex mutex_;
  Endpoint* ends_[2] = {nullptr, nullptr};
  bool closed_ = false;
  mutable std::mutex counters_mutex_;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<ChangeCounter>> counters_;
};

}  // namespace quillon::uikit
