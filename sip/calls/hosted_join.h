#pragma once

// Merging two calls of a hosted-PBX account: one INVITE to the PBX's
// conference address names both dialogs; its answer settles the merge, and
// the merged calls collapse into the one dialog the PBX keeps.

#include <string>

#include "sip/calls/session_types.h"
#include "sip/core/message.h"
#include "sip/transport/sip_flow.h"
#include "storage/account/sip_account.h"

namespace quillon::sip {

// Sends the join INVITE and adds its entry to `calls`. False with `error`
// when nothing was sent.
bool join_hosted_conference(SipFlow& flow, const storage::SipAccount& account, CallRuntime& first,
                            CallRuntime& second, CallRuntimes& calls, const CallStateCallback& on_call_state,
                            std::string& error);

// A response offered to a join entry.
bool hosted_join_results(SipFlow& flow, const Message& response, const storage::SipAccount& account,
                         CallRuntime& join, CallRuntimes& calls, const CallStateCallback& on_call_state,
                         std::string& error);

// The join ended without success: the merged calls are told (partial or
// failed) and the entry goes.
bool apply_hosted_join_result(const Message& response, CallRuntime& join, CallRuntimes& calls,
                              const CallStateCallback& on_call_state, std::string& error);

// Per turn: a merge whose calls are down to one is that call's conference.
void collapse_hosted_dialog(CallRuntimes& calls, const CallStateCallback& on_call_state);

}  // namespace quillon::sip
