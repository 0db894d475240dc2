/*
 * Routes packets to the end registered for a side by posting a PacketEvent, which Endpoint::event
 * then handles on that end's own thread. One mutex guards the end pointers and the closed flag and
 * stays held while an event is posted, so an end cannot detach between the lookup and the post.
 * The change counters have a mutex of their own and are unaffected by closing.
 */
#include "uikit/messenger.h"

#include <QCoreApplication>

#include "uikit/endpoint.h"
#include "uikit/packet_event.h"

namespace quillon::uikit {

std::shared_ptr<Messenger> Messenger::create() { return std::shared_ptr<Messenger>(new Messenger()); }

bool Messenger::post(Side to, Packet packet) {
  std::lock_guard lock(mutex_);
  Endpoint* end = ends_[static_cast<int>(to)];
  // On false the packet is gone. Endpoint::send relies on this result to answer its own caller
  // with a no_handler reply.
  if (closed_ || !end) return false;
  // An end detaches under this mutex before it is destroyed, and Qt drops
  // the events still queued for a destroyed object.
  QCoreApplication::postEvent(end, new PacketEvent(std::move(packet)));
  return true;
}

void Messenger::close() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  // Set under the same lock as the close packets are posted, so no later post can queue a packet
  // behind them.
  closed_ = true;
  for (Endpoint* end : ends_) {
    if (!end) continue;
    Packet packet;
    packet.kind = Packet::Kind::kClose;
    QCoreApplication::postEvent(end, new PacketEvent(std::move(packet)));
  }
}

bool Messenger::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool Messenger::attached(Side side) const {
  std::lock_guard lock(mutex_);
  return !closed_ && ends_[static_cast<int>(side)] != nullptr;
}

#if defined(__SANITIZE_THREAD__)
#define QUILLON_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILLON_THREAD_SANITIZER 1
#endif
#endif

void Messenger::synchronize() const {
#ifdef QUILLON_THREAD_SANITIZER
  std::lock_guard lock(mutex_);
#endif
}

void Messenger::set_change_counter(const std::string& channel, const std::string& method,
                                   std::shared_ptr<ChangeCounter> counter) {
  std::lock_guard lock(counters_mutex_);
  if (counter) {
    // Counters are shared, so a holder keeps a valid one after it is replaced or erased here.
    counters_[{channel, method}] = std::move(counter);
  } else {
    counters_.erase({channel, method});
  }
}

std::shared_ptr<Messenger::ChangeCounter> Messenger::change_counter(const std::string& channel,
                                                                   const std::string& method) const {
  std::lock_guard lock(counters_mutex_);
  const auto found = counters_.find({channel, method});
  return found == counters_.end() ? nullptr : found->second;
}

void Messenger::attach(Side side, Endpoint* end) {
  std::lock_guard lock(mutex_);
  ends_[static_cast<int>(side)] = end;
}

void Messenger::detach(Side side, Endpoint* end) {
  std::lock_guard lock(mutex_);
  // The comparison keeps an end whose slot was taken by a later attach from clearing its
  // successor.
  if (ends_[static_cast<int>(side)] == end) ends_[static_cast<int>(side)] = nullptr;
}

}  // namespace quillon::uikit
