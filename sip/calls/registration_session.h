#pragma once

// The whole life of one account's signalling connection on its SIP worker
// thread: connect, remove a stale binding, register, then turn the loop
// (calls, messaging, network changes, push wake, keepalive, refresh) until
// told to stop, and unregister.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sip/calls/registration_binding.h"
#include "sip/calls/session_types.h"
#include "sip/transport/server_resolution.h"
#include "sip/transport/wake_signal.h"
#include "storage/account/sip_account.h"

namespace quillon::sip {

// The session's inputs, in the order the engine hands them over.
struct RegistrationSessionInputs {
  const storage::SipAccount& account;
  const std::atomic<bool>& stop;
  const std::atomic<uint64_t>& wake_sequence;
  std::atomic<uint64_t>& served_wake_sequence;
  RegistrationStateCallback on_registration_state{};  // must be set
  IncomingCallCallback on_incoming_call{};
  VideoRequestCallback on_video_request{};
  VideoStateCallback on_video_state{};
  ConferenceCallback on_conference{};
  std::function<bool(CallCommand&)> poll_command{};  // must be set
  CallStateCallback on_call_state{};                 // must be set
  std::string& error;
  SrvResolver srv_resolver{};
  std::function<void(bool sent, const Message&)> trace{};
  std::atomic<int>* unregister_confirmation = nullptr;
  SimpleRuntime* simple_runtime = nullptr;
  std::atomic<int>* pause = nullptr;
  RegistrationBinding* binding = nullptr;
  const RegistrationNetwork* network = nullptr;
  uint64_t network_generation = 0;
  const RegistrationNetwork* call_network = nullptr;
  std::shared_ptr<SharedLocalConference> conference{};
  std::function<void(CallCommand)> queue_command{};
  std::function<void(const MessageWaiting&)> on_message_waiting{};
  std::function<void(const std::string&)> log{};
  std::function<int(const std::string& call_id, bool last)> activation{};
  std::function<void(const std::string& call_id, bool held)> on_remote_hold{};

  // Work handed to call control, messaging and the conference.
  CallControlHooks hooks{};
  // Keepalive period on TCP and TLS (UDP uses the account's interval).
  std::chrono::milliseconds stream_keepalive_interval{25000};
  // Called after each keepalive written.
  std::function<void()> on_keepalive{};
  // The clock of the call timers (reliable provisional resends, session
  // timers, deadlines); the steady clock when empty. Tests drive their own.
  std::function<SteadyClock::time_point()> call_clock{};
  // Signalled by whoever queues work for the session (commands, messaging
  // actions, stop, pause, network and push wake changes). With it, a session
  // without calls sleeps until its next timer; without it, it looks for work
  // every 200 ms.
  const WakeSignal* wake = nullptr;
};

// True after an ordered stop; false with `error` for every other ending.
bool run_registration_session(RegistrationSessionInputs& in);

// 80 percent of the granted expiry from now; never for 0.
std::chrono::steady_clock::time_point next_refresh_time(int32_t granted_expiry);

// Reads the flow's QoS value (SipIpv6) afresh at every connect.
std::function<int()> make_traffic_class_source(const storage::SipAccount& account);
// True exactly while the pause cell holds 1.
std::function<bool()> make_cancel_check(const std::atomic<int>& pause);

// A response through messaging, the transaction filter and every call.
bool dispatch_response(SipFlow& flow, const Message& response, const storage::SipAccount& account,
                       CallRuntimes& calls, const CallStateCallback& call_state, const CallControlHooks& hooks,
                       std::string& error);

}  // namespace quillon::sip
