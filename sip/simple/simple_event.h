#pragma once

// One SIP messaging action queued for a registration session ("presence",
// "watch", "unwatch", "message") or one event it reports back ("message",
// "delivery", "presence", "dialog", "publication", "notification-rejected",
// "error", "subscription-recovery").

#include <cstdint>
#include <string>

namespace quillon::sip {

struct SimpleEvent {
  std::string kind;
  std::string uri;
  std::string body;
  std::string wire_id;
  int32_t status = 0;
  std::string content_type = "text/plain";
};

}  // namespace quillon::sip
