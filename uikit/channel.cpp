/*
 * Carries method calls between the native program and the UI over a shared endpoint, and turns raw
 * answers into what each side expects. Calls from the UI with null arguments may be answered from
 * the last successful reply, as long as the native side's change counter for that method has not
 * moved.
 */
#include "uikit/channel.h"

#include <QTimer>

namespace quillon::uikit {

UiReply UiReply::from(bool no_handler, const MethodReply& reply) {
  UiReply out;
  if (no_handler) {
    out.kind = Kind::kMissingHandler;
    out.reason = MissingReason::kNoHandler;
    return out;
  }
  switch (reply.kind) {
    case MethodReply::Kind::kSuccess:
      out.kind = Kind::kSuccess;
      out.result = reply.result;
      break;
    case MethodReply::Kind::kError:
      out.kind = Kind::kPlatformError;
      out.code = reply.code;
      out.message = reply.message;
      out.details = reply.details;
      break;
    case MethodReply::Kind::kNotImplemented:
      out.kind = Kind::kMissingHandler;
      out.reason = MissingReason::kNotImplemented;
      break;
  }
  return out;
}

Channel::Channel(Endpoint& end, std::string name) : end_(end), name_(std::move(name)) {}

Channel::~Channel() { end_.remove_handler(name_, this); }

void Channel::set_method_call_handler(MethodHandler handler) { end_.set_handler(name_, this, std::move(handler)); }

void Channel::send(std::string method, Value arguments, Endpoint::RawReply on_reply) {
  end_.send(name_, MethodCall{std::move(method), std::move(arguments)}, alive_, std::move(on_reply));
}

void NativeChannel::invoke_method(std::string method, Value arguments, ReplyHandler on_reply) {
  Endpoint::RawReply raw;
  if (on_reply) {
    raw = [on_reply = std::move(on_reply)](bool no_handler, const MethodReply& reply) {
      on_reply(no_handler ? MethodReply::not_implemented() : reply);
    };
  }
  send(std::move(method), std::move(arguments), std::move(raw));
}

void UiChannel::invoke_method(std::string method, Value arguments, ReplyHandler on_reply) {
  std::shared_ptr<Messenger::ChangeCounter> counter;
  // Replies are stored by method name alone, so a call with arguments must not use them. Without a
  // counter the call simply crosses.
  if (on_reply && arguments.is_null()) counter = end().messenger()->change_counter(name(), method);
  if (!counter) {
    Endpoint::RawReply raw;
    if (on_reply) {
      raw = [on_reply = std::move(on_reply)](bool no_handler, const MethodReply& reply) {
        on_reply(UiReply::from(no_handler, reply));
      };
    }
    send(std::move(method), std::move(arguments), std::move(raw));
    return;
  }
  // Read before the call crosses: a change while it is answered moves the
  // counter past this value, so that reply is never reused.
  const uint64_t seen = counter->load(std::memory_order_acquire);
  if (const auto found = reusable_.find(method); found != reusable_.end() && found->second.counter == seen) {
    ++reused_replies_;
    // Still answered later, as a call that crosses is.
    QTimer::singleShot(0, &end(), [alive = alive(), reply = found->second.reply, on_reply = std::move(on_reply)] {
      if (!alive.expired()) on_reply(reply);
    });
    return;
  }
  // `method` is copied, not moved, since the reply handler still needs it as the key.
  send(method, std::move(arguments),
       [this, method, seen, on_reply = std::move(on_reply)](bool no_handler, const MethodReply& reply) {
         UiReply answer = UiReply::from(no_handler, reply);
         if (answer.kind == UiReply::Kind::kSuccess) {
           // Stored under the value read before sending: if the counter goes from 5 to 6
           // meanwhile, the next call sees 6 and crosses again.
           reusable_[method] = Reusable{seen, answer};
         } else {
           reusable_.erase(method);
         }
         on_reply(answer);
       });
}

}  // namespace quillon::uikit
