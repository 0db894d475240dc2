/*
 * Turns loosely typed call maps into CallSession records and reshapes lists of them for display.
 * Fields are pulled out through a Reader, which remembers a key of the wrong type instead of
 * stopping, so fromMap tests for failure once, after its last read. fromSnapshot runs fromMap
 * first and then decides whether the call is kept. groupLocalConferenceCalls works on records
 * already decoded, and the incoming call presentation takes a more lenient path of its own that
 * reports no errors.
 */
#include "ui/calls/call_session.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quillon::ui {
namespace {

using uikit::Value;

// Beyond this a time cannot be shown as a date.
constexpr int64_t kMaxDateMs = 8'640'000'000'000'000;

// Reads typed fields from a map it only refers to, so the map must outlive it. A wrong type leaves
// the output at its default and puts the key in bad; a later mistake overwrites an earlier one, so
// the error names the last bad key read.
struct Reader {
  const uikit::ValueMap& map;
  std::string bad;

  // A null value counts as absent here, which is why the readers below give both the default.
  const Value* at(const char* key) const {
    const Value* v = map.find(key);
    return v && !v->is_null() ? v : nullptr;
  }
  // An absent key and a wrong type both return nullopt; only bad tells them apart.
  std::optional<std::string> text(const char* key) {
    const Value* v = at(key);
    if (!v) return std::nullopt;
    if (const auto* s = v->get_if<std::string>()) return *s;
    bad = key;
    return std::nullopt;
  }
  void text(const char* key, std::string& out) {
    if (auto s = text(key)) out = std::move(*s);
  }
  // Accepts either integer width but no floating value, so 3.0 is an error here while number()
  // would take it.
  void integer(const char* key, int64_t& out) {
    if (const Value* v = at(key)) {
      if (const auto* n = v->get_if<int64_t>()) out = *n;
      else if (const auto* m = v->get_if<int32_t>()) out = *m;
      else bad = key;
    }
  }
  // Counts and times: any number, a fraction cut off.
  void number(const char* key, int64_t& out) {
    const Value* v = at(key);
    if (!v) return;
    if (const auto* d = v->get_if<double>()) {
      // The bound sits just under the int64_t maximum of about 9.22e18, because casting a double
      // outside the range, or a NaN, is undefined. 2.9 becomes 2 and -2.9 becomes -2.
      if (std::isfinite(*d) && std::fabs(*d) < 9.2e18) out = static_cast<int64_t>(*d);
      else bad = key;
      return;
    }
    integer(key, out);
  }
  // Flags count only the literal true; another type reads false.
  bool flag(const char* key) const {
    const Value* v = at(key);
    const auto* b = v ? v->get_if<bool>() : nullptr;
    return b && *b;
  }
  // The result points into the map and is not a copy.
  const Value::List* list(const char* key) {
    const Value* v = at(key);
    if (!v) return nullptr;
    if (const auto* l = v->get_if<Value::List>()) return l;
    bad = key;
    return nullptr;
  }
  // Entries that are not text are skipped.
  void texts(const char* key, std::vector<std::string>& out) {
    if (const auto* l = list(key)) {
      for (const auto& element : *l) {
        if (const auto* s = element.get_if<std::string>()) out.push_back(*s);
      }
    }
  }
};

// The match is exact: a missing name, an unknown one or "PARTIAL" in capitals gives kIdle and no
// error.
ConferenceMergeState merge_state_named(const std::string& name) {
  if (name == "pending") return ConferenceMergeState::kPending;
  if (name == "succeeded") return ConferenceMergeState::kSucceeded;
  if (name == "partial") return ConferenceMergeState::kPartial;
  if (name == "failed") return ConferenceMergeState::kFailed;
  return ConferenceMergeState::kIdle;
}

}  // namespace

// States 5, 6 and 7 all mean ended. 0 and numbers outside 1 to 7 read as calling, so an unfamiliar
// state does not fail the decoding.
CallPhase call_phase_for(int64_t state, bool) {
  switch (state) {
    case 1:
      return CallPhase::kRinging;
    case 2:
      return CallPhase::kConnecting;
    case 3:
      return CallPhase::kConnected;
    case 4:
      return CallPhase::kHeld;
    case 5:
    case 6:
    case 7:
      return CallPhase::kEnded;
    default:
      return CallPhase::kCalling;
  }
}

bool CallSession::canChangeVideo() const {
  // These kinds rule out video changes whatever the phase, so they are tested first.
  if (conference || hostedConference || conferenceParticipant || parked || observer) return false;
  if (phase == CallPhase::kConnected) return true;
  if (phase == CallPhase::kHeld) return videoActive;
  return false;
}

// Every key is read before bad is tested, so a half-filled record never leaves this function: the
// caller gets either a complete session or an error.
Result<CallSession> CallSession::fromMap(const uikit::ValueMap& map) {
  Reader r{map, {}};
  CallSession s;
  r.integer("state", s.state);
  r.text("callId", s.callId);
  r.integer("statusCode", s.statusCode);
  const bool incoming = r.flag("incoming");
  // Only absence falls through; an empty text is kept.
  auto display = r.text("caller");
  // A caller of the wrong type also lands here, but bad is already set by then and the whole map
  // fails in the end.
  if (!display) display = r.text("remote");
  s.remote.displayName = display.value_or("");
  // Each field falls back on the one before it: a map with only remote "Ann" gives "Ann" as name,
  // number and identity.
  s.remote.number = r.text("callerNumber").value_or(s.remote.displayName);
  s.remote.identity = r.text("callerAor").value_or(s.remote.number);
  int64_t answered = 0;
  r.number("answeredAtMs", answered);
  if (answered > kMaxDateMs) r.bad = "answeredAtMs";
  // Zero or a negative time leaves answeredAtMs unset and is not an error, unlike a time past the
  // limit.
  if (answered >= 1) s.answeredAtMs = answered;
  if (const Value* security = r.at("mediaSecurity")) {
    // A mediaSecurity that is not a map is passed over without an error, and the security fields
    // keep their defaults.
    if (const auto* m = security->get_if<uikit::ValueMap>()) {
      Reader sr{*m, {}};
      sr.text("encryption", s.encryption);
      sr.text("zrtpSas", s.zrtpSas);
      s.zrtpVerified = sr.flag("zrtpVerified");
      // The nested reader has its own bad, which must be carried over or its errors would be lost.
      // A wrong sas type is reported as "mediaSecurity.zrtpSas".
      if (!sr.bad.empty()) r.bad = "mediaSecurity." + sr.bad;
    }
  }
  r.integer("accountId", s.accountId);
  r.integer("profileId", s.profileId);
  r.text("lineLabel", s.lineLabel);
  s.direction = incoming ? CallDirection::kIncoming : CallDirection::kOutgoing;
  s.phase = call_phase_for(s.state, incoming);
  // Overrides the phase just derived, so it must follow that line. The state field itself stays 1.
  if (incoming && s.state == 1 && r.flag("callKitAnswered")) s.phase = CallPhase::kConnecting;
  if (const auto* list = r.list("participants")) {
    for (const auto& element : *list) {
      // Only a name is known for each participant, so it fills identity, display name and number
      // alike.
      if (const auto* name = element.get_if<std::string>()) s.participants.push_back({*name, *name, *name});
    }
  }
  s.recording = r.flag("recording");
  // Without this test a missing key would read as false and forbid recording; the default of true
  // has to survive. A present value that is not a boolean does read false.
  if (r.at("recordingAllowed")) s.recordingAllowed = r.flag("recordingAllowed");
  // A recording under way can always be stopped.
  s.canChangeRecording = s.recording || s.recordingAllowed;
  s.muted = r.flag("microphoneMuted");
  s.parked = r.flag("parked");
  s.remoteHeld = r.flag("remoteHeld");
  s.observer = r.flag("observer");
  s.videoActive = r.flag("videoActive");
  s.videoOffered = r.flag("videoOffered");
  s.videoEnabled = r.flag("videoEnabled");
  s.conference = r.flag("conference");
  s.hostedConference = r.flag("hostedConference");
  s.conferenceParticipant = r.flag("conferenceParticipant");
  r.texts("conferenceCallIds", s.conferenceCallIds);
  r.texts("mergeMissingCallIds", s.mergeMissingCallIds);
  r.number("transferFailureSequence", s.transferFailureSequence);
  r.number("mergeFailureSequence", s.mergeFailureSequence);
  r.number("activationFailureSequence", s.activationFailureSequence);
  r.number("transferFailureStatusCode", s.transferFailureStatusCode);
  r.number("commandFailureSequence", s.commandFailureSequence);
  r.text("commandFailure", s.commandFailure);
  std::string merge;
  r.text("mergeState", merge);
  s.mergeState = merge_state_named(merge);
  if (!r.bad.empty()) return AppError::of(AppError::Kind::kFormat, "The call's \"" + r.bad + "\" has the wrong type.");
  return s;
}

// There are three outcomes: an error for a wrong type, an empty optional for no map or a call that
// is not kept, and the session. The type check comes first, so a malformed map fails even if its
// call would have been dropped.
Result<std::optional<CallSession>> CallSession::fromSnapshot(const uikit::ValueMap* map, bool terminal) {
  if (!map) return std::optional<CallSession>();
  auto call = fromMap(*map);
  if (!call.ok()) return call.error();
  const CallSession& c = call.value();
  if (c.callId.empty() || (!terminal && (c.state < 1 || c.state > 4))) return std::optional<CallSession>();
  return std::optional<CallSession>(std::move(call.value()));
}

CallSession dialled_call_record(const std::string& call_id, const std::string& destination,
                                const std::string& display_name) {
  CallSession call;
  call.callId = call_id;
  call.direction = CallDirection::kOutgoing;
  // The phase is set directly because call_phase_for would turn state 1 into ringing. State 1
  // still lies in the live range of 1 to 4.
  call.phase = CallPhase::kCalling;
  call.remote.identity = destination;
  call.remote.displayName = display_name.empty() ? destination : display_name;
  call.remote.number = destination;
  call.recordingKnown = true;
  call.canChangeRecording = true;
  call.state = 1;
  return call;
}

// Calls keep their order, and a folded conference takes the place of its first leg. An entry whose
// id has already been placed is left out.
std::vector<CallSession> groupLocalConferenceCalls(const std::vector<CallSession>& calls) {
  auto local = [](const CallSession& c) { return c.conference && !c.hostedConference; };
  std::vector<CallSession> out;
  std::set<std::string> placed;
  for (const CallSession& session : calls) {
    if (placed.count(session.callId)) continue;
    std::vector<const CallSession*> legs;
    // Legs are matched against the id list of the call at hand and come out in the order of calls,
    // not of that list.
    if (local(session) && !session.conferenceCallIds.empty()) {
      for (const CallSession& c : calls) {
        if (local(c) && std::find(session.conferenceCallIds.begin(), session.conferenceCallIds.end(), c.callId) !=
                            session.conferenceCallIds.end()) {
          legs.push_back(&c);
        }
      }
    }
    // A list naming ids that are not among the calls can leave one leg or none, and then the
    // session passes through unchanged.
    if (legs.size() <= 1) {
      placed.insert(session.callId);
      out.push_back(session);
      continue;
    }
    // Starting from a copy means that whatever is not reset below, such as callId, state and
    // recording, comes from the first leg.
    CallSession folded = session;
    bool all_held = true, any_connected = false;
    std::vector<std::string> labels;
    folded.participants.clear();
    folded.conferenceCallIds.clear();
    for (const CallSession* leg : legs) {
      placed.insert(leg->callId);
      all_held = all_held && leg->phase == CallPhase::kHeld;
      any_connected = any_connected || leg->phase == CallPhase::kConnected;
      // The leg's call id serves as identity, which ties the participant back to its own call.
      CallParty party{leg->callId, leg->remote.displayName, leg->remote.number};
      party.muted = leg->muted;
      party.held = leg->phase == CallPhase::kHeld;
      folded.participants.push_back(party);
      folded.conferenceCallIds.push_back(leg->callId);
      if (!leg->lineLabel.empty() && std::find(labels.begin(), labels.end(), leg->lineLabel) == labels.end()) {
        labels.push_back(leg->lineLabel);
      }
    }
    // One held and one connected leg give connected. With neither rule met, the first leg's phase
    // stays.
    if (all_held) folded.phase = CallPhase::kHeld;
    else if (any_connected) folded.phase = CallPhase::kConnected;
    // The number counts one party more than the legs, so two legs read "3 parties".
    folded.remote = {session.callId, "Conference", std::to_string(legs.size() + 1) + " parties"};
    folded.lineLabel.clear();
    // Distinct labels are joined in leg order: "Main", "Sales", "Main" gives "Main, Sales".
    for (const auto& label : labels) folded.lineLabel += (folded.lineLabel.empty() ? "" : ", ") + label;
    folded.conference = true;
    // These flags and the security details describe a single leg and would be misleading on the
    // combined entry.
    folded.parked = folded.remoteHeld = folded.observer = false;
    folded.hostedConference = folded.conferenceParticipant = folded.zrtpVerified = false;
    folded.encryption.clear();
    folded.zrtpSas.clear();
    out.push_back(std::move(folded));
  }
  return out;
}

// Unlike Reader, a value of the wrong type simply counts as missing, so a presentation always
// results, with empty texts at worst.
IncomingCallPresentation IncomingCallPresentation::fromPlatformMap(const uikit::ValueMap& map) {
  auto text = [&](const char* key) -> std::optional<std::string> {
    const Value* v = map.find(key);
    const auto* s = v ? v->get_if<std::string>() : nullptr;
    if (!s) return std::nullopt;
    return *s;
  };
  IncomingCallPresentation out;
  out.caller.displayName = text("caller").value_or("");
  out.caller.number = text("callerNumber").value_or(out.caller.displayName);
  out.caller.identity = text("callerAor").value_or(out.caller.number);
  out.pushCallId = text("pushCallId").value_or("");
  return out;
}

}  // namespace quillon::ui
