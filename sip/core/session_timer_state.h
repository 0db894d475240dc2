#pragma once

#include <cstdint>

namespace quillon::sip {

// The negotiated RFC 4028 session timer of one call. Always held as an
// optional: absent means the call has no session timer.
struct SessionTimerState {
  uint32_t interval = 0;  // Session-Expires delta, seconds
  uint32_t min_se = 0;    // minimum session interval in force, seconds
  bool refresher_is_uac = false;
  bool local_refresher = false;  // this side sends the refreshes

  bool operator==(const SessionTimerState&) const = default;
};

}  // namespace quillon::sip
