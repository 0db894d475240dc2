/*
 * Turns hold, video and network changes of a running call into re-INVITEs, one at a time. A change
 * first asks the call's media for an SDP offer, then send_reinvite builds the request on the
 * call's dialog and marks it pending. While that mark or an unanswered video request of the peer
 * stands, hold and video wishes are parked in the call and run_queued_reinvites picks them up
 * later. Success here means the request was written; hold_target and the pending flags keep what
 * was asked until an answer arrives.
 */
#include "sip/calls/reinvite.h"

#include <cstdio>
#include <random>
#include <stdexcept>

#include "sip/calls/call_control.h"
#include "sip/calls/call_support.h"
#include "sip/core/session_timer.h"

namespace quillon::sip {
namespace {

// Guards send_reinvite, which dereferences client_dialog whenever server_dialog is unset, and the
// direct uses of call.media.
bool established_with_media(const CallRuntime& call) {
  return call.established && call.media != nullptr && (call.server_dialog || call.client_dialog);
}

}  // namespace

// Old timer headers go first so that a request passed in twice does not carry them double. An
// interval of 1800 gives "1800;refresher=uac".
Message& add_session_timer_headers(Message& request, const std::optional<SessionTimerState>& timer) {
  if (!timer) return request;
  remove_session_timer_headers(request.headers);
  request.headers.push_back({"Session-Expires", std::to_string(timer->interval) + ";refresher=uac"});
  request.headers.push_back({"Min-SE", std::to_string(timer->min_se)});
  bool listed = false;
  std::string ignored;
  // A Supported header that can't be read counts as not listing "timer", so the tag is added.
  if (!request.has_option_tag("Supported", "timer", listed, ignored)) listed = false;
  if (!listed) request.headers.push_back({"Supported", "timer"});
  return request;
}

// The call must have a dialog. All three failure exits leave local_sdp and reinvite_pending
// untouched, so the caller may queue the change again.
bool send_reinvite(SipFlow& flow, const std::string& offer, CallRuntime& call, std::string& error,
                   std::string_view supported) {
  const std::string branch = new_branch();
  if (branch.empty()) {
    error = "Secure SIP identifier generation failed.";
    return false;
  }
  Message invite;
  try {
    invite = call.server_dialog ? call.server_dialog->make_reinvite(branch, offer)
                                : call.client_dialog->make_reinvite(branch, offer);
  } catch (const std::invalid_argument& e) {
    error = e.what();
    return false;
  }
  // Goes in before the timer headers, whose check then sees a "timer" tag given here and does not
  // repeat it.
  if (!supported.empty()) invite.headers.push_back({"Supported", std::string(supported)});
  add_session_timer_headers(invite, call.final_session_timer);
  if (!flow.send_request(invite, error)) return false;
  call.local_sdp = offer;
  call.reinvite_pending = true;
  return true;
}

// A draw of 237 waits 2370 ms. The two ranges don't overlap, so the two ends of a call don't retry
// at the same moment. The generator is per thread and needs no lock.
SteadyClock::duration glare_retry_delay(bool we_placed_the_call) {
  thread_local std::mt19937 generator{std::random_device{}()};
  // Milliseconds; RFC 3261 draws in units of 10 ms.
  std::uniform_int_distribution<int> draw(we_placed_the_call ? 210 : 0, we_placed_the_call ? 400 : 200);
  return std::chrono::milliseconds(draw(generator) * 10);
}

bool hold_call(SipFlow& flow, bool held, CallRuntime& call, CallRuntimes& calls,
               const CallStateCallback& on_call_state, std::string& error) {
  (void)calls;
  // Without established media the wish is dropped, not queued as set_call_video does.
  if (!established_with_media(call)) return true;
  if (call.reinvite_pending || call.incoming_video_request) {
    call.queued_hold = held;
    // The epoch lies before any clock reading, so the hold is due as soon as the queue runs. A
    // later wish overwrites an earlier one.
    call.queued_hold_at = SteadyClock::time_point{};
    std::fprintf(stderr, "QV_HOLD queued call_id=%s held=%d reason=invite_pending\n", call.call_id.c_str(),
                 held ? 1 : 0);
    return true;
  }
  // A direct request replaces a queued one, even when the call is already in the wanted state.
  call.queued_hold.reset();
  call.queued_hold_at = SteadyClock::time_point{};
  if (held == call.held) return true;
  std::string offer;
  std::string failure;
  if (!call.media->make_reoffer(held, offer, failure)) {
    report(on_call_state, held_state(call), 488, call.call_id, "Hold failed: " + failure);
    // A media failure ends just this change: it is reported on the call, and true with a clear
    // error keeps it apart from a failed send.
    error.clear();
    return true;
  }
  if (!send_reinvite(flow, offer, call, error)) return false;
  // call.held stays as it is; the target is merely what this offer asks for.
  call.hold_target = held;
  call.auth_attempts = 0;
  call.session_interval_retries = 0;
  report(on_call_state, held_state(call), 0, call.call_id, held ? "Holding call" : "Resuming call");
  std::fprintf(stderr, "QV_HOLD reinvite_sent call_id=%s held=%d\n", call.call_id.c_str(), held ? 1 : 0);
  return true;
}

bool set_call_video(SipFlow& flow, bool enabled, CallRuntime& call, CallRuntimes& calls,
                    const CallStateCallback& on_call_state, std::string& error) {
  (void)calls;
  if (call.parked) {
    call.queued_video.reset();
    return true;
  }
  // Also queues before the call is established, so video wanted early is kept until
  // run_queued_reinvites finds media.
  if (!established_with_media(call) || call.reinvite_pending || call.incoming_video_request) {
    call.queued_video = enabled;
    std::fprintf(stderr, "QV_VIDEO queued call_id=%s enabled=%d reason=%s\n", call.call_id.c_str(),
                 enabled ? 1 : 0, established_with_media(call) ? "invite_pending" : "not_established");
    return true;
  }
  if (enabled == call.media->video_active()) return true;
  std::string offer;
  std::string failure;
  if (!call.media->make_video_offer(enabled, call.held, offer, failure)) {
    report(on_call_state, held_state(call), 0, call.call_id, failure);
    error.clear();
    return true;
  }
  if (!send_reinvite(flow, offer, call, error)) return false;
  call.video_change_pending = true;
  // A video offer keeps the current hold state, so the target must not be left over from an
  // earlier hold.
  call.hold_target = call.held;
  std::fprintf(stderr, "QV_VIDEO reinvite_sent call_id=%s enabled=%d\n", call.call_id.c_str(), enabled ? 1 : 0);
  return true;
}

bool refresh_call_media(SipFlow& flow, CallRuntime& call, CallRuntimes& calls,
                        const CallStateCallback& on_call_state, std::string& error) {
  const SteadyClock::time_point now = calls.clock();
  if (!established_with_media(call) || call.reinvite_pending || call.observer || call.bye_request ||
      call.incoming_video_request || call.network_update_address.empty() || now < call.network_update_retry_at) {
    return true;
  }
  std::string offer;
  std::string failure;
  if (!call.media->migrate_network(call.network_update_address, call.held, offer, failure)) {
    report(on_call_state, held_state(call), 0, call.call_id, failure);
    // The address stays set, so a failure at 10 s is tried again from 12 s on; calls before that
    // return early.
    call.network_update_retry_at = now + std::chrono::seconds(2);
    error.clear();
    return true;
  }
  if (!send_reinvite(flow, offer, call, error)) return false;
  call.network_update_pending = true;
  call.hold_target = call.held;
  call.auth_attempts = 0;
  call.session_interval_retries = 0;
  report(on_call_state, held_state(call), 0, call.call_id, "Updating call media for new network");
  return true;
}

// Order is network, hold, video. Each step may open an INVITE transaction, so the rest waits for a
// later run.
bool run_queued_reinvites(SipFlow& flow, CallRuntime& call, CallRuntimes& calls,
                          const CallStateCallback& on_call_state, std::string& error) {
  if (call.call_id.empty() || call.bye_request || call.reinvite_pending || call.incoming_video_request) return true;
  // Hold and video wait as long as an address is set, including the pause after a failed
  // migration.
  if (!call.network_update_address.empty()) return refresh_call_media(flow, call, calls, on_call_state, error);
  if (call.queued_hold) {
    // A hold that is not yet due holds back queued video too.
    if (calls.clock() < call.queued_hold_at) return true;
    const bool value = *call.queued_hold;
    call.queued_hold.reset();
    call.queued_hold_at = SteadyClock::time_point{};
    if (value != call.held) {
      if (!hold_call(flow, value, call, calls, on_call_state, error)) {
        // Puts the wish back after a failed send; its due time is already cleared, so the next run
        // may try at once.
        call.queued_hold = value;
        return false;
      }
      return true;
    }
    // A queued resume on a call that isn't held needs no re-INVITE, but the listener still hears
    // that the call is active. Video may then follow in the same run.
    if (!value) report(on_call_state, 3, 200, call.call_id, "Call active");
  }
  // Without this check set_call_video would just queue the wish again and log it on every run.
  if (call.queued_video && established_with_media(call)) {
    const bool value = *call.queued_video;
    call.queued_video.reset();
    if (!set_call_video(flow, value, call, calls, on_call_state, error)) {
      call.queued_video = value;
      return false;
    }
  }
  return true;
}

}  // namespace quillon::sip
