// Dispatch of every request that arrives on a session's flow, the screening
// of INVITE and UPDATE, re-offers inside established calls, and OPTIONS.

#include <cstdio>

#include "engines/media/sdp/sdp_body.h"
#include "sip/calls/call_support.h"
#include "sip/calls/incoming_handlers.h"
#include "sip/core/builders.h"
#include "sip/core/headers.h"
#include "sip/core/random_hex.h"
#include "sip/core/session_timer.h"
#include "sip/core/text.h"
#include "sip/transport/sip_timing_log.h"

namespace quillon::sip {
namespace {

// Only has to parse: the name space reserved for invalid names.
constexpr const char* kProbePlaceholder = "sip:probe@dialog.invalid";

bool accept_in_dialog(CallRuntime& call, const Message& request, std::string& error) {
  if (call.server_dialog) return call.server_dialog->accept_remote_reinvite(request, error);
  if (call.client_dialog) return call.client_dialog->accept_remote_reinvite(request, error);
  error = "Remote re-INVITE is outside the established dialog or has stale CSeq.";
  return false;
}

bool screen_invite_or_update(IncomingContext& in) {
  const Header* call_id = in.request.find_header("Call-ID");
  CallRuntime* by_id = call_id != nullptr ? in.calls.find(call_id->value) : nullptr;
  std::optional<SessionTimerState> current = by_id != nullptr ? by_id->final_session_timer : std::nullopt;
  std::optional<SessionTimerState> negotiated;
  std::vector<Header> headers;
  const int32_t status =
      in.request.answer_session_timer(kMinSessionInterval, current, negotiated, headers, in.error);
  if (status != 200) {
    in.error.clear();
    return answer(in.flow, in.request, status, status == 422 ? "Session Interval Too Small" : "Bad Request", "",
                  in.error, headers);
  }
  if (in.request.method == "UPDATE" && in.request.body.empty()) {
    const bool matches = by_id != nullptr && by_id->established &&
                         ((by_id->server_dialog && by_id->server_dialog->matches_request(in.request)) ||
                          (by_id->client_dialog && by_id->client_dialog->matches_request(in.request)));
    if (!matches) {
      in.error.clear();
      return answer(in.flow, in.request, 481, "Call/Transaction Does Not Exist", "", in.error);
    }
    if (!accept_in_dialog(*by_id, in.request, in.error)) {
      in.error.clear();
      return answer(in.flow, in.request, 500, "Server Internal Error", "", in.error);
    }
    if (!answer(in.flow, in.request, 200, "OK", "", in.error, headers)) return false;
    by_id->final_session_timer = negotiated;
    by_id->session_timer.start(negotiated, in.calls.clock());
    return true;
  }
  // The one parse of the offer: the handlers and the media read this.
  media::SessionDescription sdp;
  const media::SessionDescription* offer = nullptr;
  if (!in.request.body.empty()) {
    if (!media::sdp_body(in.request, sdp, in.error, media::kSdpLimits)) {
      in.error.clear();
      return answer(in.flow, in.request, 488, "Not Acceptable Here", "", in.error);
    }
    offer = &sdp;
  }
  if (in.request.method == "INVITE") {
    for (auto& e : in.calls.entries) {
      if (!e || e->call_id.empty() || !e->server_dialog || !e->server_dialog->is_invite_retransmission(in.request)) {
        continue;
      }
      const Message r = e->established && e->final_response ? *e->final_response
                                                            : e->server_dialog->make_response(180, "Ringing", {});
      std::fprintf(stderr, "QV_MULTICALL initial_invite_retransmission call_id=%s response=%d\n", e->call_id.c_str(),
                   r.status);
      return in.flow.send_request(r, in.error);
    }
  }
  CallRuntime* in_dialog = find_dialog_call(in.calls, in.request);
  if (in_dialog != nullptr && in_dialog->established) {
    return handle_reoffer(in, *in_dialog, offer, negotiated, headers);
  }
  if (in.request.method == "INVITE") return handle_new_invite(in, in_dialog != nullptr, offer, negotiated, headers);
  in.error.clear();
  return answer(in.flow, in.request, 481, "Call/Transaction Does Not Exist", "", in.error);
}

bool handle_options(IncomingContext& in) {
  const bool probe = in.account.hosted_profile && header_value(in.request, "X-BV-Dialog-Probe") == "1";
  const std::string tag = random_hex(8);
  if (!probe) {
    return in.flow.send_request(make_response(in.request, 200, "OK", tag), in.error);
  }
  const Header* id = in.request.find_header("X-BV-Dialog-ID");
  const Header* local = in.request.find_header("X-BV-Dialog-Local-Tag");
  const Header* remote = in.request.find_header("X-BV-Dialog-Remote-Tag");
  bool found = false;
  if (id != nullptr && local != nullptr && remote != nullptr && !local->value.empty() && !remote->value.empty()) {
    Message synthetic;
    synthetic.method = "OPTIONS";
    synthetic.headers = {{"Call-ID", id->value},
                         {"From", name_addr(kProbePlaceholder, remote->value)},
                         {"To", name_addr(kProbePlaceholder, local->value)}};
    for (const auto& e : in.calls.entries) {
      if (!e || !e->established || e->bye_request) continue;
      if ((e->server_dialog && e->server_dialog->matches_request(synthetic)) ||
          (e->client_dialog && e->client_dialog->matches_request(synthetic))) {
        found = true;
        break;
      }
    }
  }
  Message r = found ? make_response(in.request, 200, "OK", tag)
                    : make_response(in.request, 481, "Call Does Not Exist", tag);
  for (const char* name : {"X-BV-Dialog-Probe", "X-BV-Dialog-ID", "X-BV-Dialog-Local-Tag", "X-BV-Dialog-Remote-Tag"}) {
    if (const Header* h = in.request.find_header(name)) r.headers.push_back(*h);
  }
  return in.flow.send_request(r, in.error);
}

}  // namespace

CallRuntime* find_dialog_call(CallRuntimes& calls, const Message& request) {
  for (auto& e : calls.entries) {
    if (!e || e->call_id.empty()) continue;
    if ((e->server_dialog && e->server_dialog->matches_request(request)) ||
        (e->client_dialog && e->client_dialog->matches_request(request))) {
      return e.get();
    }
  }
  return nullptr;
}

bool answer(SipFlow& flow, const Message& request, int32_t status, std::string_view reason, std::string_view to_tag,
            std::string& error, const std::vector<Header>& extra) {
  Message r = make_response(request, status, reason, to_tag);
  r.headers.insert(r.headers.end(), extra.begin(), extra.end());
  return flow.send_request(r, error);
}

Message make_invite_ok(const Message& request, int32_t status, std::string_view reason, std::string_view to_tag,
                       std::string_view body, std::string_view contact_uri) {
  Message r = make_response(request, status, reason, to_tag);
  if (!contact_uri.empty() && status >= 180 && status < 300) {
    r.headers.push_back({"Contact", "<" + std::string(contact_uri) + ">"});
  }
  r.headers.push_back({"Server", "Quillon"});
  set_sdp_body(r, body);
  return r;
}

bool handle_incoming_request(const CallControlContext& context, SipFlow& flow, const Message& request,
                             const storage::SipAccount& account, CallRuntimes& calls,
                             const CallStateCallback& on_call_state, std::string& error) {
  flow.trace("dispatch", request, true);
  const std::string& method = request.method;
  SipPhaseTimer phase("incoming-request", -1, method != "INVITE" && method != "UPDATE");
  bool keep = true;
  if (!flow.transaction_filter(request, keep, error)) return false;
  if (!keep) return true;
  if (calls.simple != nullptr) {
    bool handled = false;
    if (!calls.simple->handle_request(request, handled, error)) return false;
    if (handled) return true;
  }
  IncomingContext in{context, flow, request, account, calls, on_call_state, error};
  if (method == "PRACK") return handle_prack_request(in);
  if (method == "INFO" &&
      equals_ignore_ascii_case(trim_blanks(header_value(request, "Content-Type")), "application/brevant-conference-state")) {
    return handle_conference_info(in);
  }
  const Header* call_id = request.find_header("Call-ID");
  const bool exists = call_id != nullptr && calls.find(call_id->value) != nullptr;
  if (method == "INVITE" && (calls.registration_paused || (!account.incoming_calls && !exists))) {
    return answer(flow, request, 480, "Temporarily Unavailable", "", error);
  }
  if (method == "INVITE" || method == "UPDATE") return screen_invite_or_update(in);
  if (equals_ignore_ascii_case(method, "ACK")) return handle_ack(in);
  if (equals_ignore_ascii_case(method, "CANCEL")) return handle_cancel(in);
  if (equals_ignore_ascii_case(method, "BYE")) return handle_bye(in);
  if (equals_ignore_ascii_case(method, "OPTIONS")) return handle_options(in);
  if (equals_ignore_ascii_case(method, "NOTIFY")) return handle_notify(in);
  return answer(flow, request, 501, "Not Implemented", random_hex(8), error);
}

}  // namespace quillon::sip
