#pragma once

// All call control over the main channel.

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/calls/call_session.h"
#include "ui/calls/conference_roster_gateway.h"
#include "ui/calls/post_dial.h"
#include "uikit/channel.h"

namespace quillon::ui {

// Where the recording of calls on a hosted profile is kept and changed; the
// hosted recording repository is one.
class CallRecordingStates {
 public:
  virtual ~CallRecordingStates() = default;
  virtual std::optional<bool> state(const std::string& call_id) const = 0;
  virtual bool known(const std::string& call_id) const = 0;
  virtual bool canChange(const std::string& call_id) const = 0;
  // Decides itself whether to fetch; never fails outward.
  virtual void refresh(const std::vector<CallSession>& calls) = 0;
  // True when the provider made the change, false when the call is not hosted.
  virtual void setIfHosted(const CallSession& call, bool recording, std::function<void(Result<bool>)> done) = 0;
  // True when no hosted profile is listed.
  virtual void noHostedProfiles(std::function<void(Result<bool>)> done) = 0;
};

struct NativeCallGatewayTimings {
  std::chrono::milliseconds dial_poll{100};       // between the 30 looks for a dialled call
  std::chrono::milliseconds recording_poll{100};  // between the 30 looks for a native recording change
  PostDialTimings post_dial;
};

// Roster actions reach the roster gateway only while the conference is a
// listed conference the user controls.
class NativeCallGateway : public QObject, public ConferenceRosterGateway {
  Q_OBJECT
 public:
  template <class T>
  using Done = std::function<void(Result<T>)>;

  explicit NativeCallGateway(uikit::UiChannel& channel, NativeCallGatewayTimings timings = {},
                             CallRecordingStates* recordings = nullptr, ConferenceRosterGateway* roster = nullptr,
                             QObject* parent = nullptr);
  ~NativeCallGateway() override;

  // The last call not held, else the last call; none without calls.
  void activeCall(Done<std::optional<CallSession>> done);
  // An incoming call already answered from the platform, waiting to be shown.
  void pendingIncomingCall(Done<std::optional<IncomingCallPresentation>> done);
  // Calls ringing, connecting, connected or held; refreshes hosted recording.
  void activeCalls(Done<std::vector<CallSession>> done);
  // The same, failing with a time-out when no list came within `limit`.
  void activeCallsWithin(std::chrono::milliseconds limit, Done<std::vector<CallSession>> done);
  // Ended when the call is not listed.
  void phase(const std::string& call_id, Done<CallPhase> done);
  void isVideoActive(const std::string& call_id, Done<bool> done);
  // The request count of a remote wish to add video to that call, else 0.
  void pendingIncomingVideoSequence(const std::string& call_id, Done<int64_t> done);
  void canMergeAllCalls(Done<bool> done);
  void lastEndedCall(Done<std::optional<CallSession>> done);

  // Dials the part before a "," or ";" and hands the rest to the post-dial
  // run of the new call; the new call's id.
  void dial(const std::string& destination, bool video, Done<std::string> done);
  // The calls that dials returned since the last take, as the dial saw them
  // listed: a call screen takes them as seen, since such a call may end
  // before any read of the screen lists it.
  std::vector<CallSession> takeDialledCalls() { return std::exchange(dialled_, {}); }
  void answer(const std::string& call_id, bool video, Done<Ok> done);
  void answerIncomingVideo(const std::string& call_id, bool accepted, Done<Ok> done);
  // Also declines a ringing call; cancels its post-dial digits first.
  void end(const std::string& call_id, Done<Ok> done);
  void endPendingIncomingCall(Done<Ok> done);
  void setHeld(const std::string& call_id, bool held, Done<Ok> done);
  void holdForNewCall(const std::string& call_id, Done<Ok> done);
  void setMicrophoneMuted(const std::string& call_id, bool muted, Done<Ok> done);
  void setSpeakerEnabled(bool enabled, Done<Ok> done);
  // One tone per character, each answered before the next.
  void sendDtmf(const std::string& call_id, const std::string& digits, Done<Ok> done);
  void transfer(const std::string& call_id, const std::string& target, Done<Ok> done);
  void attendedTransfer(const std::string& call_id, const std::string& other_call_id, Done<Ok> done);
  void forward(const std::string& call_id, const std::string& target, Done<Ok> done);
  void startConference(const std::string& call_id, const std::string& other_call_id, Done<Ok> done);
  void splitConference(const std::string& call_id, Done<Ok> done);
  void endLocalConferenceParticipant(const std::string& call_id, Done<Ok> done);
  void setVideoEnabled(const std::string& call_id, bool enabled, Done<Ok> done);
  // Through the provider for a hosted call, else natively until the call map shows it.
  void setRecording(const std::string& call_id, bool recording, Done<Ok> done);

  // ---- hosted conference roster ----
  // The roster gateway's roster, else the participants unchanged.
  void conferenceRoster(const std::string& call_id, const std::vector<CallParty>& participants,
                        Done<std::vector<CallParty>> done) override;
  void muteConferenceParticipant(const std::string& call_id, const CallParty& party, bool muted,
                                 Done<Ok> done) override;
  void endConferenceParticipant(const std::string& call_id, const CallParty& party, Done<Ok> done) override;
  void restoreConferenceParticipant(const std::string& call_id, const CallParty& party, Done<Ok> done) override;
  void endConference(const std::string& call_id, Done<Ok> done) override;
  bool hasRosterGateway() const { return roster_ != nullptr; }

  // The argument of callsChanged; listeners get the decoded list.
  void acceptCallCollectionSnapshot(const uikit::Value& calls);

  PostDialController& postDial() { return *post_dial_; }
  bool isWaitingForPostDial(const std::string& call_id) const { return post_dial_->isWaitingForPostDial(call_id); }
  bool postDialFailed(const std::string& call_id) const { return post_dial_->postDialFailed(call_id); }
  void cancelPostDial(const std::string& call_id) { post_dial_->cancelPostDial(call_id); }
  void continuePostDial(const std::string& call_id) { post_dial_->continuePostDial(call_id); }

  uikit::UiChannel& channel() { return channel_; }
  // Call lists decoded so far; an unchanged reply reuses the last decode.
  uint64_t callListDecodes() const { return list_decodes_; }

 signals:
  void callCollection(const std::vector<quillon::ui::CallSession>& calls);
  void postDialChanged();

 private:
  void decode_calls(uikit::Value reply, Done<std::vector<CallSession>> done);
  void call_action(const char* method, uikit::Value arguments, Done<Ok> done);
  void poll_dial(std::shared_ptr<const std::vector<std::string>> known, std::optional<std::string> previous,
                 std::string digits, int attempt, Done<std::string> done);
  void send_digits(std::string call_id, std::string digits, size_t index, Done<Ok> done);
  void poll_recording(std::string call_id, bool recording, int attempt, Done<Ok> done);
  void apply_recording(std::vector<CallSession>& calls) const;
  // The roster gateway, once the call is listed as a conference the user controls.
  void live_roster(const std::string& call_id, std::function<void(Result<ConferenceRosterGateway*>)> done);

  uikit::UiChannel& channel_;
  NativeCallGatewayTimings timings_;
  CallRecordingStates* recordings_;
  ConferenceRosterGateway* roster_;
  std::unique_ptr<PostDialController> post_dial_;
  std::optional<std::pair<uikit::Value, std::vector<CallSession>>> last_list_;
  uint64_t list_decodes_ = 0;
  std::vector<CallSession> dialled_;
};

// Decodes the live calls of a list; a wrong type anywhere fails the whole list.
Result<std::vector<CallSession>> decode_call_list(const uikit::Value& value);

// The debug line of a recording event, also sent to the native program's
// call-control diagnostics; a failure there is ignored.
void traceRecording(uikit::UiChannel& channel, const std::string& event, const std::string& call_id,
                    std::optional<bool> recording);
// Whether the native program sees a camera; none when it cannot tell.
void windowsCameraAvailable(uikit::UiChannel& channel, std::function<void(Result<std::optional<bool>>)> done);

}  // namespace quillon::ui
