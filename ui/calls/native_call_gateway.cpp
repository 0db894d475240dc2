/*
 * Carries call control between the user interface and the native side: actions become named
 * channel calls, and the calls are read back as decoded snapshots. activeCalls is the central
 * read: it fetches the list, lays the held recording states over it and passes the list to the
 * recording repository. A dial or a native recording change counts as done when a later snapshot
 * shows it, so both poll on a timer until it does, the call is lost or the attempts run out.
 * Conference actions check that the conference is still live and then go to the roster gateway.
 */
#include "ui/calls/native_call_gateway.h"

#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <algorithm>

#include "ui/platform/channel_call.h"

namespace quillon::ui {
namespace {

// Shared by poll_dial and poll_recording. Both count from attempt 1, so they look at the list up
// to 30 times, with 29 waits in between, before they give up.
constexpr int kAttempts = 30;

AppError state_error(const char* message) { return AppError::of(AppError::Kind::kOther, message); }

// Accepts a null map, so the readers below can be handed the result of get_if directly when a
// reply was not a map.
const uikit::Value* find(const uikit::ValueMap* map, const char* key) { return map ? map->find(key) : nullptr; }

// A null map, a missing key and a value of another type all give the empty string, so callers
// cannot tell these cases apart.
std::string text_of(const uikit::ValueMap* map, const char* key) {
  const uikit::Value* v = find(map, key);
  const auto* s = v ? v->get_if<std::string>() : nullptr;
  return s ? *s : std::string();
}

// Accepts both integer widths. 0 also stands for a missing or mistyped value, which is why callers
// test for particular states instead of for non-zero.
int64_t integer_of(const uikit::ValueMap* map, const char* key) {
  const uikit::Value* v = find(map, key);
  if (!v) return 0;
  if (const auto* n = v->get_if<int64_t>()) return *n;
  if (const auto* m = v->get_if<int32_t>()) return *m;
  return 0;
}

bool flag_of(const uikit::ValueMap* map, const char* key) {
  const uikit::Value* v = find(map, key);
  const auto* b = v ? v->get_if<bool>() : nullptr;
  return b && *b;
}

}  // namespace

// A null value means no calls, while another value that is not a list is an error. Elements that
// are not maps are skipped, but one map that fromSnapshot refuses fails the whole list. A map that
// decodes to no call is left out.
Result<std::vector<CallSession>> decode_call_list(const uikit::Value& value) {
  std::vector<CallSession> out;
  if (value.is_null()) return out;
  const auto* list = value.get_if<uikit::Value::List>();
  if (!list) return AppError::of(AppError::Kind::kFormat, "The calls are not a list.");
  for (const auto& element : *list) {
    const auto* map = element.get_if<uikit::ValueMap>();
    if (!map) continue;
    auto call = CallSession::fromSnapshot(map);
    if (!call.ok()) return call.error();
    if (call.value()) out.push_back(std::move(*call.value()));
  }
  return out;
}

NativeCallGateway::NativeCallGateway(uikit::UiChannel& channel, NativeCallGatewayTimings timings,
                                     CallRecordingStates* recordings, ConferenceRosterGateway* roster,
                                     QObject* parent)
    : QObject(parent), channel_(channel), timings_(timings), recordings_(recordings), roster_(roster) {
  // The controller reaches calls only through these two functions: one reads a call's phase, the
  // other sends digits. Both use this, which holds as long as the gateway owns the controller.
  post_dial_ = std::make_unique<PostDialController>(
      [this](const std::string& id, std::function<void(Result<CallPhase>)> done) { phase(id, std::move(done)); },
      [this](const std::string& id, const std::string& digits, std::function<void(Status)> done) {
        sendDtmf(id, digits, std::move(done));
      },
      timings_.post_dial);
  connect(post_dial_.get(), &PostDialController::postDialChanged, this, &NativeCallGateway::postDialChanged);
}

NativeCallGateway::~NativeCallGateway() = default;

void NativeCallGateway::apply_recording(std::vector<CallSession>& calls) const {
  if (!recordings_) return;
  for (auto& c : calls) {
    // Without a held state the native flag stays as it was decoded, which is the case for calls of
    // no hosted profile.
    if (const auto held = recordings_->state(c.callId)) c.recording = *held;
    c.recordingKnown = recordings_->known(c.callId);
    // Has to follow the overlay, because it reads the recording flag just set. A call held as
    // recording can be stopped even when recordingAllowed is false, but with both false no change
    // is offered.
    c.canChangeRecording = recordings_->canChange(c.callId) && (c.recording || c.recordingAllowed);
  }
}

void NativeCallGateway::decode_calls(uikit::Value reply, Done<std::vector<CallSession>> done) {
  // Polled every 250 ms: a list equal to the last one decodes as it did then.
  if (!last_list_ || last_list_->first != reply) {
    auto calls = decode_call_list(reply);
    // A list that fails to decode is not stored, so the last good pair stays in place and the same
    // bad reply is decoded again next time.
    if (!calls.ok()) return done(calls.error());
    ++list_decodes_;
    last_list_.emplace(std::move(reply), std::move(calls.value()));
  }
  // Works on a copy, so the stored list keeps the native flags. If the overlay were written into
  // it, an old held state would still show after the repository had dropped it.
  std::vector<CallSession> calls = last_list_->second;
  apply_recording(calls);
  done(std::move(calls));
}

// Answers with the current calls and tells the recording repository about them. If the gateway is
// destroyed first, done is not called, so methods built on this one need no guard of their own
// before they pass on the answer.
void NativeCallGateway::activeCalls(Done<std::vector<CallSession>> done) {
  auto finish = [this, guard = QPointer(this), done = std::move(done)](Result<std::vector<CallSession>> calls) {
    if (!guard) return;
    // The overlay was applied before this refresh, so what the portal answers to it shows in a
    // later list.
    if (calls.ok() && recordings_) recordings_->refresh(calls.value());
    done(std::move(calls));
  };
  call_method(channel_, "callsSnapshot", {}, [this, guard = QPointer(this), finish](Result<uikit::Value> reply) {
    if (!guard) return;
    if (!reply.ok()) return finish(reply.error());
    // An empty list is a real answer and is decoded. Only null leads on to the single-call method
    // below.
    if (!reply.value().is_null()) return decode_calls(std::move(reply.value()), finish);
    call_method(channel_, "callSnapshot", {}, [this, guard, finish](Result<uikit::Value> one) {
      if (!guard) return;
      if (!one.ok()) return finish(one.error());
      if (!one.value().get_if<uikit::ValueMap>()) return finish(std::vector<CallSession>());
      // Wrapped as a list of one, so that a single call takes the same route through the decoder,
      // the stored list and the overlay.
      decode_calls(uikit::Value(uikit::Value::List{std::move(one.value())}), finish);
    });
  });
}

void NativeCallGateway::activeCallsWithin(std::chrono::milliseconds limit, Done<std::vector<CallSession>> done) {
  // Whichever comes first answers: the list or the time-out.
  auto once = std::make_shared<Done<std::vector<CallSession>>>(std::move(done));
  auto answer = [once](Result<std::vector<CallSession>> calls) {
    // The timer and the list share one function object. Whichever comes second finds it empty and
    // does nothing.
    if (!*once) return;
    // The shared function is emptied before d runs, so a second answer that arrives from inside d
    // is ignored as well.
    auto d = std::move(*once);
    *once = nullptr;
    d(std::move(calls));
  };
  // The timer is tied to this object, so it does not fire after the gateway is gone. A list that
  // arrives after the time-out still updates the stored list and refreshes the recording states,
  // though its answer is dropped.
  QTimer::singleShot(limit, this, [answer] {
    answer(AppError::of(AppError::Kind::kTimeout, "The calls did not arrive in time."));
  });
  activeCalls(answer);
}

void NativeCallGateway::activeCall(Done<std::optional<CallSession>> done) {
  activeCalls([done = std::move(done)](Result<std::vector<CallSession>> calls) {
    if (!calls.ok()) return done(calls.error());
    const auto& list = calls.value();
    if (list.empty()) return done(std::optional<CallSession>());
    // Searches from the end for a call that is not held. With A held, B connected and C held the
    // answer is B; when all of them are held it is the last one, C.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (it->phase != CallPhase::kHeld) return done(std::optional<CallSession>(*it));
    }
    done(std::optional<CallSession>(list.back()));
  });
}

void NativeCallGateway::phase(const std::string& call_id, Done<CallPhase> done) {
  activeCalls([call_id, done = std::move(done)](Result<std::vector<CallSession>> calls) {
    if (!calls.ok()) return done(calls.error());
    for (const auto& c : calls.value()) {
      if (c.callId == call_id) return done(c.phase);
    }
    // A call missing from the list counts as ended, so an id that was never listed gets the same
    // answer as a call that is over.
    done(CallPhase::kEnded);
  });
}

void NativeCallGateway::isVideoActive(const std::string& call_id, Done<bool> done) {
  activeCalls([call_id, done = std::move(done)](Result<std::vector<CallSession>> calls) {
    if (!calls.ok()) return done(calls.error());
    done(std::any_of(calls.value().begin(), calls.value().end(),
                     [&](const CallSession& c) { return c.callId == call_id && c.videoActive; }));
  });
}

void NativeCallGateway::pendingIncomingCall(Done<std::optional<IncomingCallPresentation>> done) {
  call_method(channel_, "callSnapshot", {}, [done = std::move(done)](Result<uikit::Value> reply) {
    if (!reply.ok()) return done(reply.error());
    const auto* map = reply.value().get_if<uikit::ValueMap>();
    // Both flags must be set. A reply that is not a map reads as false here, so map is known to be
    // non-null when it is dereferenced below.
    if (!flag_of(map, "incoming") || !flag_of(map, "callKitAnswered")) {
      return done(std::optional<IncomingCallPresentation>());
    }
    done(std::optional<IncomingCallPresentation>(IncomingCallPresentation::fromPlatformMap(*map)));
  });
}

void NativeCallGateway::lastEndedCall(Done<std::optional<CallSession>> done) {
  // Asked by name, not through callSnapshot: that one answers a live call
  // first, and a call refused beside another would go unexplained.
  call_method(channel_, "lastEndedCall", {}, [done = std::move(done)](Result<uikit::Value> reply) {
    if (!reply.ok()) return done(reply.error());
    const auto* map = reply.value().get_if<uikit::ValueMap>();
    const int64_t state = integer_of(map, "state");
    // Only states 6 and 7 are passed on as an ended call. A reply that is not a map reads as state
    // 0 and so gives no call.
    if (state != 6 && state != 7) return done(std::optional<CallSession>());
    done(CallSession::fromSnapshot(map, true));
  });
}

void NativeCallGateway::pendingIncomingVideoSequence(const std::string& call_id, Done<int64_t> done) {
  call_method(channel_, "callSnapshot", {}, [call_id, done = std::move(done)](Result<uikit::Value> reply) {
    if (!reply.ok()) return done(reply.error());
    const auto* map = reply.value().get_if<uikit::ValueMap>();
    // 0 means that no video request is pending for this call, which includes one that is pending
    // for a different call.
    if (!flag_of(map, "incomingVideoPending") || text_of(map, "callId") != call_id) return done(int64_t{0});
    done(integer_of(map, "incomingVideoSequence"));
  });
}

void NativeCallGateway::canMergeAllCalls(Done<bool> done) {
  if (!recordings_) return done(true);
  recordings_->noHostedProfiles(std::move(done));
}

// Splits the destination into the number and the digits to send later, notes which calls already
// exist, and dials the number alone. The reply to the dial is checked only for an error, so
// poll_dial has to recognise the new call by comparing later lists with these notes.
void NativeCallGateway::dial(const std::string& destination, bool video, Done<std::string> done) {
  auto split = PostDialNumber::parse(destination);
  if (!split.ok()) return done(split.error());
  // A text that parses but leaves no number is refused here, before the native side is asked for
  // anything.
  if (split.value().number.empty()) {
    return done(AppError::of(AppError::Kind::kArgument, "Invalid argument (destination): \"" + destination + "\""));
  }
  const std::string number = split.value().number;
  const std::string digits = split.value().digits;
  // The calls listed before the dial are not the new one.
  activeCalls([this, guard = QPointer(this), number, digits, video,
               done = std::move(done)](Result<std::vector<CallSession>> before) mutable {
    if (!guard) return;
    if (!before.ok()) return done(before.error());
    auto known = std::make_shared<std::vector<std::string>>();
    for (const auto& c : before.value()) known->push_back(c.callId);
    // Has to be asked before the dial: afterwards the new call could already be the last ended one
    // and would be mistaken for an old call.
    call_method(channel_, "lastEndedCall", {}, [this, guard, number, digits, video, known,
                                                done = std::move(done)](Result<uikit::Value> last) mutable {
      if (!guard) return;
      std::optional<std::string> previous;
      // A failure here does not stop the dial. previous then stays empty, which differs from every
      // id, so poll_dial relies on its remaining checks.
      if (last.ok()) {
        if (const auto* map = last.value().get_if<uikit::ValueMap>()) previous = text_of(map, "callId");
      }
      call_method(channel_, video ? "dialVideo" : "dial", uikit::Value(number),
                  [this, guard, known, previous, digits, done = std::move(done)](Result<uikit::Value> sent) mutable {
                    if (!guard) return;
                    if (!sent.ok()) return done(sent.error());
                    poll_dial(known, previous, digits, 1, std::move(done));
                  });
    });
  });
}

// Looks once for the dialled call, first in the list and then among the ended calls, and schedules
// the next look if neither shows it. done gets the new call's id, or an error when the call ended
// early, the list failed or the attempts ran out.
void NativeCallGateway::poll_dial(std::shared_ptr<const std::vector<std::string>> known,
                                  std::optional<std::string> previous, std::string digits, int attempt,
                                  Done<std::string> done) {
  // Captures the shared pointer by value, so the list of ids lives on through the replies and
  // timers of later attempts.
  auto is_known = [known](const std::string& id) { return std::find(known->begin(), known->end(), id) != known->end(); };
  activeCalls([this, guard = QPointer(this), known, previous, digits, attempt, is_known,
               done = std::move(done)](Result<std::vector<CallSession>> calls) mutable {
    if (!guard) return;
    if (!calls.ok()) return done(calls.error());
    // Only an outgoing call can be ours: a call that rings meanwhile must not
    // receive the digits.
    const auto& list = calls.value();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if (!is_known(it->callId) && it->direction == CallDirection::kOutgoing) {
        // The digits are handed over before done reports the id, so the sequence is already
        // registered when the caller learns of the call.
        post_dial_->start(it->callId, digits);
        // dialled_ holds at most eight calls: a ninth entry pushes out the oldest.
        dialled_.push_back(*it);
        if (dialled_.size() > 8) dialled_.erase(dialled_.begin());  // no screen took them
        return done(it->callId);
      }
    }
    // A call refused before any list showed it is found among the ended
    // ones, also while another call is up; no answer there is no news.
    call_method(channel_, "lastEndedCall", {}, [this, guard, known, previous, digits, attempt, is_known,
                                                done = std::move(done)](Result<uikit::Value> last) mutable {
      if (!guard) return;
      const auto* map = last.ok() ? last.value().get_if<uikit::ValueMap>() : nullptr;
      const std::string id = text_of(map, "callId");
      const int64_t state = integer_of(map, "state");
      // Each test rules out another call. If the last ended call was "a" before the dial and still
      // is, polling goes on. A new id "b" that was not listed before, is not incoming and is in
      // state 6 or 7 is the dialled call, and its status code goes into the error.
      if (!id.empty() && id != previous && !is_known(id) && !flag_of(map, "incoming") && (state == 6 || state == 7)) {
        return done(AppError::platform(
            "call_ended", "", uikit::Value(uikit::ValueMap{{"callId", id}, {"statusCode", integer_of(map, "statusCode")}})));
      }
      if (attempt >= kAttempts) {
        return done(AppError::platform("call_start_timeout", "The SIP engine did not create the outgoing call."));
      }
      // The timer is tied to this object, so polling stops by itself when the gateway is
      // destroyed.
      QTimer::singleShot(timings_.dial_poll, this, [this, known, previous, digits, attempt, done = std::move(done)]() mutable {
        poll_dial(known, previous, digits, attempt + 1, std::move(done));
      });
    });
  });
}

// Shared by the actions that need only success or failure; the value of a good reply is ignored.
// The callback uses no member, so unlike the polling methods it needs no guard.
void NativeCallGateway::call_action(const char* method, uikit::Value arguments, Done<Ok> done) {
  call_method(channel_, method, std::move(arguments),
              [done = std::move(done)](Result<uikit::Value> r) { r.ok() ? done(Ok{}) : done(r.error()); });
}

void NativeCallGateway::answer(const std::string& call_id, bool video, Done<Ok> done) {
  call_action("answerCall", uikit::ValueMap{{"callId", call_id}, {"video", video}}, std::move(done));
}

void NativeCallGateway::answerIncomingVideo(const std::string& call_id, bool accepted, Done<Ok> done) {
  call_action("answerIncomingVideo", uikit::ValueMap{{"callId", call_id}, {"accepted", accepted}}, std::move(done));
}

void NativeCallGateway::end(const std::string& call_id, Done<Ok> done) {
  // Cancelled before the native request goes out, so that digits still waiting are not sent to a
  // call that is being ended.
  post_dial_->cancelPostDial(call_id);
  call_action("endCall", uikit::Value(call_id), std::move(done));
}

void NativeCallGateway::endPendingIncomingCall(Done<Ok> done) { call_action("endPendingCall", {}, std::move(done)); }

void NativeCallGateway::setHeld(const std::string& call_id, bool held, Done<Ok> done) {
  call_action("holdCall", uikit::ValueMap{{"callId", call_id}, {"held", held}}, std::move(done));
}

void NativeCallGateway::holdForNewCall(const std::string& call_id, Done<Ok> done) {
  call_action("holdCallForNewCall", uikit::Value(call_id), std::move(done));
}

void NativeCallGateway::setMicrophoneMuted(const std::string& call_id, bool muted, Done<Ok> done) {
  call_action("muteCall", uikit::ValueMap{{"callId", call_id}, {"muted", muted}}, std::move(done));
}

void NativeCallGateway::setSpeakerEnabled(bool enabled, Done<Ok> done) {
  call_action("speaker", uikit::Value(enabled), std::move(done));
}

void NativeCallGateway::sendDtmf(const std::string& call_id, const std::string& digits, Done<Ok> done) {
  send_digits(call_id, digits, 0, std::move(done));
}

// Sends one digit and moves on to the next only after a good reply, which keeps the digits in
// order. For "12" index 0 sends "1", index 1 sends "2" and index 2 reports success. An error ends
// the sequence, with the earlier digits already sent. An empty text succeeds without a native
// call.
void NativeCallGateway::send_digits(std::string call_id, std::string digits, size_t index, Done<Ok> done) {
  if (index >= digits.size()) return done(Ok{});
  call_method(channel_, "dtmf", uikit::Value(uikit::ValueMap{{"callId", call_id}, {"digit", digits.substr(index, 1)}}),
              [this, guard = QPointer(this), call_id, digits, index, done = std::move(done)](Result<uikit::Value> r) {
                if (!guard) return;
                if (!r.ok()) return done(r.error());
                send_digits(call_id, digits, index + 1, done);
              });
}

void NativeCallGateway::transfer(const std::string& call_id, const std::string& target, Done<Ok> done) {
  // The target is written into Refer-To between angle brackets; what could
  // end the header or the URI is refused, as forwardCall does natively.
  if (target.empty() || target.find_first_of("\r\n<> \t") != std::string::npos) {
    return done(AppError::platform("invalid_transfer_target",
                                   "The transfer target cannot contain spaces, line breaks or angle brackets."));
  }
  call_action("transferCall", uikit::ValueMap{{"callId", call_id}, {"target", target}}, std::move(done));
}

void NativeCallGateway::attendedTransfer(const std::string& call_id, const std::string& other_call_id, Done<Ok> done) {
  call_action("attendedTransfer", uikit::ValueMap{{"callId", call_id}, {"otherCallId", other_call_id}}, std::move(done));
}

void NativeCallGateway::forward(const std::string& call_id, const std::string& target, Done<Ok> done) {
  call_action("forwardCall", uikit::ValueMap{{"callId", call_id}, {"target", target}}, std::move(done));
}

void NativeCallGateway::startConference(const std::string& call_id, const std::string& other_call_id, Done<Ok> done) {
  call_action("mergeCalls", uikit::ValueMap{{"callId", call_id}, {"otherCallId", other_call_id}}, std::move(done));
}

void NativeCallGateway::splitConference(const std::string& call_id, Done<Ok> done) {
  call_action("splitConference", uikit::Value(call_id), std::move(done));
}

void NativeCallGateway::endLocalConferenceParticipant(const std::string& call_id, Done<Ok> done) {
  call_action("endConferenceParticipant", uikit::Value(call_id), std::move(done));
}

void NativeCallGateway::conferenceRoster(const std::string& call_id, const std::vector<CallParty>& participants,
                                         Done<std::vector<CallParty>> done) {
  // Without a roster gateway the participants passed in are the roster. The actions below report
  // an error in that case.
  if (!roster_) return done(participants);
  roster_->conferenceRoster(call_id, participants, std::move(done));
}

// Gate for the four conference actions: it fetches the list anew and hands out the roster gateway
// only while the conference is still up. A missing gateway and a missing conference give the same
// message.
void NativeCallGateway::live_roster(const std::string& call_id,
                                    std::function<void(Result<ConferenceRosterGateway*>)> done) {
  if (!roster_) return done(state_error("The conference is no longer available."));
  activeCalls([this, call_id, done = std::move(done)](Result<std::vector<CallSession>> calls) {
    if (!calls.ok()) return done(calls.error());
    const bool live = std::any_of(calls.value().begin(), calls.value().end(), [&](const CallSession& c) {
      // The id must belong to the conference itself. A call that is merely one of its participants
      // does not count.
      return c.callId == call_id && c.conference && !c.conferenceParticipant;
    });
    if (!live) return done(state_error("The conference is no longer available."));
    done(roster_);
  });
}

void NativeCallGateway::muteConferenceParticipant(const std::string& call_id, const CallParty& party, bool muted,
                                                  Done<Ok> done) {
  // The call id and the party are copied into the callback, since the list can arrive after the
  // caller's references are gone.
  live_roster(call_id, [call_id, party, muted, done = std::move(done)](Result<ConferenceRosterGateway*> roster) {
    if (!roster.ok()) return done(roster.error());
    roster.value()->muteConferenceParticipant(call_id, party, muted, done);
  });
}

void NativeCallGateway::endConferenceParticipant(const std::string& call_id, const CallParty& party, Done<Ok> done) {
  live_roster(call_id, [call_id, party, done = std::move(done)](Result<ConferenceRosterGateway*> roster) {
    if (!roster.ok()) return done(roster.error());
    roster.value()->endConferenceParticipant(call_id, party, done);
  });
}

void NativeCallGateway::restoreConferenceParticipant(const std::string& call_id, const CallParty& party,
                                                     Done<Ok> done) {
  live_roster(call_id, [call_id, party, done = std::move(done)](Result<ConferenceRosterGateway*> roster) {
    if (!roster.ok()) return done(roster.error());
    roster.value()->restoreConferenceParticipant(call_id, party, done);
  });
}

void NativeCallGateway::endConference(const std::string& call_id, Done<Ok> done) {
  live_roster(call_id, [call_id, done = std::move(done)](Result<ConferenceRosterGateway*> roster) {
    if (!roster.ok()) return done(roster.error());
    roster.value()->endConference(call_id, done);
  });
}

void NativeCallGateway::setVideoEnabled(const std::string& call_id, bool enabled, Done<Ok> done) {
  call_action("videoCall", uikit::ValueMap{{"callId", call_id}, {"enabled", enabled}}, std::move(done));
}

// Tries the recording repository first and the native side second. The native way is taken when
// there is no repository or when it answers that the call is not hosted; an error from the
// repository ends the attempt without a native try.
void NativeCallGateway::setRecording(const std::string& call_id, bool recording, Done<Ok> done) {
  activeCalls([this, guard = QPointer(this), call_id, recording,
               done = std::move(done)](Result<std::vector<CallSession>> calls) mutable {
    if (!guard) return;
    if (!calls.ok()) return done(calls.error());
    // The pointers lead into calls, which lives only as long as this callback. The native step
    // below therefore captures the call id and no CallSession.
    std::vector<const CallSession*> matches;
    for (const auto& c : calls.value()) {
      if (c.callId == call_id) matches.push_back(&c);
    }
    // Exactly one match is required: none means the call is gone, and with two of the same id it
    // would be unclear which profile is meant.
    if (matches.size() != 1) return done(state_error("The call is no longer available."));
    auto native = [this, guard, call_id, recording, done]() {
      call_method(channel_, "recordCall",
                  uikit::Value(uikit::ValueMap{{"callId", call_id}, {"recording", recording}}),
                  [this, guard, call_id, recording, done](Result<uikit::Value> sent) {
                    if (!guard) return;
                    if (!sent.ok()) return done(sent.error());
                    // A good reply to recordCall is not yet taken as the result; done waits until
                    // the list shows the requested state.
                    poll_recording(call_id, recording, 1, done);
                  });
    };
    if (!recordings_) return native();
    recordings_->setIfHosted(*matches.front(), recording, [guard, native, done](Result<bool> hosted) {
      if (!guard) return;
      if (!hosted.ok()) return done(hosted.error());
      if (hosted.value()) return done(Ok{});
      native();
    });
  });
}

// Compares the listed flag with the wanted one and tries again after a pause until they agree. A
// call that leaves the list meanwhile ends the polling with an error, even when the goal was to
// stop recording.
void NativeCallGateway::poll_recording(std::string call_id, bool recording, int attempt, Done<Ok> done) {
  activeCalls([this, guard = QPointer(this), call_id, recording, attempt,
               done = std::move(done)](Result<std::vector<CallSession>> calls) mutable {
    if (!guard) return;
    if (!calls.ok()) return done(calls.error());
    const auto it = std::find_if(calls.value().begin(), calls.value().end(),
                                 [&](const CallSession& c) { return c.callId == call_id; });
    if (it == calls.value().end()) return done(state_error("The call has ended."));
    if (it->recording == recording) return done(Ok{});
    if (attempt >= kAttempts) {
      return done(state_error(recording ? "Unable to start call recording." : "Unable to stop call recording."));
    }
    QTimer::singleShot(timings_.recording_poll, this, [this, call_id, recording, attempt, done = std::move(done)]() mutable {
      poll_recording(call_id, recording, attempt + 1, std::move(done));
    });
  });
}

// Takes a list pushed by the native side and emits it with the recording states laid over it.
// Anything that is not a list, null included, is dropped without a signal, as is a list that fails
// to decode, while an empty list is emitted. Unlike activeCalls, this neither refreshes the
// repository nor touches the stored list.
void NativeCallGateway::acceptCallCollectionSnapshot(const uikit::Value& calls) {
  if (!calls.get_if<uikit::Value::List>()) return;
  auto decoded = decode_call_list(calls);
  if (!decoded.ok()) return;
  apply_recording(decoded.value());
  emit callCollection(decoded.value());
}

void traceRecording(uikit::UiChannel& channel, const std::string& event, const std::string& call_id,
                    std::optional<bool> recording) {
  // A missing value is written as "null", which keeps an unknown state apart from a call that is
  // known not to be recording.
  const std::string state = recording ? (*recording ? "true" : "false") : "null";
  const std::string line = "recording event=" + event + " utc=" +
                           QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString() +
                           " call=" + call_id + " state=" + state;
  qDebug().noquote() << QString::fromStdString(line);
  // The reply is ignored, so a trace that the native side does not accept has no effect on the
  // recording change it describes.
  call_method(channel, "diagnosticCallControl", uikit::Value(line), [](Result<uikit::Value>) {});
}

// Gives three kinds of answer: true or false from the native side, an empty value when it cannot
// tell, and an error for other failures. A platform error, a missing handler and a reply that is
// not a bool all count as "cannot tell", so callers have to handle the empty value apart from
// false.
void windowsCameraAvailable(uikit::UiChannel& channel, std::function<void(Result<std::optional<bool>>)> done) {
  call_method(channel, "cameraAvailable", {}, [done = std::move(done)](Result<uikit::Value> reply) {
    if (!reply.ok()) {
      const auto kind = reply.error().kind;
      if (kind == AppError::Kind::kPlatform || kind == AppError::Kind::kMissingHandler) {
        return done(std::optional<bool>());
      }
      return done(reply.error());
    }
    const auto* b = reply.value().get_if<bool>();
    done(b ? std::optional<bool>(*b) : std::nullopt);
  });
}

}  // namespace quillon::ui
