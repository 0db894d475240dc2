#pragma once

// Results of the requests an established call sends: BYE, session-refresh
// UPDATE, re-INVITE (hold, resume, video, network move) and REFER.

#include <string>

#include "sip/calls/call_control.h"

namespace quillon::sip {

struct ResultContext {
  const CallControlContext& control;
  SipFlow& flow;
  const Message& response;
  const storage::SipAccount& account;
  CallRuntime& call;
  CallRuntimes& calls;
  const CallStateCallback& on_call_state;
  std::string& error;
};

bool bye_result(ResultContext& r);
bool refresh_result(ResultContext& r);
bool reinvite_result(ResultContext& r);
bool refer_result(ResultContext& r);

// Our REFER was taken (its 2xx, or a NOTIFY that overtook it): the NOTIFYs
// tell the rest.
void transfer_accepted(CallRuntime& call, int status, const CallStateCallback& on_call_state);

// Builds, authorises and sends a session-refresh UPDATE with `timer`; it
// becomes the call's pending request.
bool send_refresh_update(SipFlow& flow, const storage::SipAccount& account, CallRuntime& call,
                         const std::optional<SessionTimerState>& timer, std::string& error);

}  // namespace quillon::sip
