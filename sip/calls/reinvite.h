#pragma once

// The re-INVITE work of an established call: hold and resume, video on and
// off, moving the media to a new network path, and the queue of changes
// that wait while another INVITE transaction of the call is open. Only one
// re-INVITE of a call is in flight at a time.

#include <optional>
#include <string>
#include <string_view>

#include "sip/calls/session_types.h"
#include "sip/core/message.h"
#include "sip/core/session_timer_state.h"
#include "sip/transport/sip_flow.h"
#include "storage/account/sip_account.h"

namespace quillon::sip {

// Session-Expires (";refresher=uac"), Min-SE and Supported "timer" of an
// active timer; an absent timer leaves the request as it is.
Message& add_session_timer_headers(Message& request, const std::optional<SessionTimerState>& timer);

// Each returns false only when writing the re-INVITE failed; media failures
// are reported on the call and leave `error` clear.
bool hold_call(SipFlow& flow, bool held, CallRuntime& call, CallRuntimes& calls,
               const CallStateCallback& on_call_state, std::string& error);
bool set_call_video(SipFlow& flow, bool enabled, CallRuntime& call, CallRuntimes& calls,
                    const CallStateCallback& on_call_state, std::string& error);
bool refresh_call_media(SipFlow& flow, CallRuntime& call, CallRuntimes& calls,
                        const CallStateCallback& on_call_state, std::string& error);
bool run_queued_reinvites(SipFlow& flow, CallRuntime& call, CallRuntimes& calls,
                          const CallStateCallback& on_call_state, std::string& error);

// Sends a re-INVITE of the call with `offer` (new branch, `supported` when
// given, session-timer headers, the call's credentials); on success the
// offer is the call's local SDP and the re-INVITE is pending.
bool send_reinvite(SipFlow& flow, const std::string& offer, CallRuntime& call, std::string& error,
                   std::string_view supported = {});

// Answers the peer's video re-INVITE that waits for the user: accepted,
// declined (488, also when the decision came too late) or cancelled by the
// peer (487). Then runs the call's queued changes.
enum VideoDecision : int { kVideoDecline = 0, kVideoAccept = 1, kVideoCancelled = 2 };
bool answer_video_request(SipFlow& flow, const storage::SipAccount& account, CallRuntime& call, CallRuntimes& calls,
                          int decision, const CallStateCallback& on_call_state, std::string& error);

// How long a change refused with 491 waits before it is tried again
// (RFC 3261 14.1): 2.1 to 4 s when we placed the call, up to 2 s otherwise.
SteadyClock::duration glare_retry_delay(bool we_placed_the_call);

}  // namespace quillon::sip
