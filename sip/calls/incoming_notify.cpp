// NOTIFY (transfer progress, voicemail summary) and the hosted PBX's
// conference-state INFO.

#include <cstdio>

#include "sip/calls/call_support.h"
#include "sip/calls/dialog_results.h"
#include "sip/calls/incoming_handlers.h"
#include "sip/core/builders.h"
#include "sip/core/headers.h"
#include "sip/core/text.h"
#include "sip/simple/message_waiting.h"
#include "sip/simple/message_waiting_subscription.h"

namespace quillon::sip {
namespace {

bool transfer_progress(IncomingContext& in) {
  // Only a NOTIFY inside the call's dialog (both tags) may end the call;
  // a Call-ID alone is easy to guess.
  CallRuntime* call = find_dialog_call(in.calls, in.request);
  const std::string state_value = header_value(in.request, "Subscription-State");
  const std::string_view state = header_token(state_value);
  int sipfrag = 0;
  const bool known_state = equals_ignore_ascii_case(state, "pending") || equals_ignore_ascii_case(state, "active") ||
                           equals_ignore_ascii_case(state, "terminated");
  // The first NOTIFY may overtake the 2xx to our REFER (a proxy with
  // several workers reorders them); it tells that the REFER was taken.
  const bool awaiting = call != nullptr && (call->transfer_awaiting_notify || call->transfer_pending);
  const bool parsed = awaiting &&
                      in.request.find_header("Subscription-State") != nullptr && known_state &&
                      parse_sipfrag_status(in.request, sipfrag);
  if (!parsed) sipfrag = 0;
  const int code = parsed ? 200 : call != nullptr ? 400 : 481;
  if (in.control.write_video_log) {
    in.control.write_video_log("transfer-notify matched=" + std::to_string(call != nullptr ? 1 : 0) +
                               " parsed=" + std::to_string(parsed ? 1 : 0) + " sipfrag=" + std::to_string(sipfrag) +
                               " response=" + std::to_string(code));
  }
  const char* reason = code == 200 ? "OK" : code == 400 ? "Bad Request" : "Call/Transaction Does Not Exist";
  if (!answer(in.flow, in.request, code, reason, "", in.error)) return false;
  if (!parsed) return true;
  if (call->transfer_pending) transfer_accepted(*call, 202, in.on_call_state);
  if (sipfrag >= 200 && sipfrag < 300) {
    if (!send_bye(in.flow, *call, in.error)) return false;
    report(in.on_call_state, 6, sipfrag, call->call_id, "Transfer completed");
    call->reset();
    in.calls.compact();
    return true;
  }
  if (equals_ignore_ascii_case(state, "terminated")) {
    call->transfer_awaiting_notify = false;
    report(in.on_call_state, held_state(*call), sipfrag, call->call_id, "Transfer failed");
  }
  return true;
}

}  // namespace

bool handle_notify(IncomingContext& in) {
  const Header* event = in.request.find_header("Event");
  if (event == nullptr) return answer(in.flow, in.request, 200, "OK", "", in.error);
  const std::string_view name = header_token(event->value);
  if (equals_ignore_ascii_case(name, "message-summary")) {
    // Once subscribed, only the subscription's own dialog may set the
    // counts; and only it may name the voicemail account the user dials.
    const MessageWaitingSubscription* own = in.calls.message_waiting;
    const bool matched = own != nullptr && matches_message_waiting_dialog(in.request, *own);
    if (own != nullptr && own->subscribed && !matched) {
      return answer(in.flow, in.request, 481, "Subscription Does Not Exist", "", in.error);
    }
    if (!in.account.hosted_profile && in.calls.on_message_waiting) {
      MessageWaiting summary = parse_message_summary(body_text(in.request));
      if (!matched) summary.message_account.clear();
      in.calls.on_message_waiting(summary);
    }
    return answer(in.flow, in.request, 200, "OK", "", in.error);
  }
  if (equals_ignore_ascii_case(name, "refer")) return transfer_progress(in);
  return answer(in.flow, in.request, 200, "OK", "", in.error);
}

bool handle_conference_info(IncomingContext& in) {
  const Header* id = in.request.find_header("Call-ID");
  CallRuntime* call = id != nullptr ? in.calls.find(id->value) : nullptr;
  auto send = [&](int status, const char* reason) {
    return in.flow.send_request(make_response(in.request, status, reason, ""), in.error);
  };
  if (call == nullptr || !call->established || (!call->server_dialog && !call->client_dialog) ||
      (call->server_dialog && !call->server_dialog->matches_request(in.request)) ||
      (call->client_dialog && !call->client_dialog->matches_request(in.request))) {
    return send(481, "Call/Transaction Does Not Exist");
  }
  if (!in.account.hosted_profile || call->observer) return send(403, "Forbidden");
  const std::string body = body_text(in.request);
  uint32_t cseq = 0;
  std::string method;
  std::string ignored;
  if ((body != "host" && body != "participant" && body != "none") || !parse_cseq(in.request, cseq, method, ignored)) {
    return send(400, "Bad Request");
  }
  if (!send(200, "OK")) return false;
  if (static_cast<int64_t>(cseq) <= call->conference_role_version) return true;
  call->conference_role_version = static_cast<int32_t>(std::min<uint32_t>(cseq, 2147483647u));
  call->conference_active = body != "none";
  if (!call->hosted_merge_pending) call->conference_call_ids.clear();
  const char* text = body == "participant" ? "Hosted conference participant"
                     : body == "host"      ? "Hosted conference host"
                                           : "Hosted conference cleared";
  report(in.on_call_state, held_state(*call), 200, call->call_id, text);
  if (in.calls.on_conference) in.calls.on_conference({call->call_id}, call->conference_active, true);
  return true;
}

}  // namespace quillon::sip
