/*
 * Turns the answer to one call into a reply packet for the calling side. The three convenience
 * methods all go through answer, which claims the single answer, encodes it and posts it.
 */
#include "uikit/method_result.h"

#include <cassert>

#include "uikit/endpoint.h"

namespace quillon::uikit {

MethodResult::MethodResult(std::weak_ptr<Messenger> messenger, Side reply_to, std::string channel, uint64_t id)
    : messenger_(std::move(messenger)), reply_to_(reply_to), channel_(std::move(channel)), id_(id) {}

MethodResult::~MethodResult() = default;

void MethodResult::success(Value result) { answer(MethodReply::success(std::move(result))); }

void MethodResult::error(std::string code, std::optional<std::string> message, Value details) {
  answer(MethodReply::error(std::move(code), std::move(message), std::move(details)));
}

void MethodResult::not_implemented() { answer(MethodReply::not_implemented()); }

void MethodResult::answer(MethodReply reply) {
  // The exchange is atomic: of two threads answering at once, one reads false and goes on, the
  // other stops here.
  if (answered_.exchange(true)) {
    assert(!"a method result was answered twice");
    return;
  }
  if (id_ == 0) return;
  auto messenger = messenger_.lock();
  // The messenger is held weakly, so an answer given after its destruction is dropped.
  if (!messenger) return;
  Packet packet = Packet::reply(channel_, id_);
  std::string error;
  if (!encode_method_reply(reply, packet.bytes, error)) {
    // The error reply starts from an empty buffer, whatever the failed encoding wrote.
    packet.bytes.clear();
    encode_method_reply(MethodReply::error(kCodecErrorCode, "The reply could not be encoded: " + error), packet.bytes,
                        error);
  }
  messenger->post(reply_to_, std::move(packet));
}

}  // namespace quillon::uikit
