#pragma once

// The rules of a local conference: which calls may be merged (six calls
// plus the user at most) and how a failed merge is worded.

#include <string>
#include <vector>

#include "ui/calls/call_session.h"

namespace quillon::ui {

inline constexpr size_t kLocalConferenceCalls = 6;

// A conference's legs, else the call alone.
std::vector<std::string> conference_leg_ids(const CallSession& call);
// Neither parked, merging or hosted, both connected or held, no id shared,
// and six legs at most together.
bool can_merge_sessions(const CallSession& a, const CallSession& b);
// The entries other than the anchor that may be merged with it, in order.
std::vector<CallSession> merge_candidates(const CallSession& anchor, const std::vector<CallSession>& sessions);
// The notice of a failed or partial merge, named from the calls of that poll.
std::string merge_failure_message(const CallSession& call, const std::vector<CallSession>& calls);

}  // namespace quillon::ui
