/*
 * Turns channel replies into Results: call_method wraps the caller's callback so that each reply
 * passes through to_result first.
 */
#include "ui/platform/channel_call.h"

namespace quillon::ui {

Result<uikit::Value> to_result(const uikit::UiReply& reply) {
  switch (reply.kind) {
    case uikit::UiReply::Kind::kSuccess:
      return reply.result;
    case uikit::UiReply::Kind::kPlatformError:
      // An error reply may lack a message; it then becomes an empty one, while code and details
      // pass through unchanged.
      return AppError::platform(reply.code, reply.message.value_or(""), reply.details);
    case uikit::UiReply::Kind::kMissingHandler:
      break;
  }
  return AppError::of(AppError::Kind::kMissingHandler, "The native program does not handle this request.");
}

void call_method(uikit::UiChannel& channel, std::string method, uikit::Value arguments, ValueCallback on_reply) {
  channel.invoke_method(std::move(method), std::move(arguments),
                        [on_reply = std::move(on_reply)](const uikit::UiReply& reply) { on_reply(to_result(reply)); });
}

}  // namespace quillon::ui
