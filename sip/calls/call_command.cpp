// Per-call commands (dial, answer, reject, hang up, mute, DTMF, blind
// transfer, recording, forward) and the routing of the engine's commands to
// them.

#include <cstdio>
#include <stdexcept>

#include "sip/calls/call_control.h"
#include "sip/calls/call_support.h"
#include "sip/calls/hosted_join.h"
#include "sip/calls/local_conference.h"
#include "sip/calls/media_id.h"
#include "sip/calls/reinvite.h"
#include "sip/core/builders.h"
#include "sip/core/headers.h"
#include "sip/core/random_hex.h"
#include "sip/core/text.h"
#include "storage/account/dial_plan.h"

namespace quillon::sip {
namespace {

constexpr size_t kMaxCalls = 6;
constexpr auto kActivationWait = std::chrono::seconds(8);
constexpr auto kByeDeadline = std::chrono::seconds(45);

std::string new_call_id(const SipFlow& flow) {
  const std::string digits = random_hex(16);
  return digits + "@" + flow.local_address();
}

void log_video(const CallControlContext& context, const std::string& line) {
  if (context.write_video_log) context.write_video_log(line);
}

// Completes a transfer or forward target into a SIP URI of the account's
// domain; empty when the result is no valid SIP URI.
std::string complete_target(const std::string& target, const storage::SipAccount& account) {
  std::string uri = target;
  if (!starts_with_ignore_ascii_case(uri, "sip:") && !starts_with_ignore_ascii_case(uri, "sips:")) {
    uri = "sip:" + uri;
  }
  if (target.find('@') == std::string::npos) uri += "@" + account.sip_domain();
  return is_valid_sip_uri(uri) ? uri : std::string();
}

void notify_media(CallRuntimes& calls, const CallRuntime& call) {
  if (calls.on_video_state && call.media) {
    calls.on_video_state(call.call_id, static_cast<int>(call.media_id), call.media->video_active());
  }
}

bool dial(const CallControlContext& context, SipFlow& flow, CallCommand& command,
          const storage::SipAccount& account, CallRuntime& call, CallRuntimes& calls,
          const CallStateCallback& on_call_state, std::string& error) {
  if (call.client_dialog || call.server_dialog || command.call_id.empty()) return true;
  if (call.call_id.empty()) call.call_id = new_call_id(flow);
  const std::string id = call.call_id;
  auto fail = [&](const std::string& text, int code = 0) {
    report(on_call_state, 7, code, id, text);
    call.reset();
    error.clear();
    return true;
  };
  call.media_id = next_media_id();
  std::unique_ptr<CallMedia> media = context.make_media ? context.make_media(account) : nullptr;
  std::string offer;
  std::string failure = "Call media is unavailable.";
  if (!media || !media->make_offer(flow.local_address(), call.media_id, offer, failure, command.value != 0)) {
    if (media) media->reset();
    return fail(failure);
  }
  const std::string word = transport_word(account);
  const std::string base = "sip:" + account.username + "@" + account.sip_domain();
  std::string target;
  const std::string& dialled = command.call_id;
  if (starts_with_ignore_ascii_case(dialled, "sip:") || starts_with_ignore_ascii_case(dialled, "sips:")) {
    // Dial links come from outside: only a SIP URI that parses goes into a
    // request line and To.
    if (!is_valid_sip_uri(dialled)) {
      media->reset();
      return fail("Invalid SIP address.");
    }
    target = dialled;
  } else {
    const std::string number = storage::apply_dial_rules(account.dial_rules, storage::normalize_dialed_number(dialled));
    std::fprintf(stderr, "QV_DIAL destination=%s dialled=%s\n", number.c_str(), dialled.c_str());
    target = "sip:" + number + "@" + account.sip_domain();
    if (!is_valid_sip_uri(target)) {
      media->reset();
      return fail("Invalid SIP address.");
    }
  }
  const std::string tag = random_hex(8);
  const std::string branch = new_branch();
  if (id.empty() || id[0] == '@' || tag.empty() || branch.empty()) {
    media->reset();
    return fail("Secure SIP identifier generation failed.");
  }
  DialogIdentity identity;
  identity.local_uri = base;
  identity.local_tag = tag;
  identity.remote_uri = target;
  identity.local_contact_uri = call_contact_uri(flow, account);
  identity.via_sent_by = local_sent_by(flow);
  identity.via_transport = word;
  identity.call_id = id;
  identity.initial_cseq = 1;
  identity.user_agent = account.user_agent();
  ClientDialog dialog(std::move(identity));
  Message invite = dialog.make_invite(branch, offer);
  decorate_invite(account, invite);
  dialog.last_invite = invite;
  if (command.dispatch && command.dispatch->deadline <= std::chrono::steady_clock::now()) {
    media->reset();
    return fail("Call setup expired before sending. Please try again.", 408);
  }
  std::vector<uint8_t> bytes;
  if (!invite.serialize(bytes, failure)) {
    media->reset();
    return fail(failure);
  }
  if (!flow.send_request(invite, error)) {
    media->reset();
    report(on_call_state, 7, 0, id, error);
    call.reset();
    return false;
  }
  call.local_sdp = std::move(offer);
  call.client_dialog = std::move(dialog);
  call.media = std::move(media);
  call.video_requested = command.value != 0;
  call.announced = true;
  (void)calls;
  report(on_call_state, 2, 0, id, "Calling");
  return true;
}

bool answer_call(const CallControlContext& context, SipFlow& flow, CallCommand& command,
                 const storage::SipAccount& account, CallRuntime& call, CallRuntimes& calls,
                 const CallStateCallback& on_call_state, std::string& error) {
  if (!call.server_dialog || call.call_id != command.call_id) return true;
  call.answer_video = command.value;
  if (call.reliable_provisional.pending) {
    call.answer_after_prack = true;
    return true;
  }
  call.answer_after_prack = false;
  const std::string id = call.call_id;
  const SteadyClock::time_point now = calls.clock();
  auto send_ok = [&](std::string_view body) {
    Message ok = call.server_dialog->make_response(200, "OK", body);
    ok.headers.insert(ok.headers.end(), call.final_response_headers.begin(), call.final_response_headers.end());
    if (!flow.send_request(ok, error)) return false;
    call.session_timer.start(call.final_session_timer, now);
    call.final_response = std::move(ok);
    return true;
  };
  auto started = [&]() {
    call.established = true;
    call.report_remote_hold();
    notify_media(calls, call);
    report(on_call_state, 3, 200, id, "Call active");
  };
  if (!call.late_offer) {
    std::unique_ptr<CallMedia> media = context.make_media ? context.make_media(account) : nullptr;
    if (media && call.observer) media->disable_video();
    std::string answer;
    std::string failure = "Call media is unavailable.";
    if (!media ||
        !media->answer_offer(body_text(call.invite), call.invite_offer ? &*call.invite_offer : nullptr,
                             flow.local_address(), call.media_id, answer, failure)) {
      if (media) media->reset();
      if (!flow.send_request(call.server_dialog->make_response(488, "Not Acceptable Here", {}), error)) return false;
      report(on_call_state, 7, 488, id, failure);
      call.reset();
      error.clear();
      return true;
    }
    if (!send_ok(answer)) {
      media->reset();
      return false;
    }
    call.local_sdp = answer;
    call.media = std::move(media);
    if (call.media->start_media(failure)) {
      started();
    } else {
      std::string ignored;
      send_bye(flow, call, ignored);
      report(on_call_state, 7, 500, id, failure);
      call.reset();
      error.clear();
    }
    return true;
  }
  if (call.awaiting_ack_answer) return true;
  if (!send_ok(call.offer_answer_done ? std::string_view() : std::string_view(call.local_sdp))) return false;
  if (!call.offer_answer_done) {
    call.awaiting_ack_answer = true;
    return true;
  }
  std::string failure = "Call media is unavailable.";
  if (call.media && call.media->start_media(failure)) {
    started();
    return true;
  }
  error.clear();
  if (!send_bye(flow, call, error)) return false;
  report(on_call_state, 7, 488, id, failure);
  call.reset();
  return true;
}

bool hang_up(SipFlow& flow, const storage::SipAccount& account, CallRuntime& call, CallRuntimes& calls,
             const CallStateCallback& on_call_state, std::string& error) {
  const std::string id = call.call_id;
  if (!call.established) {
    if (call.server_dialog) {
      const bool hosted = account.hosted_profile;
      Message r = call.server_dialog->make_response(hosted ? 486 : 603, hosted ? "Busy Here" : "Decline", {});
      if (!flow.send_request(r, error)) return false;
    } else if (call.client_dialog) {
      if (!flow.send_request(call.client_dialog->make_cancel(), error)) return false;
    }
    report(on_call_state, 6, 0, id, "Call canceled");
    call.reset();
    return true;
  }
  if (call.bye_request) return true;
  report(on_call_state, 5, 0, id, "Ending call");
  Message bye;
  if (!build_bye(call, bye, error)) return false;
  if (!account.push_token.empty()) {
    call.bye_request = std::move(bye);
    call.bye_in_flight = false;
    call.bye_deadline = calls.clock() + kByeDeadline;
    call.bye_retry_at = SteadyClock::time_point{};
    if (call.media) call.media->reset();
    return true;
  }
  if (!flow.send_request(bye, error)) return false;
  report(on_call_state, 6, 0, id, "Call ended");
  call.reset();
  return true;
}

// `verbatim`: the target is a Replaces target built by a dialog and goes
// out byte for byte.
bool blind_transfer(const CallControlContext& context, SipFlow& flow, const CallCommand& command,
                    const storage::SipAccount& account, CallRuntime& call, const CallStateCallback& on_call_state,
                    std::string& error, bool verbatim = false) {
  log_video(context, "transfer-dispatch established=" + std::to_string(call.established ? 1 : 0) +
                         " pending=" + std::to_string(call.transfer_pending ? 1 : 0) +
                         " target_empty=" + std::to_string(command.text.empty() ? 1 : 0) +
                         " incoming=" + std::to_string(call.server_dialog ? 1 : 0) +
                         " outgoing=" + std::to_string(call.client_dialog ? 1 : 0));
  if (!call.established || call.transfer_pending || command.text.empty() ||
      (!call.server_dialog && !call.client_dialog)) {
    return true;
  }
  const std::string target = verbatim ? command.text : complete_target(command.text, account);
  if (target.empty()) {
    report(on_call_state, 7, 0, call.call_id, "Invalid transfer target.");
    return true;
  }
  const std::string branch = new_branch();
  Message refer;
  try {
    refer = call.server_dialog ? call.server_dialog->make_refer(branch, target)
                               : call.client_dialog->make_refer(branch, target);
  } catch (const std::invalid_argument& e) {
    error = e.what();
    return false;
  }
  if (!flow.send_request(refer, error)) {
    log_video(context, "transfer-refer write_failed=1");
    return false;
  }
  log_video(context, "transfer-refer sent=1 incoming_dialog=" + std::to_string(call.server_dialog ? 1 : 0));
  call.transfer_pending = true;
  call.transfer_awaiting_notify = false;
  call.transfer_target = target;
  call.transfer_auth = DigestAuth();
  call.transfer_auth_retries = 0;
  report(on_call_state, held_state(call), 0, call.call_id, "Transferring call");
  std::fprintf(stderr, "QV_TRANSFER refer_sent target=%s\n", target.c_str());
  return true;
}

// A call that can be referred elsewhere or replaced: up, not ending, in no
// conference and with no transfer of its own.
bool transferable(const CallRuntime& call) {
  return call.established && !call.bye_request && !call.conference_active && call.conference_call_ids.empty() &&
         !call.transfer_pending && !call.transfer_awaiting_notify;
}

std::string replaces_target_of(const CallRuntime& call) {
  if (call.server_dialog) return call.server_dialog->replaces_target();
  if (call.client_dialog) return call.client_dialog->replaces_target();
  return {};
}

// The consultation call's half of a transfer across two sessions: the
// commit goes back through the engine's queue to the other call's session.
void prepare_bridged_transfer(const CallCommand& command, const storage::SipAccount& account, CallRuntimes& calls) {
  CallCommand commit;
  commit.type = 15;
  commit.call_id = command.text;
  commit.partner_call_id = command.call_id;
  commit.value = 481;
  commit.deadline = command.deadline;
  const CallRuntime* consultation = calls.find(command.call_id);
  if (steady_ns_of(calls.clock()) >= command.deadline) {
    commit.value = 408;
  } else if (!account.hosted_profile && consultation != nullptr && transferable(*consultation)) {
    commit.text = replaces_target_of(*consultation);
    if (!commit.text.empty()) commit.value = 0;
  }
  std::fprintf(stderr, "QV_TRANSFER prepared status=%d relay=%d\n", commit.value,
               account.push_token.empty() ? 0 : 1);
  calls.queue_command(std::move(commit));
}

bool commit_bridged_transfer(const CallControlContext& context, SipFlow& flow, const CallCommand& command,
                             const storage::SipAccount& account, CallRuntime& call, CallRuntimes& calls,
                             const CallStateCallback& on_call_state, std::string& error) {
  std::fprintf(stderr, "QV_TRANSFER committing status=%d relay=%d\n", command.value,
               account.push_token.empty() ? 0 : 1);
  const bool expired = steady_ns_of(calls.clock()) >= command.deadline;
  if (!expired && command.value == 0 && !command.text.empty() && !account.hosted_profile && transferable(call)) {
    return blind_transfer(context, flow, command, account, call, on_call_state, error, true);
  }
  const int code = expired ? 408 : command.value >= 400 ? command.value : 481;
  report(on_call_state, held_state(call), code, call.call_id, "Transfer failed");
  return true;
}

// The shared conference's part of a command; `handled` false leaves the
// command to the session.
bool route_through_conference(const CallControlContext& context, SipFlow& flow, CallCommand& command,
                              const storage::SipAccount& account, CallRuntime& call, CallRuntimes& calls,
                              const CallStateCallback& on_call_state, std::string& error, bool& handled) {
  SharedLocalConference& conference = *calls.conference;
  handled = true;
  if (command.from_conference) {
    if (command.type == 5) {
      call.queued_hold = command.value != 0;
      call.queued_hold_at = SteadyClock::time_point{};
      return true;
    }
    return run_call_command(context, flow, command, account, call, calls, on_call_state, error);
  }
  if (command.type == 5 && command.value == 0 && conference.group_is_mixing(call.call_id)) {
    report(on_call_state, 3, 200, call.call_id, "Call active");
    return true;
  }
  if (command.type == 12) {
    if (!conference.merge(call.call_id, command.text)) {
      report(on_call_state, held_state(call), 0, call.call_id,
             "Unable to merge: both calls must be connected and support local audio conferencing");
    }
    return true;
  }
  handled = conference.route_command(command);
  return true;
}

// The shared conference owns the mix whenever there is one.
SharedLocalConference::Mixer session_mixer(const CallControlContext& context, const CallRuntimes& calls) {
  return calls.conference ? SharedLocalConference::Mixer() : context.audio_conference;
}

// A command on a call of a conference the session keeps itself, for every
// listed call; `handled` false leaves the command to the call alone.
bool run_on_session_list(const CallControlContext& context, SipFlow& flow, const CallCommand& command,
                         const storage::SipAccount& account, CallRuntime& call, CallRuntimes& calls,
                         const CallStateCallback& on_call_state, std::string& error, bool& handled) {
  handled = false;
  if (!in_session_conference(call)) return true;
  const std::vector<std::string> ids = call.conference_call_ids;
  switch (command.type) {
    case 4:
      handled = true;
      for (const std::string& id : ids) {
        CallRuntime* member = calls.find(id);
        if (member == nullptr || !member->media) continue;
        std::string failure;
        if (member->media->set_muted(command.value != 0, failure)) {
          report(on_call_state, held_state(*member), 0, id,
                 command.value != 0 ? "Microphone muted" : "Microphone unmuted");
        }
      }
      return true;
    case 6:
    case 9:
    case 11:
      // One call's video or transfer would break the others' conference.
      handled = true;
      return true;
    case 5:
      handled = true;
      if (command.value != 0) {
        if (const auto mixer = session_mixer(context, calls)) (void)mixer({});
      }
      for (const std::string& id : ids) {
        CallRuntime* member = calls.find(id);
        if (member == nullptr) continue;
        member->conference_mixing = false;
        if (!hold_call(flow, command.value != 0, *member, calls, on_call_state, error)) return false;
      }
      return true;
    case 3: {
      if (command.value != 0) return true;
      handled = true;
      if (calls.on_conference) calls.on_conference(ids, false, false);
      for (const std::string& id : ids) {
        CallRuntime* member = calls.find(id);
        if (member == nullptr) continue;
        CallCommand hang_up = command;
        hang_up.call_id = id;
        if (!run_call_command(context, flow, hang_up, account, *member, calls, on_call_state, error)) return false;
      }
      calls.compact();
      return true;
    }
    default:
      return true;
  }
}

// A merge without the shared conference: the hosted PBX joins the calls, or
// the session mixes them itself.
bool merge_in_session(SipFlow& flow, const CallCommand& command, const storage::SipAccount& account,
                      CallRuntime& call, CallRuntimes& calls, const CallStateCallback& on_call_state,
                      std::string& error) {
  CallRuntime* other = calls.find(command.text);
  const bool usable = other != nullptr && other != &call && call.established && other->established;
  if (!usable || (account.hosted_profile && (call.conference_active || other->conference_active))) {
    std::fprintf(stderr,
                 "QV_CONFERENCE merge_ignored first=%s second=%s other_found=%d first_established=%d "
                 "second_established=%d first_conference=%d second_conference=%d\n",
                 call.call_id.c_str(), command.text.c_str(), other != nullptr ? 1 : 0, call.established ? 1 : 0,
                 other != nullptr && other->established ? 1 : 0, call.conference_active ? 1 : 0,
                 other != nullptr && other->conference_active ? 1 : 0);
    return true;
  }
  std::fprintf(stderr, "QV_CONFERENCE merge_processing first=%s second=%s hosted=%d first_held=%d second_held=%d\n",
               call.call_id.c_str(), other->call_id.c_str(), account.hosted_profile ? 1 : 0, call.held ? 1 : 0,
               other->held ? 1 : 0);
  if (!account.hosted_profile) {
    if (!merge_session_lists(call, *other, calls)) {
      report(on_call_state, held_state(call), 0, call.call_id, "A local conference supports six calls plus you");
    }
    return true;
  }
  CallRuntime* first = &call;
  CallRuntime* second = other;
  if (first->held && !second->held) std::swap(first, second);
  const std::string id = call.call_id;
  if (!join_hosted_conference(flow, account, *first, *second, calls, on_call_state, error)) {
    // The join entry was appended only on success, so `call` still stands.
    report(on_call_state, held_state(call), 0, id, "Conference merge failed");
    error.clear();
  }
  return true;
}

}  // namespace

bool run_call_command(const CallControlContext& context, SipFlow& flow, CallCommand& command,
                      const storage::SipAccount& account, CallRuntime& call, CallRuntimes& calls,
                      const CallStateCallback& on_call_state, std::string& error) {
  if ((command.type == 1 || command.type == 2) && call.established) return true;
  if (command.type == 7 && call.call_id == command.call_id) {
    if (call.incoming_video_pending) {
      call.incoming_video_pending = false;
      if (command.value != 0) return set_call_video(flow, true, call, calls, on_call_state, error);
      report(on_call_state, held_state(call), 200, call.call_id, "Incoming video declined");
      return true;
    }
    if (call.incoming_video_request) {
      return answer_video_request(flow, account, call, calls, command.value != 0 ? kVideoAccept : kVideoDecline,
                                  on_call_state, error);
    }
  }
  if (command.type == 6 && command.value == 0) call.video_requested = false;
  switch (command.type) {
    case 0:
      return dial(context, flow, command, account, call, calls, on_call_state, error);
    case 1:
      return answer_call(context, flow, command, account, call, calls, on_call_state, error);
    case 2: {
      if (!call.server_dialog || call.call_id != command.call_id) return true;
      const int code = command.value >= 400 && command.value <= 699 ? command.value : 486;
      const Message r = call.server_dialog->make_response(code, code == 603 ? "Decline" : "Busy Here", {});
      if (!flow.send_request(r, error)) return false;
      bool dnd = false;
      if (account.rejects_caller) dnd = account.rejects_caller(remote_identity(call.invite, account).uri.user);
      report(on_call_state, 6, code, call.call_id, dnd ? "Do Not Disturb" : "Call rejected");
      call.reset();
      return true;
    }
    case 3:
      if ((!call.server_dialog && !call.client_dialog) || call.call_id != command.call_id) return true;
      return hang_up(flow, account, call, calls, on_call_state, error);
    case 4: {
      if (!call.media) return true;
      std::string failure;
      if (call.media->set_muted(command.value != 0, failure)) {
        report(on_call_state, held_state(call), 0, call.call_id,
               command.value != 0 ? "Microphone muted" : "Microphone unmuted");
      } else {
        report(on_call_state, 7, 0, call.call_id, failure);
      }
      return true;
    }
    case 5:
      if (!call.established || !call.media) return true;
      call.hold_before_park.reset();
      return hold_call(flow, command.value != 0, call, calls, on_call_state, error);
    case 6:
      return set_call_video(flow, command.value != 0, call, calls, on_call_state, error);
    case 8: {
      if (!call.media) return true;
      if (equals_ignore_ascii_case(account.dtmf_mode, "SIPINFO") && call.established && command.value >= 0 &&
          command.value <= 15) {
        static const char kDigits[] = "0123456789*#ABCD";
        const std::string body = std::string("Signal=") + kDigits[command.value] + "\r\nDuration=160\r\n";
        Message info;
        try {
          info = call.server_dialog ? call.server_dialog->make_request("INFO", new_branch(), {})
                                    : call.client_dialog->make_request("INFO", new_branch(), {});
        } catch (const std::invalid_argument& e) {
          error = e.what();
          return false;
        }
        info.headers.push_back({"Content-Type", "application/dtmf-relay"});
        info.body.assign(body.begin(), body.end());
        return flow.send_request(info, error);
      }
      std::string failure;
      if (!call.media->send_dtmf(command.value, failure)) report(on_call_state, 7, 0, call.call_id, failure);
      return true;
    }
    case 9:
      return blind_transfer(context, flow, command, account, call, on_call_state, error);
    case 10: {
      if (!call.media) return true;
      const bool start = command.value != 0;
      if (start && !account.call_recording) {
        report(on_call_state, held_state(call), 0, call.call_id, "Recording is disabled by provisioning.");
        return true;
      }
      std::string failure;
      if (call.media->set_recording(start, command.text, failure)) {
        call.recording = start;
        report(on_call_state, held_state(call), 0, call.call_id,
               start ? "Recording started: " + command.text : "Recording stopped");
        std::fprintf(stderr, "QV_RECORD %s path=%s\n", start ? "started" : "stopped", command.text.c_str());
      } else {
        report(on_call_state, held_state(call), 0, call.call_id, failure);
      }
      return true;
    }
    case 16: {
      if (!call.server_dialog || call.established || command.text.empty()) return true;
      if (command.text.find_first_of("\r\n<>") != std::string::npos) return true;
      const std::string target = complete_target(command.text, account);
      if (target.empty()) return true;
      Message r = call.server_dialog->make_response(302, "Moved Temporarily", {});
      r.headers.push_back({"Contact", "<" + target + ">"});
      if (!flow.send_request(r, error)) return false;
      report(on_call_state, 6, 302, call.call_id, "Call forwarded");
      call.reset();
      return true;
    }
    default:
      return true;
  }
}

bool run_multi_call_command(const CallControlContext& context, SipFlow& flow, CallCommand& command,
                            const storage::SipAccount& account, CallRuntimes& calls,
                            const CallStateCallback& on_call_state, std::string& error) {
  if (command.type == 0) {
    if (command.call_id.empty()) return true;
    if (calls.live_count() >= kMaxCalls) {
      report(on_call_state, 7, 0, new_call_id(flow), "Outgoing call could not be admitted");
      return true;
    }
    auto call = std::make_unique<CallRuntime>();
    call->on_remote_hold = calls.on_remote_hold;
    if (calls.activation && !command.activation_granted) {
      call->call_id = new_call_id(flow);
      CallCommand queued = command;
      queued.dispatch.reset();
      call->queued_command = std::move(queued);
      call->queued_command_deadline = calls.clock() + kActivationWait;
      call->announced = true;
      report(on_call_state, 2, 0, call->call_id, "Waiting for other calls to be held");
      calls.add(std::move(call));
      return true;
    }
    const bool ok = run_call_command(context, flow, command, account, *call, calls, on_call_state, error);
    if (!call->call_id.empty()) calls.add(std::move(call));
    return ok;
  }
  if (command.type == 14) {
    if (calls.queue_command) prepare_bridged_transfer(command, account, calls);
    return true;
  }
  CallRuntime* call = calls.find(command.call_id);
  if (call == nullptr) {
    log_video(context, "call-command missing_dialog=1 type=" + std::to_string(command.type));
    std::fprintf(stderr, "QV_MULTICALL command_ignored reason=missing_call type=%d call_id=%s\n", command.type,
                 command.call_id.c_str());
    return true;
  }
  // The engine's resume of a parked call: the call was unparked meanwhile.
  if (command.auto_resume && !call->parked) {
    if (calls.activation) calls.activation(call->call_id, true);
    return true;
  }
  if (command.type == 12) {
    const CallRuntime* other = calls.find(command.text);
    if (call->parked || (other != nullptr && other->parked)) {
      report(on_call_state, held_state(*call), 409, call->call_id, "Conference merge failed");
      return true;
    }
  }
  if (command.type == 5 && command.user_hold && call->parked) {
    std::fprintf(stderr, "QV_PARKING hold_ignored reason=parked\n");
    return true;
  }
  const bool resume = command.type == 5 && command.value == 0;
  if (calls.activation && !command.activation_granted && !command.from_conference &&
      ((command.type == 1 && !call->established) || resume)) {
    if (!call->queued_command) {
      call->queued_command = command;
      call->queued_command_deadline = calls.clock() + kActivationWait;
    }
    return true;
  }
  if (call->queued_command && (command.type == 2 || command.type == 3 || (command.type == 5 && command.value != 0))) {
    if (calls.activation) calls.activation(call->call_id, true);
    if (call->server_dialog || call->client_dialog) {
      call->queued_command.reset();
    } else {
      report(on_call_state, 6, 0, call->call_id, "Call canceled before dialing");
      call->reset();
      calls.compact();
      return true;
    }
  }
  if (command.type == 15) {
    return commit_bridged_transfer(context, flow, command, account, *call, calls, on_call_state, error);
  }
  if (calls.conference) {
    bool handled = false;
    const bool ok = route_through_conference(context, flow, command, account, *call, calls, on_call_state, error,
                                             handled);
    if (handled) return ok;
  }
  {
    bool handled = false;
    const bool ok = run_on_session_list(context, flow, command, account, *call, calls, on_call_state, error, handled);
    if (handled) return ok;
  }
  // The hosted PBX owns its conference's participants.
  if (command.type == 3 && command.value == 1 && account.hosted_profile) return true;
  if (command.type == 12) return merge_in_session(flow, command, account, *call, calls, on_call_state, error);
  if (command.type == 13) {
    if (in_session_conference(*call)) split_session_list(*call, calls, session_mixer(context, calls));
    return true;
  }
  if (command.type == 11) {
    CallRuntime* other = calls.find(command.text);
    if (other == nullptr || other == call || !call->established || !other->established) return true;
    CallCommand refer = command;
    refer.type = 9;
    refer.text = replaces_target_of(*other);
    const bool ok = blind_transfer(context, flow, refer, account, *call, on_call_state, error, true);
    calls.compact();
    return ok;
  }
  return run_call_command(context, flow, command, account, *call, calls, on_call_state, error);
}

}  // namespace quillon::sip
