// The session's per-turn work on its calls: activations, hang-up deadlines
// and delivery, media polling, transaction time-outs, reliable provisional
// resends, answers that waited for a PRACK and session timers; and whether
// calls survive a lost transport.

#include <cstdio>
#include <stdexcept>

#include "sip/calls/call_control.h"
#include "sip/calls/call_support.h"
#include "sip/calls/dialog_results.h"
#include "sip/calls/reinvite.h"
#include "sip/core/session_timer.h"
#include "sip/core/address.h"
#include "sip/core/headers.h"
#include "sip/core/text.h"
#include "sip/transport/sip_timing_log.h"

namespace quillon::sip {
namespace {

constexpr auto kByeRetry = std::chrono::seconds(1);
constexpr auto kTransportWait = std::chrono::seconds(45);
constexpr const char* kActivationRefused = "Unable to activate call: another call could not be put on hold";

// Calls may be reset (not removed) while a pass runs; entries stay in place.
template <typename F>
bool for_each_call(CallRuntimes& calls, F&& f) {
  for (size_t i = 0; i < calls.entries.size(); ++i) {
    CallRuntime* call = calls.entries[i].get();
    if (call == nullptr || call->call_id.empty()) continue;
    if (!f(*call)) return false;
  }
  return true;
}

// A due session refresh: an UPDATE when the peer allows it, else a
// re-INVITE with a fresh offer that keeps our hold.
bool refresh_session(SipFlow& flow, const storage::SipAccount& account, CallRuntime& call, std::string& error) {
  if (call.pending_request) return true;
  if (call.peer_allows_update) return send_refresh_update(flow, account, call, call.final_session_timer, error);
  if (!call.media) return true;
  std::string offer;
  std::string failure;
  if (!call.media->make_reoffer(call.held, offer, failure)) return true;
  if (!send_reinvite(flow, offer, call, error, "100rel, timer")) return false;
  call.hold_target = call.held;
  call.auth_attempts = 0;
  call.session_interval_retries = 0;
  return true;
}

}  // namespace

bool run_call_upkeep(const CallControlContext& context, SipFlow& flow, const storage::SipAccount& account,
                     CallRuntimes& calls, const CallStateCallback& on_call_state, std::string& error) {
  const SteadyClock::time_point now = calls.clock();
  const bool ok = for_each_call(calls, [&](CallRuntime& call) {
    if (!call.queued_command) return true;
    const bool last = now >= call.queued_command_deadline;
    const int answer = calls.activation ? calls.activation(call.call_id, last) : kCallActivationActivate;
    if (!last && answer == kCallActivationWait) return true;
    CallCommand command = std::move(*call.queued_command);
    call.queued_command.reset();
    if (last || answer != kCallActivationActivate) {
      if (call.server_dialog && !call.established &&
          !flow.send_request(call.server_dialog->make_response(486, "Busy Here", {}), error)) {
        return false;
      }
      report(on_call_state, call.established ? held_state(call) : 7, 480, call.call_id, kActivationRefused);
      if (!call.established) call.reset();
      return true;
    }
    command.activation_granted = true;
    if (command.type == 0) {
      return run_call_command(context, flow, command, account, call, calls, on_call_state, error);
    }
    const std::string id = call.call_id;
    if (!run_multi_call_command(context, flow, command, account, calls, on_call_state, error)) {
      // Kept on the call, to be applied once the transport is back.
      if (CallRuntime* after = calls.find(id); after != nullptr && command.type == 5) {
        after->queued_hold = command.value != 0;
      }
      return false;
    }
    // A resume that had nothing to send: the call is simply active again.
    const CallRuntime* after = calls.find(id);
    if (command.type == 5 && command.value == 0 && after != nullptr && !after->held && !after->reinvite_pending &&
        !after->queued_hold) {
      report(on_call_state, 3, 200, id, "Call active");
    }
    return true;
  });
  if (!ok) return false;
  for_each_call(calls, [&](CallRuntime& call) {
    if (call.bye_request && now >= call.bye_deadline) {
      report(on_call_state, 7, 408, call.call_id, "Remote hang-up could not be confirmed");
      call.reset();
    }
    return true;
  });
  calls.compact();
  return true;
}

bool poll_call_media(SipFlow& flow, CallRuntimes& calls, const CallStateCallback& on_call_state,
                     std::string& error) {
  SipPhaseTimer phase("poll-media", -1, true);
  const bool ok = for_each_call(calls, [&](CallRuntime& call) {
    if (!call.media) return true;
    // A recording the media could not carry on (a renegotiation to another
    // sample rate, a failed restart, a write error) is no longer shown.
    if (call.recording && !call.media->is_recording()) {
      call.recording = false;
      report(on_call_state, held_state(call), 0, call.call_id, "Recording stopped");
      std::fprintf(stderr, "QV_RECORD ended_by_media call_id=%s\n", call.call_id.c_str());
    }
    std::string text;
    if (call.media->check_media_health(text)) return true;
    if (call.established) {
      if (!send_bye(flow, call, error)) return false;
    } else if (call.client_dialog && !call.client_dialog->last_invite.method.empty()) {
      // The far end would ring on and its answer would go unacknowledged.
      if (!flow.send_request(call.client_dialog->make_cancel(), error)) return false;
    } else if (call.server_dialog) {
      if (!flow.send_request(call.server_dialog->make_response(488, "Not Acceptable Here", {}), error)) return false;
    }
    report(on_call_state, 7, 408, call.call_id, text);
    call.reset();
    return true;
  });
  return ok;
}

bool run_call_timers(SipFlow& flow, const storage::SipAccount& account, CallRuntimes& calls,
                     CallTransportState& transport, const CallStateCallback& on_call_state, std::string& error) {
  // Nothing goes out on a transport being restored; the restore marks the
  // hang-ups due again.
  if (transport.reconnecting) return true;
  const SteadyClock::time_point now = calls.clock();
  const bool delivered = for_each_call(calls, [&](CallRuntime& call) {
    if (!call.bye_request || call.bye_in_flight || now < call.bye_retry_at) return true;
    Message bye;
    std::string failure;
    if (build_bye(call, bye, failure) && flow.send_request(bye, failure)) {
      call.bye_request = std::move(bye);
      call.bye_in_flight = true;
      return true;
    }
    error = failure;
    // The calls wait for the transport; the rest of the turn is skipped.
    if (recover_call_transport(account, calls, transport, on_call_state, error)) return false;
    call.bye_retry_at = now + kByeRetry;
    report(on_call_state, 5, 0, call.call_id, "Waiting to deliver remote hang-up");
    error.clear();
    return true;
  });
  if (!delivered) return true;
  if (!poll_call_media(flow, calls, on_call_state, error)) return false;
  std::vector<std::string> unacknowledged;
  if (!flow.process_timers(calls.deferred_responses, unacknowledged, error)) return false;
  for (const std::string& id : unacknowledged) {
    CallRuntime* call = calls.find(id);
    if (call == nullptr) continue;
    if (call->established && !send_bye(flow, *call, error)) return false;
    report(on_call_state, 6, 408, id, "Peer did not acknowledge the call");
    call->reset();
  }
  calls.compact();
  return true;
}

bool run_per_call_timers(const CallControlContext& context, SipFlow& flow, const storage::SipAccount& account,
                         CallRuntimes& calls, const CallStateCallback& on_call_state, std::string& error) {
  const SteadyClock::time_point now = calls.clock();
  const bool ok = for_each_call(calls, [&](CallRuntime& call) {
    if (call.bye_request) return true;
    ReliableProvisional& rp = call.reliable_provisional;
    bool resend = false;
    rp.step(steady_ns_of(now), resend);
    if (resend && !flow.send_request(rp.response, error)) return false;
    if (rp.timed_out) {
      if (call.server_dialog &&
          !flow.send_request(call.server_dialog->make_response(504, "Server Time-out", {}), error)) {
        return false;
      }
      report(on_call_state, 7, 504, call.call_id, "Reliable provisional response was not acknowledged");
      call.reset();
      return true;
    }
    if (call.answer_after_prack && !rp.pending) {
      CallCommand answer;
      answer.type = 1;
      answer.call_id = call.call_id;
      answer.value = call.answer_video;
      if (!run_call_command(context, flow, answer, account, call, calls, on_call_state, error)) return false;
      if (call.call_id.empty()) return true;
    }
    if (call.incoming_video_request && now >= call.incoming_video_deadline) {
      if (!answer_video_request(flow, account, call, calls, kVideoDecline, on_call_state, error)) return false;
    }
    const int timer = call.session_timer.poll(now);
    if (timer == 2 && call.established) {
      if (!send_bye(flow, call, error)) return false;
      report(on_call_state, 6, 408, call.call_id, "Session timer expired");
      call.reset();
      return true;
    }
    if (timer == 1 && call.established && !call.reinvite_pending && !call.observer) {
      return refresh_session(flow, account, call, error);
    }
    return run_queued_reinvites(flow, call, calls, on_call_state, error);
  });
  calls.compact();
  return ok;
}

bool calls_can_move_network(const CallRuntimes& calls, const NetworkMoveCheck& check) {
  const bool in_flight_allowed =
      !check.resume_token.empty() || (check.flow_recreated && check.account.hosted_profile);
  for (const auto& e : calls.entries) {
    if (!e) continue;
    if ((e->queued_command && !e->server_dialog && !e->client_dialog) || e->bye_request) continue;
    if (!e->established) return false;
    if (!in_flight_allowed && (e->reinvite_pending || e->incoming_video_request || e->pending_request)) return false;
    if (!e->media || !e->media->can_migrate_network(check.local_address)) return false;
  }
  return true;
}

bool any_call_established_or_ending(const CallRuntimes& calls) {
  for (const auto& e : calls.entries) {
    if (e && (e->established || e->bye_request)) return true;
  }
  return false;
}

bool wait_for_call_transport(CallTransportWait& w) {
  const bool keepable = !w.push_resume_token.empty() || (w.account.hosted_profile && w.account.push_token.empty());
  if (!keepable || w.network == nullptr || w.stop.load()) return false;
  bool any = false;
  for (const auto& e : w.calls.entries) {
    if (e && !e->call_id.empty() && (e->established || e->bye_request)) any = true;
  }
  if (!any) return false;
  const SteadyClock::time_point now = w.calls.clock();
  w.reconnecting = true;
  w.reconnect_at = now + std::chrono::seconds(1);
  for (auto& e : w.calls.entries) {
    if (!e || e->call_id.empty() || !(e->established || e->bye_request)) continue;
    if (e->transport_wait_deadline == SteadyClock::time_point{}) e->transport_wait_deadline = now + kTransportWait;
    report(w.on_call_state, e->bye_request ? 5 : held_state(*e), 0, e->call_id,
           "Waiting for call transport: " + w.error);
  }
  w.error.clear();
  return true;
}

bool cancelled_answer_teardown(SipFlow& flow, const Message& invite, const Message& response,
                               const std::string& ack_branch, const std::string& bye_branch, std::string& error) {
  uint32_t cseq = 0;
  std::string method;
  if (!parse_cseq(invite, cseq, method, error)) return false;
  const Header* via = invite.find_header("Via");
  std::string transport = "UDP";
  std::string sent_by;
  if (via != nullptr) {
    std::string_view v = trim_blanks(via->value);
    const size_t slash = v.rfind('/', v.find(' '));
    const size_t blank = v.find(' ');
    if (slash != std::string_view::npos && blank != std::string_view::npos && slash < blank) {
      transport.assign(v.substr(slash + 1, blank - slash - 1));
      std::string_view rest = trim_blanks(v.substr(blank + 1));
      sent_by.assign(rest.substr(0, rest.find(';')));
    }
  }
  DialogIdentity id;
  id.local_uri = address_uri_text(header_value(invite, "From"));
  id.local_tag = address_param(header_value(invite, "From"), "tag");
  id.remote_uri = address_uri_text(header_value(invite, "To"));
  id.local_contact_uri = address_uri_text(header_value(invite, "Contact"));
  id.via_sent_by = sent_by;
  id.via_transport = transport;
  id.call_id = header_value(invite, "Call-ID");
  id.initial_cseq = cseq;
  id.user_agent = "Quillon";
  ClientDialog dialog(std::move(id));
  dialog.remote_target = invite.request_uri;
  dialog.last_invite = invite;
  dialog.invite_cseq = cseq;
  if (!dialog.check_invite_response(response, error)) {
    error.clear();
    return true;
  }
  if (!flow.write_message(dialog.make_ack(ack_branch), error)) return false;
  if (bye_branch.empty()) return true;
  try {
    return flow.write_message(dialog.make_bye(bye_branch), error);
  } catch (const std::invalid_argument& e) {
    error = e.what();
    return false;
  }
}

}  // namespace quillon::sip
