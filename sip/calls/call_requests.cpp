// ACK, CANCEL, BYE and PRACK inside calls.

#include <cstdio>

#include "engines/media/sdp/sdp_body.h"
#include "sip/calls/call_support.h"
#include "sip/calls/incoming_handlers.h"
#include "sip/calls/reinvite.h"
#include "sip/core/builders.h"
#include "sip/core/headers.h"

namespace quillon::sip {
namespace {

void notify_media(CallRuntimes& calls, const CallRuntime& call) {
  if (calls.on_video_state && call.media) {
    calls.on_video_state(call.call_id, static_cast<int>(call.media_id), call.media->video_active());
  }
}

// A CANCEL of `request`: the same top Via branch, Call-ID and CSeq number.
bool cancels(const Message& cancel, const Message& request) {
  uint32_t a = 0, b = 0;
  std::string ma, mb;
  return address_param(header_value(cancel, "Via"), "branch") == address_param(header_value(request, "Via"), "branch") &&
         header_value(cancel, "Call-ID") == header_value(request, "Call-ID") && parse_cseq(cancel, a, ma) &&
         parse_cseq(request, b, mb) && a == b;
}

// After the ACK of our answer: the video the INVITE offered (our answer
// declined it) is switched on, or left to the user, as the answer command
// chose; only once per call.
bool start_offered_video(IncomingContext& in, CallRuntime& call) {
  if (!call.established || !call.server_dialog || call.observer || call.invite_video_examined ||
      !call.server_dialog->matches_request(in.request)) {
    return true;
  }
  call.invite_video_examined = true;
  media::SessionDescription offer;
  if (call.invite_offer) {
    offer = *call.invite_offer;
  } else {
    std::string ignored;
    if (!media::sdp_body(call.invite, offer, ignored, media::kSdpLimits)) return true;
  }
  if (!video_allowed(in.account) || call.answer_video == -1 || !offers_video(offer, in.account)) return true;
  if (call.answer_video == 1) return set_call_video(in.flow, true, call, in.calls, in.on_call_state, in.error);
  call.incoming_video_pending = true;
  if (in.calls.on_video_request) in.calls.on_video_request(call.call_id);
  report(in.on_call_state, 3, 100, call.call_id, "Incoming video request");
  return true;
}

}  // namespace

bool handle_prack_request(IncomingContext& in) {
  const Header* call_id = in.request.find_header("Call-ID");
  CallRuntime* call = call_id != nullptr ? in.calls.find(call_id->value) : nullptr;
  if (call == nullptr) return answer(in.flow, in.request, 481, "Call/Transaction Does Not Exist", "", in.error);
  auto check = [&](const Message& prack, const media::SessionDescription* parsed) {
    if (!call->late_offer || call->offer_answer_done) return true;
    std::string failure;
    if (!call->media || !call->media->apply_answer(body_text(prack), parsed, failure)) {
      in.error.clear();
      return false;
    }
    call->offer_answer_done = true;
    return true;
  };
  const Message response = handle_prack(call->reliable_provisional, in.request, check);
  return in.flow.send_request(response, in.error);
}

bool handle_ack(IncomingContext& in) {
  const Header* call_id = in.request.find_header("Call-ID");
  CallRuntime* call = call_id != nullptr ? in.calls.find(call_id->value) : nullptr;
  if (call == nullptr) return true;
  if (call->awaiting_ack_answer && call->server_dialog && call->server_dialog->matches_request(in.request)) {
    std::string failure;
    media::SessionDescription sdp;
    if (media::sdp_body(in.request, sdp, failure, media::kSdpLimits) && call->media &&
        call->media->apply_answer(body_text(in.request), &sdp, failure) && call->media->start_media(failure)) {
      call->offer_answer_done = true;
      call->awaiting_ack_answer = false;
      call->established = true;
      call->report_remote_hold();
      notify_media(in.calls, *call);
      report(in.on_call_state, 3, 200, call->call_id, "Call active");
      return start_offered_video(in, *call);
    }
    in.error.clear();
    if (!send_bye(in.flow, *call, in.error)) return false;
    report(in.on_call_state, 7, 488, call->call_id, failure);
    call->reset();
    return true;
  }
  return start_offered_video(in, *call);
}

bool handle_cancel(IncomingContext& in) {
  if (!answer(in.flow, in.request, 200, "OK", "", in.error)) return false;
  const Header* call_id = in.request.find_header("Call-ID");
  CallRuntime* call = call_id != nullptr ? in.calls.find(call_id->value) : nullptr;
  // The peer gives up a video re-INVITE that waits for the user: it gets
  // its 487 and no longer blocks the call's re-INVITEs.
  if (call != nullptr && call->incoming_video_request && cancels(in.request, *call->incoming_video_request)) {
    return answer_video_request(in.flow, in.account, *call, in.calls, kVideoCancelled, in.on_call_state, in.error);
  }
  if (call == nullptr || !call->server_dialog || call->established) return true;
  if (!in.flow.send_request(call->server_dialog->make_response(487, "Request Terminated", {}), in.error)) {
    return false;
  }
  if (call->announced) report(in.on_call_state, 6, 487, call->call_id, "Canceled");
  call->reset();
  in.calls.compact();
  return true;
}

bool handle_bye(IncomingContext& in) {
  CallRuntime* call = nullptr;
  for (auto& e : in.calls.entries) {
    if (!e || e->call_id.empty()) continue;
    if ((e->server_dialog && e->server_dialog->matches_request(in.request)) ||
        (e->client_dialog && e->client_dialog->matches_request(in.request))) {
      call = e.get();
      break;
    }
  }
  // Both tags must name a dialog: a BYE that only shares the Call-ID could
  // otherwise end a call it does not belong to.
  if (call == nullptr) {
    std::fprintf(stderr, "QV_MULTICALL bye_unmatched call_id=%s\n", header_value(in.request, "Call-ID").c_str());
    return answer(in.flow, in.request, 481, "Call/Transaction Does Not Exist", "", in.error);
  }
  if (!answer(in.flow, in.request, 200, "OK", "", in.error)) return false;
  const std::string id = call->call_id;
  report(in.on_call_state, 6, 200, id, "Remote ended call");
  call->reset();
  in.calls.compact();
  std::fprintf(stderr, "QV_MULTICALL remote_bye_removed call_id=%s remaining=%u\n", id.c_str(),
               static_cast<unsigned>(in.calls.live_count()));
  return true;
}

}  // namespace quillon::sip
