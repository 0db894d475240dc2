#include "uikit/channel.h"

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
  Endpoint::RawReply raw;
  if (on_reply) {
    raw = [on_reply = std::move(on_reply)](bool no_handler, const MethodReply& reply) {
      on_reply(UiReply::from(no_handler, reply));
    };
  }
  send(std::move(method), std::move(arguments), std::move(raw));
}

}  // namespace quillon::uikit
