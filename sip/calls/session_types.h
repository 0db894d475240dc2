#pragma once

// What a registration session shares with the engine and with the call
// control, SIP messaging and conference code that later fills its hooks.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sip/calls/call_media.h"
#include "sip/calls/dialog.h"
#include "sip/calls/reliable_provisional.h"
#include "sip/core/address.h"
#include "sip/core/message.h"
#include "sip/simple/message_waiting.h"
#include "sip/simple/message_waiting_subscription.h"
#include "sip/simple/simple_runtime.h"
#include "sip/simple/simple_session.h"
#include "sip/core/session_timer.h"
#include "sip/transport/digest_auth.h"
#include "storage/account/sip_account.h"

namespace quillon::sip {

class SipFlow;
class SharedLocalConference;

// The engine's view of the network: raised at every change, read atomically.
struct RegistrationNetwork {
  std::atomic<uint64_t> generation{0};
  std::atomic<bool> available{true};
};

enum CallActivation : int { kCallActivationWait = 0, kCallActivationActivate = 1, kCallActivationRefuse = 2 };

// The one-second hand-over of a dial from the dialling thread to a session.
// Only the first change away from waiting counts.
struct DialDispatch {
  enum State : int32_t { kWaiting = 0, kTaken = 1, kNotTaken = 2 };

  DialDispatch() : deadline(std::chrono::steady_clock::now() + std::chrono::seconds(1)) {}
  explicit DialDispatch(std::chrono::steady_clock::time_point deadline_at) : deadline(deadline_at) {}

  // Refused or purged: not taken unless already decided; wakes every waiter.
  void complete_not_taken();
  // A session accepts the dial: true when it was still waiting and within
  // its deadline; a late acceptance marks it not taken.
  bool try_take();
  // The dialling thread's wait; gives the final state (a wait that reaches
  // the deadline marks the dial not taken).
  int32_t wait();

  const std::chrono::steady_clock::time_point deadline;
  std::mutex mutex;
  std::condition_variable condition;
  int32_t state = kWaiting;  // guarded by mutex
};

// One call action queued by the engine. Copies are independent; the
// dispatch is shared.
struct CallCommand {
  int32_t type = 0;
  std::string call_id;  // for a dial, the dial target
  std::string text;
  int32_t value = 0;
  std::shared_ptr<DialDispatch> dispatch;  // dial only
  int64_t account_id = 0;                  // dial only: the addressed worker's account
  bool from_conference = false;            // queued by the local conference itself
  std::string partner_call_id;             // bridged transfer commit only
  int64_t deadline = 0;                    // bridged transfer prepare: steady-clock nanoseconds
  bool activation_granted = false;         // re-run after the call-activation answer
  bool user_hold = false;                  // a hold or resume the user asked for
  bool auto_resume = false;                // the resume of a parked call
};

using RegistrationStateCallback = std::function<void(int state, int code, const std::string& text)>;
using CallStateCallback =
    std::function<void(int state, int code, const std::string& call_id, const std::string& text)>;
using IncomingCallCallback =
    std::function<void(const Address& caller, const std::string& call_id, bool, bool, bool)>;
using VideoRequestCallback = std::function<void(const std::string& call_id)>;
using VideoStateCallback = std::function<void(const std::string& call_id, int media, bool active)>;
using ConferenceCallback =
    std::function<void(const std::vector<std::string>& participants, bool active, bool hosted)>;

using SteadyClock = std::chrono::steady_clock;

// One call of a session: its dialog, media and every piece of call state
// that commands, responses and the session's upkeep share.
struct CallRuntime {
  std::function<void()> pending_action;  // one-shot, run after each message
  std::optional<ServerDialog> server_dialog;
  std::optional<ClientDialog> client_dialog;
  Message invite;
  std::optional<media::SessionDescription> invite_offer;  // the body of `invite`, parsed
  std::unique_ptr<CallMedia> media;
  std::string call_id;
  std::optional<CallCommand> queued_command;  // waits for call activation
  SteadyClock::time_point queued_command_deadline{};
  uint32_t media_id = 0;
  std::string local_sdp;
  std::optional<Message> final_response;
  std::optional<SessionTimerState> final_session_timer;
  std::vector<Header> final_response_headers;
  SessionTimer session_timer;
  ReliableProvisional reliable_provisional;
  bool answer_after_prack = false;
  bool late_offer = false;
  bool offer_answer_done = false;
  bool awaiting_ack_answer = false;
  int32_t session_interval_retries = 0;
  bool peer_allows_update = false;
  std::optional<Message> pending_request;  // session-refresh UPDATE in flight
  DigestAuth dialog_auth;
  int32_t auth_attempts = 0;
  bool established = false;
  bool reinvite_pending = false;
  bool network_update_pending = false;
  std::optional<Message> bye_request;  // a BYE the session keeps trying
  bool bye_in_flight = false;
  SteadyClock::time_point bye_deadline{};
  SteadyClock::time_point bye_retry_at{};
  std::string network_update_address;
  SteadyClock::time_point network_update_retry_at{};
  SteadyClock::time_point transport_wait_deadline{};
  bool transfer_pending = false;
  bool transfer_awaiting_notify = false;
  std::string transfer_target;
  DigestAuth transfer_auth;        // challenges of the REFER
  int32_t transfer_auth_retries = 0;
  bool held = false;
  bool hold_target = false;
  bool parked = false;
  std::optional<bool> hold_before_park;
  bool remote_hold_baseline = false;
  bool remote_held = false;
  std::function<void(const std::string& call_id, bool held)> on_remote_hold;
  bool video_change_pending = false;
  bool video_requested = false;
  bool invite_video_examined = false;
  bool incoming_video_pending = false;
  int32_t answer_video = 0;
  bool conference_active = false;
  bool hosted_join_dialog = false;
  std::string join_header;         // join dialog: Join and X-BV-Join-Dialog
  std::string join_dialog_header;
  std::vector<std::string> conference_call_ids;
  std::optional<bool> queued_hold;
  SteadyClock::time_point queued_hold_at{};
  std::optional<bool> queued_video;
  std::optional<Message> incoming_video_request;
  std::optional<media::SessionDescription> incoming_video_offer;  // its body, parsed
  // The user's decision on incoming_video_request is due by then.
  SteadyClock::time_point incoming_video_deadline{};
  int32_t conference_role_version = 0;
  bool hosted_merge_pending = false;
  bool conference_mixing = false;
  bool observer = false;
  // The engine has heard of the call (its pending action ran, or it was dialled).
  bool announced = false;
  // The user's recording is on: the engine is told when it ends by itself.
  bool recording = false;

  // Back to the defaults with an empty call id (the media is reset first);
  // the callback for remote hold stays. compact() drops the entry.
  void reset();
  // Reports a change of the peer's hold after a negotiation.
  void report_remote_hold();
};

// A final answer to an INVITE we refused, kept to answer its repeats.
struct RejectedInvite {
  Message response;
  SteadyClock::time_point expires;
};

// How a step leaves the session's turn.
enum class TurnStep { kContinue, kEndTurn, kEndSession };

// The outcome of a relay resume REGISTER: resumed (200), refused (the error
// text says why), or the session must end (the error text says why).
enum class RelayResume { kResumed, kRefused, kEndSession };

// The session's call list and what call control keeps beside it.
class CallRuntimes {
 public:
  CallRuntimes() = default;
  ~CallRuntimes();  // leaves the local conference
  CallRuntimes(const CallRuntimes&) = delete;
  CallRuntimes& operator=(const CallRuntimes&) = delete;

  void add(std::unique_ptr<CallRuntime> entry) { entries.push_back(std::move(entry)); }
  void compact();
  size_t size() const { return entries.size(); }
  // Entries that are not hosted-join dialogs.
  size_t live_count() const;
  bool empty() const { return entries.empty(); }
  CallRuntime* find(const std::string& call_id);
  void run_pending_actions();
  // Reports (6, 0, call id, text) for each listed call (a call reported
  // ended was reset and has no call id) and destroys every entry.
  void fail_all(const CallStateCallback& call_state, const std::string& text);

  std::vector<std::unique_ptr<CallRuntime>> entries;
  ConferenceCallback on_conference;
  VideoStateCallback on_video_state;
  VideoRequestCallback on_video_request;
  IncomingCallCallback on_incoming_call;
  std::function<int(const std::string& call_id, bool last)> activation;
  std::function<void(const MessageWaiting&)> on_message_waiting;
  std::function<void(CallCommand)> queue_command;
  std::function<void(const std::string& call_id, bool held)> on_remote_hold;
  std::shared_ptr<SharedLocalConference> conference;  // none for a hosted account
  SimpleSession* simple = nullptr;  // the attached messaging agent
  const MessageWaitingSubscription* message_waiting = nullptr;
  std::vector<Message> deferred_responses;  // at most 256
  // A blocking exchange ended for a settings refresh: no new calls.
  bool registration_paused = false;
  std::vector<RejectedInvite> rejected_invites;  // at most 256
  // The session's clock for call timers; tests drive their own.
  std::function<SteadyClock::time_point()> clock = [] { return SteadyClock::now(); };
};

// Fails the listed calls with "SIP connection lost" when the session ends
// by any path other than an ordered stop (which empties the list first).
class ConnectionLossGuard {
 public:
  ConnectionLossGuard(CallRuntimes& calls, CallStateCallback call_state)
      : calls_(calls), call_state_(std::move(call_state)) {}
  ~ConnectionLossGuard();
  ConnectionLossGuard(const ConnectionLossGuard&) = delete;
  ConnectionLossGuard& operator=(const ConnectionLossGuard&) = delete;

 private:
  CallRuntimes& calls_;
  CallStateCallback call_state_;
};


// What a session keeps about its call transport across network moves; the
// session owns it and hands it to call control's network-change step.
struct CallTransportState {
  // The network watched for call transport; null when none is.
  const RegistrationNetwork* network = nullptr;
  uint64_t accepted_generation = 0;
  bool reconnecting = false;
  // No restore is tried before this (on the call clock); zero means none.
  SteadyClock::time_point retry_not_before{};
  // The relay's X-Push-Resume-Token (push relay mode only).
  std::string resume_token;
  const std::atomic<bool>* stop = nullptr;
  // The session's stream parser starts afresh on a new connection.
  std::function<void()> reset_parser;
  // The relay resume REGISTER on the new connection for the call `call_id`.
  std::function<RelayResume(const std::string& call_id, std::string& error)> resume_at_relay;
};

// Where the session hands work to call control, the engine and the local
// conference. An empty hook leaves that work undone; the loop does not
// change when later code fills them in.
struct CallControlHooks {
  // Incoming request (new calls, in-dialog requests, NOTIFY, MESSAGE...).
  // When empty, requests other than ACK are answered 501.
  std::function<bool(SipFlow&, const Message& request, const storage::SipAccount&, CallRuntimes&,
                     const CallStateCallback&, std::string& error)>
      handle_incoming_request;
  // A response offered to one call entry.
  std::function<bool(SipFlow&, const Message& response, const storage::SipAccount&, CallRuntime&, CallRuntimes&,
                     const CallStateCallback&, std::string& error)>
      handle_dialog_response;
  // A command of the engine's queue or of the local conference.
  std::function<bool(SipFlow&, CallCommand&, const storage::SipAccount&, CallRuntimes&, const CallStateCallback&,
                     std::string& error)>
      run_multi_call_command;
  // A command the local conference queued for one of this session's calls.
  std::function<bool(CallRuntimes&, CallCommand& out)> take_conference_command;
  // Pending activations and hang-up deadlines.
  std::function<bool(SipFlow&, const storage::SipAccount&, CallRuntimes&, const CallStateCallback&,
                     std::string& error)>
      run_call_upkeep;
  // Hang-up delivery, media polling, transaction timers (time-outs join the
  // deferred responses) and calls whose answer went unacknowledged; may
  // start the call transport recovery. When empty the loop runs the flow's
  // timers itself.
  std::function<bool(SipFlow&, const storage::SipAccount&, CallRuntimes&, CallTransportState&,
                     const CallStateCallback&, std::string& error)>
      run_call_timers;
  // After the pause check: reliable provisional resends, answers waiting for
  // a PRACK, session timers.
  std::function<bool(SipFlow&, const storage::SipAccount&, CallRuntimes&, const CallStateCallback&,
                     std::string& error)>
      run_per_call_timers;
  // Ends calls whose media failed; every round of a blocking exchange.
  std::function<bool(SipFlow&, CallRuntimes&, const CallStateCallback&, std::string& error)> poll_call_media;
  // collapse_hosted_dialog and start_local_mixer.
  std::function<void(CallRuntimes&, const CallStateCallback&)> run_conference_upkeep;
  // Network change, or a call transport still being restored, with calls
  // listed: moves the calls to the new path.
  std::function<TurnStep(SipFlow&, const storage::SipAccount&, CallRuntimes&, CallTransportState&,
                         const CallStateCallback&, std::string& error)>
      handle_network_change;
  // The messaging agent of the session's flow, reporting through the
  // session's event function.
  std::function<std::unique_ptr<SimpleSession>(SipFlow&, const storage::SipAccount&, SimpleSession::EventFunction)>
      make_simple_session;
};

}  // namespace quillon::sip
