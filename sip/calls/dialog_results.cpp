#include "sip/calls/dialog_results.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "sip/calls/call_support.h"
#include "sip/calls/reinvite.h"
#include "sip/core/headers.h"
#include "sip/core/text.h"

namespace quillon::sip {
namespace {

constexpr int kMaxAuthAttempts = 4;
constexpr int kMaxIntervalRetries = 2;
constexpr int kMaxReferAuthRetries = 2;

std::string auth_user(const storage::SipAccount& account) {
  return account.auth_user.empty() ? account.username : account.auth_user;
}

void log_video(const CallControlContext& context, const std::string& line) {
  if (context.write_video_log) context.write_video_log(line);
}

void notify_media(CallRuntimes& calls, const CallRuntime& call) {
  if (calls.on_video_state && call.media) {
    calls.on_video_state(call.call_id, static_cast<int>(call.media_id), call.media->video_active());
  }
}

// Ends the call with a BYE after a refused refresh.
bool end_after_refresh(ResultContext& r, int status) {
  r.error.clear();
  if (!send_bye(r.flow, r.call, r.error)) return false;
  report(r.on_call_state, 6, status, r.call.call_id, "Session refresh failed");
  r.call.reset();
  return true;
}

}  // namespace

bool send_refresh_update(SipFlow& flow, const storage::SipAccount& account, CallRuntime& call,
                         const std::optional<SessionTimerState>& timer, std::string& error) {
  const std::string branch = new_branch();
  if (branch.empty()) {
    error = "Secure SIP identifier generation failed.";
    return false;
  }
  Message update;
  try {
    update = call.server_dialog ? call.server_dialog->make_request("UPDATE", branch, {})
                                : call.client_dialog->make_request("UPDATE", branch, {});
  } catch (const std::invalid_argument& e) {
    error = e.what();
    return false;
  }
  add_session_timer_headers(update, timer);
  if (!call.dialog_auth.authorize(update, auth_user(account), account.password, error)) return false;
  if (!flow.send_request(update, error)) return false;
  call.pending_request = std::move(update);
  return true;
}

bool bye_result(ResultContext& r) {
  const int status = r.response.status;
  if (status < 200) return true;
  if (status >= 300 && status != 481) {
    r.call.bye_in_flight = false;
    r.call.bye_retry_at = r.calls.clock() + std::chrono::seconds(1);
    report(r.on_call_state, 5, status, r.call.call_id, "Retrying remote hang-up");
    return true;
  }
  report(r.on_call_state, 6, status, r.call.call_id, "Remote hang-up confirmed");
  r.call.reset();
  return true;
}

bool refresh_result(ResultContext& r) {
  CallRuntime& call = r.call;
  const int status = r.response.status;
  if (status < 200) return true;
  if (status == 481) {
    report(r.on_call_state, 6, 481, call.call_id, "Remote call no longer exists");
    call.reset();
    return true;
  }
  std::optional<SessionTimerState> timer = call.final_session_timer;
  bool retry = false;
  if (status == 401 || status == 407) {
    const bool below = call.auth_attempts < kMaxAuthAttempts;
    ++call.auth_attempts;
    std::string refused;
    retry = below && call.dialog_auth.accept_challenge(r.response, refused);
  } else if (status == 422) {
    const bool below = call.session_interval_retries < kMaxIntervalRetries;
    ++call.session_interval_retries;
    std::optional<uint32_t> min_se;
    std::string ignored;
    if (below && timer && r.response.min_se(min_se, ignored) && min_se && *min_se >= kMinSessionInterval) {
      timer->interval = std::max(timer->interval, *min_se);
      timer->min_se = std::max(timer->min_se, *min_se);
      retry = true;
    }
  }
  if (retry) {
    call.pending_request.reset();
    if (!send_refresh_update(r.flow, r.account, call, timer, r.error)) return false;
    // The interval we now ask for is the one the next answer confirms.
    call.final_session_timer = timer;
    return true;
  }
  std::optional<SessionTimerState> negotiated;
  std::string failure;
  if (status >= 200 && status < 300 && call.pending_request &&
      call.pending_request->check_session_timer_response(r.response, negotiated, failure)) {
    call.final_session_timer = negotiated;
    call.session_timer.start(negotiated, r.calls.clock());
    call.pending_request.reset();
    return true;
  }
  return end_after_refresh(r, status);
}

bool reinvite_result(ResultContext& r) {
  CallRuntime& call = r.call;
  const Message& response = r.response;
  const int status = response.status;
  const bool ours = call.server_dialog ? call.server_dialog->matches_reinvite(response)
                                       : call.client_dialog && call.client_dialog->matches_invite(response);
  if (!ours || status < 200) return true;
  if ((status == 401 || status == 407) && call.auth_attempts < kMaxAuthAttempts) {
    const Message failure_ack = call.server_dialog ? call.server_dialog->make_failure_ack(response)
                                                   : call.client_dialog->make_failure_ack(response);
    if (!r.flow.send_request(failure_ack, r.error)) return false;
    ++call.auth_attempts;
    std::string refused;
    if (call.dialog_auth.accept_challenge(response, refused)) {
      const std::string branch = new_branch();
      Message invite;
      try {
        invite = call.server_dialog ? call.server_dialog->make_reinvite(branch, call.local_sdp)
                                    : call.client_dialog->make_reinvite(branch, call.local_sdp);
      } catch (const std::invalid_argument& e) {
        r.error = e.what();
        return false;
      }
      if (!call.dialog_auth.authorize(invite, auth_user(r.account), r.account.password, r.error)) return false;
      add_session_timer_headers(invite, call.final_session_timer);
      return r.flow.send_request(invite, r.error);
    }
    // Credentials refused again: handled as any other refusal below, with
    // the failure ACK already sent; failing the dispatch would end the
    // session and every call for one call's hold.
  } else {
    std::string failure;
    const bool valid = call.server_dialog ? call.server_dialog->check_reinvite_response(response, failure)
                                          : call.client_dialog->check_invite_response(response, failure);
    // A stray answer is dropped and the re-INVITE stays in flight: anyone
    // who can guess the branch must not be able to end the session.
    if (!valid) return true;
    Message ack = status < 300 ? (call.server_dialog ? call.server_dialog->make_ack(new_branch())
                                                     : call.client_dialog->make_ack(new_branch()))
                               : (call.server_dialog ? call.server_dialog->make_failure_ack(response)
                                                     : call.client_dialog->make_failure_ack(response));
    const bool acked = r.flow.send_request(ack, r.error);
    if (status == 481) {
      report(r.on_call_state, 6, 481, call.call_id, "Remote call no longer exists");
      call.reset();
      r.error.clear();
      return true;
    }
    if (!acked) return false;
  }
  const SteadyClock::time_point now = r.calls.clock();
  if (status < 300) {
    if (!call.video_change_pending) {
      call.held = call.hold_target;
      std::fprintf(stderr, "QV_HOLD reinvite_completed call_id=%s held=%d status=%d\n", call.call_id.c_str(),
                   call.held ? 1 : 0, status);
    }
    std::string failure = "Call media is unavailable.";
    if (call.media && call.media->apply_answer(body_text(response), nullptr, failure) &&
        call.media->reconfigure_media(failure)) {
      if (call.network_update_pending) {
        call.network_update_pending = false;
        call.network_update_address.clear();
        call.network_update_retry_at = SteadyClock::time_point{};
        call.transport_wait_deadline = SteadyClock::time_point{};
      }
      if (call.video_change_pending) {
        notify_media(r.calls, call);
        call.video_change_pending = false;
      }
      call.reinvite_pending = false;
      call.report_remote_hold();
      report(r.on_call_state, held_state(call), status, call.call_id, call.held ? "Call held" : "Call active");
    } else {
      if (call.network_update_pending) {
        call.network_update_pending = false;
        call.network_update_retry_at = now + std::chrono::seconds(2);
      }
      std::fprintf(stderr, "QV_HOLD media_apply_failed call_id=%s held=%d detail=%s\n", call.call_id.c_str(),
                   call.held ? 1 : 0, failure.c_str());
      call.reinvite_pending = false;
      call.video_change_pending = false;
      report(r.on_call_state, held_state(call), 488, call.call_id, "Hold failed: " + failure);
      r.error.clear();
    }
  } else {
    const bool video = call.video_change_pending;
    if (video) notify_media(r.calls, call);
    if (call.network_update_pending) {
      call.network_update_pending = false;
      call.network_update_retry_at = now + std::chrono::seconds(2);
    }
    const bool hold_change = !video && call.network_update_address.empty();
    if (hold_change && status == 491) {
      call.queued_hold = call.hold_target;
      call.queued_hold_at = now + glare_retry_delay(call.client_dialog.has_value());
      std::fprintf(stderr, "QV_HOLD retry_queued call_id=%s held=%d status=491\n", call.call_id.c_str(),
                   call.hold_target ? 1 : 0);
    }
    call.reinvite_pending = false;
    call.video_change_pending = false;
    const std::string text =
        hold_change && status != 491 ? "Hold failed: " + response.reason : response.reason;
    report(r.on_call_state, held_state(call), status, call.call_id, text);
  }
  return run_queued_reinvites(r.flow, call, r.calls, r.on_call_state, r.error);
}

void transfer_accepted(CallRuntime& call, int status, const CallStateCallback& on_call_state) {
  call.transfer_pending = false;
  call.transfer_awaiting_notify = true;
  report(on_call_state, held_state(call), status, call.call_id, "Transfer accepted; awaiting result");
  std::fprintf(stderr, "QV_TRANSFER refer_accepted call_id=%s status=%d awaiting_completion=1\n",
               call.call_id.c_str(), status);
  call.transfer_target.clear();
}

bool refer_result(ResultContext& r) {
  CallRuntime& call = r.call;
  const int status = r.response.status;
  if (status < 200) return true;
  log_video(r.control, "transfer-refer-response status=" + std::to_string(status) +
                           " auth_attempts=" + std::to_string(call.transfer_auth_retries));
  if ((status == 401 || status == 407) && call.transfer_auth_retries < kMaxReferAuthRetries &&
      !call.transfer_target.empty()) {
    ++call.transfer_auth_retries;
    std::string refused;
    if (call.transfer_auth.accept_challenge(r.response, refused)) {
      const std::string branch = new_branch();
      Message refer;
      try {
        refer = call.server_dialog ? call.server_dialog->make_refer(branch, call.transfer_target)
                                   : call.client_dialog->make_refer(branch, call.transfer_target);
      } catch (const std::invalid_argument& e) {
        r.error = e.what();
        return false;
      }
      if (!call.transfer_auth.authorize(refer, auth_user(r.account), r.account.password, r.error)) return false;
      if (!r.flow.send_request(refer, r.error)) return false;
      report(r.on_call_state, held_state(call), status, call.call_id, "Authenticating transfer");
      return true;
    }
    // A challenge we cannot answer rejects the transfer; the call goes on.
  }
  call.transfer_pending = false;
  if (status < 300) {
    if (equals_ignore_ascii_case(header_token(header_value(r.response, "Refer-Sub")), "false")) {
      if (!send_bye(r.flow, call, r.error)) return false;
      report(r.on_call_state, 6, 200, call.call_id, "Transfer completed");
      call.reset();
      return true;
    }
    transfer_accepted(call, status, r.on_call_state);
    return true;
  }
  call.transfer_awaiting_notify = false;
  call.transfer_target.clear();
  report(r.on_call_state, held_state(call), status, call.call_id, "Transfer rejected");
  return true;
}

}  // namespace quillon::sip
