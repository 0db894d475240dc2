#include "ui/calls/call_session.h"

namespace quillon::ui {
namespace {

using uikit::Value;

struct Reader {
  const uikit::ValueMap& map;
  std::string bad;

  const Value* at(const char* key) {
    const Value* v = map.find(key);
    return v && !v->is_null() ? v : nullptr;
  }
  void text(const char* key, std::string& out) {
    if (const Value* v = at(key)) {
      if (const auto* s = v->get_if<std::string>()) out = *s;
      else bad = key;
    }
  }
  void integer(const char* key, int64_t& out) {
    if (const Value* v = at(key)) {
      if (const auto* n = v->get_if<int64_t>()) out = *n;
      else if (const auto* m = v->get_if<int32_t>()) out = *m;
      else bad = key;
    }
  }
  // Flags count only the literal true.
  void flag(const char* key, bool& out) {
    if (const Value* v = at(key)) {
      if (const auto* b = v->get_if<bool>()) out = *b;
      else bad = key;
    }
  }
  void texts(const char* key, std::vector<std::string>& out) {
    if (const Value* v = at(key)) {
      const auto* list = v->get_if<Value::List>();
      if (!list) {
        bad = key;
        return;
      }
      for (const auto& element : *list) {
        if (const auto* s = element.get_if<std::string>()) out.push_back(*s);
        else bad = key;
      }
    }
  }
};

}  // namespace

CallPhase call_phase_for(int64_t state, bool incoming) {
  switch (state) {
    case 1:
      return incoming ? CallPhase::kRinging : CallPhase::kCalling;
    case 2:
      return incoming ? CallPhase::kConnecting : CallPhase::kRinging;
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

Result<CallSession> CallSession::fromMap(const uikit::ValueMap& map) {
  Reader r{map, {}};
  CallSession s;
  bool incoming = false;
  r.text("callId", s.callId);
  r.integer("state", s.state);
  r.integer("statusCode", s.statusCode);
  r.flag("incoming", incoming);
  r.text("remote", s.remote.displayName);
  r.text("callerNumber", s.remote.number);
  std::string aor;
  r.text("callerAor", aor);
  r.integer("accountId", s.accountId);
  r.integer("profileId", s.profileId);
  r.text("lineLabel", s.lineLabel);
  int64_t answered = 0;
  r.integer("answeredAtMs", answered);
  if (answered > 0) s.answeredAtMs = answered;
  r.integer("transferFailureSequence", s.transferFailureSequence);
  r.integer("mergeFailureSequence", s.mergeFailureSequence);
  r.integer("activationFailureSequence", s.activationFailureSequence);
  r.integer("transferFailureStatusCode", s.transferFailureStatusCode);
  r.integer("commandFailureSequence", s.commandFailureSequence);
  r.text("commandFailure", s.commandFailure);
  r.text("mergeState", s.mergeState);
  r.texts("mergeMissingCallIds", s.mergeMissingCallIds);
  r.flag("videoActive", s.videoActive);
  r.flag("videoOffered", s.videoOffered);
  r.flag("videoEnabled", s.videoEnabled);
  r.flag("recording", s.recording);
  r.flag("recordingKnown", s.recordingKnown);
  r.flag("canChangeRecording", s.canChangeRecording);
  r.flag("microphoneMuted", s.muted);
  r.flag("remoteHeld", s.remoteHeld);
  r.flag("parked", s.parked);
  r.flag("observer", s.observer);
  r.flag("conference", s.conference);
  r.flag("hostedConference", s.hostedConference);
  r.flag("conferenceParticipant", s.conferenceParticipant);
  r.texts("conferenceCallIds", s.conferenceCallIds);
  if (!r.bad.empty()) return AppError::of(AppError::Kind::kFormat, "The call's \"" + r.bad + "\" has the wrong type.");
  if (s.remote.number.empty()) s.remote.number = s.remote.displayName;
  s.remote.identity = aor.empty() ? s.remote.number : aor;
  s.direction = incoming ? CallDirection::kIncoming : CallDirection::kOutgoing;
  s.phase = call_phase_for(s.state, incoming);
  return s;
}

CallSession dialled_call_record(const std::string& call_id, const std::string& destination,
                                const std::string& display_name) {
  CallSession call;
  call.callId = call_id;
  call.direction = CallDirection::kOutgoing;
  call.phase = CallPhase::kCalling;
  call.remote.identity = destination;
  call.remote.displayName = display_name.empty() ? destination : display_name;
  call.remote.number = destination;
  call.recordingKnown = true;
  call.canChangeRecording = true;
  call.state = 1;
  return call;
}

IncomingCallPresentation IncomingCallPresentation::fromPlatformMap(const uikit::ValueMap& map) {
  auto text = [&](const char* key) {
    const Value* v = map.find(key);
    const auto* s = v ? v->get_if<std::string>() : nullptr;
    return s ? *s : std::string();
  };
  IncomingCallPresentation out;
  out.caller.displayName = text("caller");
  out.caller.number = text("callerNumber");
  if (out.caller.number.empty()) out.caller.number = out.caller.displayName;
  const std::string aor = text("callerAor");
  out.caller.identity = aor.empty() ? out.caller.number : aor;
  out.pushCallId = text("pushCallId");
  return out;
}

}  // namespace quillon::ui
