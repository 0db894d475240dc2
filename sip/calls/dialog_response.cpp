// Responses inside calls: routing to the call's requests, the steps shared
// by every INVITE response, and the results of the INVITE of a call we
// placed.

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "sip/calls/call_control.h"
#include "sip/calls/call_support.h"
#include "sip/calls/dialog_results.h"
#include "sip/calls/hosted_join.h"
#include "sip/calls/reinvite.h"
#include "sip/core/builders.h"
#include "sip/core/headers.h"
#include "sip/core/session_timer.h"
#include "sip/core/text.h"
#include "sip/core/transaction_match.h"

namespace quillon::sip {
namespace {

constexpr int kMaxAuthAttempts = 4;
constexpr int kMaxIntervalRetries = 2;

const ClientTransaction* find_client_transaction(const SipFlow& flow, const Message& response) {
  for (const ClientTransaction& t : flow.client_transactions) {
    if (matches_transaction(t.request, response)) return &t;
  }
  return nullptr;
}

std::string auth_user(const storage::SipAccount& account) {
  return account.auth_user.empty() ? account.username : account.auth_user;
}

bool allows_update(const Message& response, bool& allowed) {
  allowed = false;
  for (const Header& h : response.headers) {
    if (!header_name_equals(h.name, "Allow")) continue;
    std::vector<std::string> items;
    std::string error;
    if (!split_header_values(h.value, items, error)) return false;
    for (const std::string& m : items) {
      if (m == "UPDATE") allowed = true;
    }
  }
  return true;
}

bool is_sdp(const Message& m) {
  const std::string type = header_value(m, "Content-Type");
  const size_t end = type.find(';');
  return equals_ignore_ascii_case(trim_blanks(std::string_view(type).substr(0, end)), "application/sdp");
}

// A new INVITE of the same call (after a challenge or a 422), with the
// decorations of the first.
bool resend_invite(SipFlow& flow, const storage::SipAccount& account, CallRuntime& call,
                   std::optional<uint32_t> min_se, std::string& error) {
  const std::string branch = new_branch();
  if (branch.empty()) {
    error = "Secure SIP identifier generation failed.";
    return false;
  }
  Message invite;
  try {
    if (call.client_dialog) {
      invite = call.established ? call.client_dialog->make_reinvite(branch, call.local_sdp)
                                : call.client_dialog->make_invite(branch, call.local_sdp);
    } else if (call.server_dialog) {
      invite = call.server_dialog->make_reinvite(branch, call.local_sdp);
    } else {
      return true;
    }
  } catch (const std::invalid_argument& e) {
    error = e.what();
    return false;
  }
  if (!call.established && call.client_dialog) decorate_invite(account, invite);
  if (min_se) {
    remove_session_timer_headers(invite.headers);
    invite.headers.push_back({"Session-Expires", std::to_string(std::max<uint32_t>(*min_se, 1800))});
    invite.headers.push_back({"Min-SE", std::to_string(*min_se)});
  }
  if (!call.dialog_auth.authorize(invite, auth_user(account), account.password, error)) return false;
  if (call.client_dialog && !call.established) call.client_dialog->last_invite = invite;
  return flow.send_request(invite, error);
}

// Steps every response to the call's INVITE or re-INVITE goes through.
// `done` when the response needs nothing more.
bool common_invite_steps(SipFlow& flow, const Message& response, const storage::SipAccount& account,
                         CallRuntime& call, CallRuntimes& calls, bool& done, std::string& error) {
  done = true;
  const int status = response.status;
  if (call.established && !call.reinvite_pending && status >= 200 && status < 300) {
    const std::string branch = new_branch();
    Message ack = call.client_dialog ? call.client_dialog->make_ack(branch) : call.server_dialog->make_ack(branch);
    return flow.send_request(ack, error);
  }
  if (status == 422 && call.session_interval_retries < kMaxIntervalRetries) {
    const ClientTransaction* t = find_client_transaction(flow, response);
    std::optional<uint32_t> min_se;
    std::string ignored;
    if (t != nullptr && response.min_se(min_se, ignored) && min_se) {
      if (!flow.send_request(make_failure_ack(t->request, response), error)) return false;
      ++call.session_interval_retries;
      return resend_invite(flow, account, call, min_se, error);
    }
    error.clear();
  }
  if (status >= 101 && status <= 199 && call.client_dialog) {
    bool reliable = false;
    if (!response.has_option_tag("Require", "100rel", reliable, error)) {
      error.clear();
      return true;
    }
    if (reliable) {
      Message prack;
      const std::string branch = new_branch();
      bool built = false;
      try {
        built = call.client_dialog->make_prack(response, branch, prack, error);
      } catch (const std::invalid_argument&) {
      }
      if (!built) {
        error.clear();
        return true;
      }
      if (!flow.send_request(prack, error)) return false;
    }
  }
  if (status < 200 && (call.bye_request || (call.established && !call.reinvite_pending))) {
    error.clear();
    return true;
  }
  if (status >= 200 && status < 300) {
    bool update = false;
    if (allows_update(response, update)) call.peer_allows_update = update;
    if (const ClientTransaction* t = find_client_transaction(flow, response)) {
      std::optional<SessionTimerState> timer;
      if (t->request.check_session_timer_response(response, timer, error)) {
        call.final_session_timer = timer;
        call.session_timer.start(timer, calls.clock());
      } else {
        error.clear();
      }
    }
  }
  done = false;
  return true;
}

bool invite_results(SipFlow& flow, const Message& response, const storage::SipAccount& account, CallRuntime& call,
                    CallRuntimes& calls, const CallStateCallback& on_call_state, std::string& error) {
  if (!call.client_dialog || !call.client_dialog->matches_invite(response)) return true;
  ClientDialog& dialog = *call.client_dialog;
  const int status = response.status;
  if ((status == 401 || status == 407) && call.auth_attempts < kMaxAuthAttempts) {
    if (!flow.send_request(dialog.make_failure_ack(response), error)) return false;
    ++call.auth_attempts;
    std::string refused;
    if (!call.dialog_auth.accept_challenge(response, refused)) {
      // The registrar turned our credentials down again: the call fails,
      // the session goes on.
      report(on_call_state, 7, status, call.call_id, response.reason);
      call.reset();
      return true;
    }
    if (!resend_invite(flow, account, call, std::nullopt, error)) return false;
    report(on_call_state, 2, status, call.call_id, "Authenticating call");
    return true;
  }
  if (!dialog.check_invite_response(response, error)) {
    error.clear();
    // A final refusal of our INVITE ends the call even when the far end
    // left out its To tag, or the call would wait for ever.
    if (status < 300) return true;
  }
  if (status < 200) {
    if ((status == 180 || status == 183) && !response.body.empty() && is_sdp(response) && call.media) {
      std::string reason;
      if (call.media->apply_early_answer(body_text(response), reason)) {
        if (calls.on_video_state) calls.on_video_state(call.call_id, static_cast<int>(call.media_id), false);
      } else {
        std::fprintf(stderr, "QV_MEDIA early_answer_rejected call=%d reason=%s\n", static_cast<int>(call.media_id),
                     reason.c_str());
      }
    }
    report(on_call_state, 2, status, call.call_id, response.reason);
    return true;
  }
  const Message ack = status < 300 ? dialog.make_ack(new_branch()) : dialog.make_failure_ack(response);
  if (!flow.send_request(ack, error)) return false;
  if (status >= 300) {
    report(on_call_state, 7, status, call.call_id, response.reason);
    call.reset();
    return true;
  }
  if (call.established) return true;
  std::string failure;
  if (call.media && call.media->apply_final_answer(body_text(response), failure) &&
      call.media->start_media(failure)) {
    call.established = true;
    call.report_remote_hold();
    if (call.media->video_active()) call.video_requested = false;
    if (calls.on_video_state) {
      calls.on_video_state(call.call_id, static_cast<int>(call.media_id), call.media->video_active());
    }
    report(on_call_state, 3, status, call.call_id, "Call active");
    // Hold or video asked for while it rang goes out now.
    return run_queued_reinvites(flow, call, calls, on_call_state, error);
  }
  if (failure.empty()) failure = "Call media is unavailable.";
  std::string ignored;
  send_bye(flow, call, ignored);
  report(on_call_state, 7, 488, call.call_id, failure);
  call.reset();
  error.clear();
  return true;
}

}  // namespace

bool handle_dialog_response(const CallControlContext& context, SipFlow& flow, const Message& response,
                            const storage::SipAccount& account, CallRuntime& call, CallRuntimes& calls,
                            const CallStateCallback& on_call_state, std::string& error) {
  if (call.call_id.empty() || response.is_request) return true;
  ResultContext r{context, flow, response, account, call, calls, on_call_state, error};
  if (call.bye_request && matches_transaction(*call.bye_request, response)) return bye_result(r);
  if (call.pending_request && matches_transaction(*call.pending_request, response)) return refresh_result(r);
  const bool invite_response = call.client_dialog ? call.client_dialog->matches_invite(response)
                               : call.server_dialog ? call.server_dialog->matches_reinvite(response)
                                                    : false;
  if (invite_response) {
    bool done = false;
    if (!common_invite_steps(flow, response, account, call, calls, done, error)) return false;
    if (done) return true;
  }
  if (call.hosted_join_dialog) return hosted_join_results(flow, response, account, call, calls, on_call_state, error);
  if (call.transfer_pending && ((call.server_dialog && call.server_dialog->is_refer_response(response)) ||
                                (call.client_dialog && call.client_dialog->is_refer_response(response)))) {
    return refer_result(r);
  }
  if (call.established) {
    if (call.reinvite_pending && invite_response) return reinvite_result(r);
    return true;
  }
  return invite_results(flow, response, account, call, calls, on_call_state, error);
}

}  // namespace quillon::sip
