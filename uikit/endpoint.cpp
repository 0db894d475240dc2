#include "uikit/endpoint.h"

#include <QThread>

#include "uikit/packet_event.h"

namespace quillon::uikit {

QEvent::Type PacketEvent::type() {
  static const auto kType = static_cast<QEvent::Type>(QEvent::registerEventType());
  return kType;
}

Endpoint::Endpoint(std::shared_ptr<Messenger> messenger, Side side) : messenger_(std::move(messenger)), side_(side) {
  messenger_->attach(side_, this);
}

Endpoint::~Endpoint() {
  // After this no packet is queued for this object; Qt removes those still
  // queued when the object goes.
  messenger_->detach(side_, this);
  // Pending reply handlers are dropped unrun, while the handler table is
  // still there for channels their captures may own.
  auto dropped = std::move(pending_);
  pending_.clear();
}

void Endpoint::set_handler(const std::string& channel, const void* owner, MethodHandler handler) {
  Q_ASSERT(QThread::currentThread() == thread());
  if (!handler) {
    remove_handler(channel, owner);
    return;
  }
  handlers_[channel] = Handler{owner, std::move(handler)};
}

void Endpoint::remove_handler(const std::string& channel, const void* owner) {
  auto it = handlers_.find(channel);
  if (it != handlers_.end() && it->second.owner == owner) handlers_.erase(it);
}

bool Endpoint::has_handler(const std::string& channel) const { return handlers_.count(channel) != 0; }

void Endpoint::send(const std::string& channel, const MethodCall& call, std::weak_ptr<void> caller_alive,
                    RawReply on_reply) {
  Q_ASSERT(QThread::currentThread() == thread());
  const uint64_t id = on_reply ? next_id_++ : 0;
  Packet packet;
  packet.kind = Packet::Kind::kCall;
  packet.channel = channel;
  packet.id = id;
  std::string error;
  if (!encode_method_call(call, packet.bytes, error)) {
    // The reply comes later all the same, as for any other call.
    if (!id) return;
    Packet reply = Packet::reply(channel, id);
    encode_method_reply(MethodReply::error(kCodecErrorCode, "The call could not be encoded: " + error), reply.bytes,
                        error);
    pending_[id] = Pending{std::move(caller_alive), std::move(on_reply)};
    if (!messenger_->post(side_, std::move(reply))) pending_.erase(id);
    return;
  }
  if (id) pending_[id] = Pending{std::move(caller_alive), std::move(on_reply)};
  if (messenger_->post(other_side(side_), std::move(packet))) return;
  if (!id) return;
  // No end on the other side: the caller learns that no handler exists.
  if (!messenger_->post(side_, Packet::reply(channel, id, true))) pending_.erase(id);
}

bool Endpoint::event(QEvent* event) {
  // The poster held this lock while it queued the event. Taking it again
  // (only under ThreadSanitizer) orders the event's contents for it; it is
  // released before any handler runs.
  messenger_->synchronize();
  if (event->type() != PacketEvent::type()) return QObject::event(event);
  Packet& packet = static_cast<PacketEvent*>(event)->packet;
  switch (packet.kind) {
    case Packet::Kind::kCall:
      receive_call(packet);
      break;
    case Packet::Kind::kReply:
      receive_reply(packet);
      break;
    case Packet::Kind::kClose: {
      // Moved out first: a reply handler's captures may own channels whose
      // destruction touches this end.
      auto dropped = std::move(pending_);
      pending_.clear();
      break;
    }
  }
  return true;
}

void Endpoint::receive_call(Packet& packet) {
  auto it = handlers_.find(packet.channel);
  if (it == handlers_.end()) {
    if (packet.id == 0) return;
    messenger_->post(other_side(side_), Packet::reply(std::move(packet.channel), packet.id, true));
    return;
  }
  auto result = std::make_unique<MethodResult>(messenger_, other_side(side_), packet.channel, packet.id);
  MethodCall call;
  std::string error;
  if (!decode_method_call(packet.bytes, call, error)) {
    result->error(kCodecErrorCode, "The call could not be decoded: " + error);
    return;
  }
  // A copy: the handler may replace or remove itself while it runs.
  MethodHandler handler = it->second.handler;
  handler(call, std::move(result));
}

void Endpoint::receive_reply(Packet& packet) {
  auto it = pending_.find(packet.id);
  if (it == pending_.end()) return;
  Pending pending = std::move(it->second);
  pending_.erase(it);
  // The caller is gone: its reply is dropped.
  if (pending.caller_alive.expired()) return;
  MethodReply reply;
  std::string error;
  if (!packet.no_handler && !decode_method_reply(packet.bytes, reply, error)) {
    reply = MethodReply::error(kCodecErrorCode, "The reply could not be decoded: " + error);
  }
  pending.on_reply(packet.no_handler, reply);
}

}  // namespace quillon::uikit
