#pragma once

// The voicemail summary of one account, read from message-summary bodies.

#include <cstdint>
#include <string>

namespace quillon::sip {

struct MessageWaiting {
  bool has_status = false;  // a Messages-Waiting line said yes or no
  bool waiting = false;     // and it said yes
  int32_t messages_new = 0;
  int32_t messages_old = 0;
  std::string message_account;
};

}  // namespace quillon::sip
