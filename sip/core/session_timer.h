#pragma once

// RFC 4028 session timer of a call, and the registration refresh delay.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sip/core/message.h"
#include "sip/core/session_timer_state.h"

namespace quillon::sip {

// No Session-Expires or Min-SE below this is accepted.
inline constexpr uint32_t kMinSessionInterval = 90;

class SessionTimer {
 public:
  using Clock = std::chrono::steady_clock;

  // Arms the timer for a new period; an absent state leaves it inactive.
  void start(const std::optional<SessionTimerState>& state, Clock::time_point now);
  // 0 nothing due, 1 refresh due (once per period, refresher only),
  // 2 expired (the timer stops itself).
  int poll(Clock::time_point now);
  void stop() { state.reset(); }
  bool active() const { return state.has_value(); }

  std::optional<SessionTimerState> state;
  Clock::time_point refresh_at{};
  Clock::time_point expire_at{};
  bool refresh_signalled = false;
};

// Removes every Session-Expires (x too) and Min-SE header; returns how many.
size_t remove_session_timer_headers(std::vector<Header>& headers);

// Milliseconds until a registration refresh: 80 % of the granted expiry, or
// the largest int64 (never) for 0 or less.
int64_t registration_refresh_ms(int32_t granted_expiry_seconds);

}  // namespace quillon::sip
