#pragma once

// One call as the UI sees it, decoded from a call map of the main channel.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/platform/app_error.h"
#include "uikit/codec/value.h"

namespace quillon::ui {

enum class CallDirection { kIncoming, kOutgoing };
enum class CallPhase { kCalling, kRinging, kConnecting, kConnected, kHeld, kEnded };

struct CallParty {
  std::string identity;  // the AOR, else the number
  std::string displayName;
  std::string number;
  bool a = false, b = false, c = false, d = false;  // the four flags; the shell's records leave them false
};

struct CallSession {
  std::string callId;
  int64_t accountId = 0;
  int64_t profileId = 0;
  std::string lineLabel;
  std::string encryptionName;
  std::string shortAuthenticationString;
  bool verified = false;
  CallDirection direction = CallDirection::kOutgoing;
  CallPhase phase = CallPhase::kCalling;
  CallParty remote;
  std::optional<int64_t> answeredAtMs;
  std::vector<CallParty> participants;
  bool muted = false, parked = false, remoteHeld = false, recording = false;
  bool recordingKnown = false, canChangeRecording = false;
  bool observer = false, videoActive = false, videoOffered = false, videoEnabled = false;
  bool conference = false, hostedConference = false, conferenceParticipant = false;
  std::vector<std::string> conferenceCallIds;
  int64_t transferFailureSequence = 0, mergeFailureSequence = 0, activationFailureSequence = 0;
  int64_t transferFailureStatusCode = 0;
  // A command that failed on the live call (mute, keypad tone, transfer
  // target); the sequence grows with each failure.
  int64_t commandFailureSequence = 0;
  std::string commandFailure;
  std::string mergeState = "idle";
  std::vector<std::string> mergeMissingCallIds;
  int64_t state = 0;
  int64_t statusCode = 0;

  // A missing or null key takes its default; a value of the wrong type fails.
  static Result<CallSession> fromMap(const uikit::ValueMap& map);
};

CallPhase call_phase_for(int64_t state, bool incoming);

// The record of a call just dialled, until the first poll brings the real one:
// outgoing, calling, the destination as the remote party, recording off but
// known and changeable.
CallSession dialled_call_record(const std::string& call_id, const std::string& destination,
                                const std::string& display_name = {});

struct IncomingCallPresentation {
  CallParty caller;
  std::string pushCallId;
  static IncomingCallPresentation fromPlatformMap(const uikit::ValueMap& map);
};

}  // namespace quillon::ui
