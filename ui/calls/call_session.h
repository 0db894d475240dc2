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
// Screens compare positions in this order.
enum class CallPhase { kCalling, kRinging, kConnecting, kConnected, kHeld, kEnded };
// How the last attempt to merge calls went; the native side sends the name.
enum class ConferenceMergeState { kIdle, kPending, kSucceeded, kPartial, kFailed };

struct CallParty {
  std::string identity;  // the AOR, else the number; a folded leg's call id
  std::string displayName;
  std::string number;
  bool muted = false;
  bool held = false;
  bool isSelf = false;   // the local user in a hosted conference roster
  bool removed = false;  // dropped from a hosted conference, can be added back
};

struct CallSession {
  std::string callId;
  int64_t accountId = 0;
  int64_t profileId = 0;
  std::string lineLabel;
  std::string encryption;
  std::string zrtpSas;
  bool zrtpVerified = false;
  CallDirection direction = CallDirection::kOutgoing;
  CallPhase phase = CallPhase::kCalling;
  CallParty remote;
  std::optional<int64_t> answeredAtMs;  // since the Unix epoch
  std::vector<CallParty> participants;
  bool muted = false, parked = false, remoteHeld = false;
  // Kept by the active call screen from copy to copy; no key feeds it.
  bool speakerOn = false;
  bool recording = false;
  bool recordingKnown = true, canChangeRecording = true;
  // The account's provisioning lets the native side start a recording; an
  // older map without the key allows it.
  bool recordingAllowed = true;
  bool observer = false, videoActive = false, videoOffered = false, videoEnabled = false;
  bool conference = false, hostedConference = false, conferenceParticipant = false;
  std::vector<std::string> conferenceCallIds;
  int64_t transferFailureSequence = 0, mergeFailureSequence = 0, activationFailureSequence = 0;
  int64_t transferFailureStatusCode = 0;
  // A command that failed on the live call (mute, keypad tone, transfer
  // target); the sequence grows with each failure.
  int64_t commandFailureSequence = 0;
  std::string commandFailure;
  ConferenceMergeState mergeState = ConferenceMergeState::kIdle;
  std::vector<std::string> mergeMissingCallIds;
  int64_t state = 0;
  int64_t statusCode = 0;

  // While held only video that is on may be switched.
  bool canChangeVideo() const;

  // Any state, any id. A missing or null key takes its default; a text,
  // integer, number or list of the wrong type fails, a flag of another
  // type reads false.
  static Result<CallSession> fromMap(const uikit::ValueMap& map);
  // None without an id, or unless terminal for a call no longer live
  // (states outside 1 to 4).
  static Result<std::optional<CallSession>> fromSnapshot(const uikit::ValueMap* map, bool terminal = false);
};

CallPhase call_phase_for(int64_t state, bool incoming);

// The record of a call just dialled, until the first poll brings the real one:
// outgoing, calling, the destination as the remote party, recording off but
// known and changeable.
CallSession dialled_call_record(const std::string& call_id, const std::string& destination,
                                const std::string& display_name = {});

// Folds the legs of each local conference into one "Conference" entry.
std::vector<CallSession> groupLocalConferenceCalls(const std::vector<CallSession>& calls);

struct IncomingCallPresentation {
  CallParty caller;
  std::string pushCallId;
  static IncomingCallPresentation fromPlatformMap(const uikit::ValueMap& map);
};

}  // namespace quillon::ui
