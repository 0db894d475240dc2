#pragma once

// Call control of a registration session: incoming requests, responses
// inside calls, per-call commands and the per-turn upkeep of the calls.
// Everything runs on the session's worker thread.

#include <memory>
#include <string>
#include <vector>

#include "sip/calls/call_media.h"
#include "sip/calls/session_types.h"
#include "sip/core/message.h"
#include "sip/transport/sip_flow.h"
#include "storage/account/sip_account.h"

namespace quillon::sip {

// What the call control handlers share besides the session's call list.
struct CallControlContext {
  CallMediaFactory make_media;
  // One line of the media engine's diagnostics log; may be empty.
  std::function<void(const std::string&)> write_video_log;
  // Sets the media engine's mixed audio sessions for a conference the
  // session keeps itself (no shared conference); an empty list clears the
  // mix. May be empty: such a conference then never mixes.
  std::function<bool(const std::vector<int32_t>& media_ids)> audio_conference;
};

// The hooks of a registration session, filled with this call control.
CallControlHooks make_call_control_hooks(
    CallMediaFactory make_media, std::function<void(const std::string&)> write_video_log = {},
    std::function<bool(const std::vector<int32_t>& media_ids)> audio_conference = {});

bool handle_incoming_request(const CallControlContext& context, SipFlow& flow, const Message& request,
                             const storage::SipAccount& account, CallRuntimes& calls,
                             const CallStateCallback& on_call_state, std::string& error);

bool handle_dialog_response(const CallControlContext& context, SipFlow& flow, const Message& response,
                            const storage::SipAccount& account, CallRuntime& call, CallRuntimes& calls,
                            const CallStateCallback& on_call_state, std::string& error);

// One command on one call.
bool run_call_command(const CallControlContext& context, SipFlow& flow, CallCommand& command,
                      const storage::SipAccount& account, CallRuntime& call, CallRuntimes& calls,
                      const CallStateCallback& on_call_state, std::string& error);
// A command of the engine's queue: a dial makes its entry (six calls at
// most); any other finds its call by Call-ID.
bool run_multi_call_command(const CallControlContext& context, SipFlow& flow, CallCommand& command,
                            const storage::SipAccount& account, CallRuntimes& calls,
                            const CallStateCallback& on_call_state, std::string& error);

// Turn steps: pending activations and hang-up deadlines.
bool run_call_upkeep(const CallControlContext& context, SipFlow& flow, const storage::SipAccount& account,
                     CallRuntimes& calls, const CallStateCallback& on_call_state, std::string& error);
// Turn steps: hang-up delivery, media polling, transaction timers and calls
// whose answer went unacknowledged. Time-outs join the deferred responses.
// Nothing is done while the transport is being restored; a hang-up that
// cannot go out starts the call transport recovery when it applies (the
// session then ends its turn), else it is tried again a second later.
bool run_call_timers(SipFlow& flow, const storage::SipAccount& account, CallRuntimes& calls,
                     CallTransportState& transport, const CallStateCallback& on_call_state, std::string& error);
// Turn step after the pause check: reliable provisional resends, answers
// that waited for a PRACK, session timers.
bool run_per_call_timers(const CallControlContext& context, SipFlow& flow, const storage::SipAccount& account,
                         CallRuntimes& calls, const CallStateCallback& on_call_state, std::string& error);

// Ends calls whose media failed. False when a request could not be sent.
bool poll_call_media(SipFlow& flow, CallRuntimes& calls, const CallStateCallback& on_call_state,
                     std::string& error);

// The session's state that decides whether calls survive a lost transport.
struct CallTransportWait {
  const storage::SipAccount& account;
  const std::string& push_resume_token;
  const RegistrationNetwork* network;
  const std::atomic<bool>& stop;
  CallRuntimes& calls;
  bool& reconnecting;
  SteadyClock::time_point& reconnect_at;
  const CallStateCallback& on_call_state;
  std::string& error;
};
// True when the calls are kept and the session should reconnect.
bool wait_for_call_transport(CallTransportWait& wait);

// The session's recovery when an operation failed while calls are kept:
// wait_for_call_transport over the session's transport state.
bool recover_call_transport(const storage::SipAccount& account, CallRuntimes& calls, CallTransportState& state,
                            const CallStateCallback& on_call_state, std::string& error);
// Ends the calls whose transport deadline passed; true when one ended.
bool expire_call_transports(CallRuntimes& calls, const CallStateCallback& on_call_state);
// A changed network, or a transport being restored: probes the new path,
// reconnects, resumes at the relay and moves every call's dialog and media.
TurnStep handle_network_change(SipFlow& flow, const storage::SipAccount& account, CallRuntimes& calls,
                               CallTransportState& state, const CallStateCallback& on_call_state,
                               std::string& error);

// What decides whether the calls may follow a network change now.
struct NetworkMoveCheck {
  const std::string& resume_token;
  const bool& flow_recreated;
  const storage::SipAccount& account;
  const std::string& local_address;  // the new path's, as probed
};
// Every call is up, has nothing in flight (unless the relay resumes it, or
// a hosted account's flow was already re-created) and media that can move;
// dials without a dialog and calls being hung up do not count.
bool calls_can_move_network(const CallRuntimes& calls, const NetworkMoveCheck& check);
bool any_call_established_or_ending(const CallRuntimes& calls);

// Acknowledges and ends a call answered after we cancelled it.
bool cancelled_answer_teardown(SipFlow& flow, const Message& invite, const Message& response,
                               const std::string& ack_branch, const std::string& bye_branch, std::string& error);

// The response builder of incoming-call answers ("Server: Quillon").
Message make_invite_ok(const Message& request, int32_t status, std::string_view reason, std::string_view to_tag,
                       std::string_view body, std::string_view contact_uri);

// The caller shown for an incoming call.
Address remote_identity(const Message& request, const storage::SipAccount& account);

// "z9hG4bK-" and 24 random hex digits; empty when the random source failed.
std::string new_branch();

}  // namespace quillon::sip
