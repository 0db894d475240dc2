// Call methods of the main channel: dialling, answering and controlling
// calls, video, the camera check and the speaker volume.

#include <cmath>
#include <cstring>

#include "host/app_channel.h"
#include "host/channel_values.h"

namespace quillon::host {

namespace {

// The order matters: a character's position is the number sent to the engine, so '0' is 0, '*' is
// 10, '#' is 11 and 'D' is 15.
constexpr char kDtmfDigits[] = "0123456789*#ABCD";

}  // namespace

// Asks the service anew at each call, so a camera plugged in meanwhile counts at the next try.
bool AppChannel::camera_available() { return !services_.list_camera_ids().empty(); }

// Names in one entry share a handler. The first group asks for the engine but not for a map, since
// call_command also takes a plain call id for some of its commands.
std::vector<AppChannel::Method> AppChannel::call_methods() {
  return {
      {.names = {"dial", "dialVideo", "answerCall", "endCall", "holdCall", "holdCallForNewCall", "muteCall", "dtmf",
                 "recordCall", "verifyZrtpSas", "forwardCall", "transferCall", "attendedTransfer", "mergeCalls",
                 "splitConference"},
       .needs = kEngine,
       .unready = {.code = "unavailable", .message = "The SIP engine is not ready."},
       .handler = [](AppChannel& self, const Request& r) { self.call_command(r); }},
      {.names = {"videoCall", "answerIncomingVideo"},
       .needs = kEngine | kMapArgument,
       .unready = {.code = "unavailable", .message = "The SIP engine or call is not ready."},
       .handler =
           [](AppChannel& self, const Request& r) {
             // The two methods differ in their flag's key, "accepted" or "enabled", and in the
             // engine call made below.
             const bool incoming = r.method == "answerIncomingVideo";
             const std::string id = arg_string(r.map, "callId");
             const bool on = arg_bool(r.map, incoming ? "accepted" : "enabled");
             // Only adding video needs a camera here. Switching it off, or answering an offer,
             // goes on to the engine without this check.
             if (!incoming && on && !self.camera_available()) {
               r.result->error("camera_missing",
                               "No camera was found. Connect a camera, then try adding video again. Your audio "
                               "call will continue.");
               return;
             }
             self.services_.write_video_log("host-video-command incoming=" + std::to_string(incoming ? 1 : 0) +
                                            " enabled=" + std::to_string(on ? 1 : 0));
             const int rc = incoming ? qv_engine_answer_incoming_video(r.engine, id.c_str(), on ? 1 : 0)
                                     : qv_engine_set_call_video(r.engine, id.c_str(), on ? 1 : 0);
             self.services_.write_video_log("host-video-command queued status=" + std::to_string(rc));
             if (rc != 0) {
               r.result->error("video_failed", "The SIP engine could not change video for this call.");
               return;
             }
             // Reached only once the engine has taken the request, so a refused one leaves the
             // video window's state alone.
             if (on) self.video_->forget_closed_call();
             r.result->success();
           }},
      {.names = {"endConferenceParticipant"},
       .handler =
           [](AppChannel&, const Request& r) {
             // The type test comes first, so as_string is not called on another kind of value. A
             // wrong type and a refusal by the engine give the UI the same error.
             if (r.arguments.is_string() &&
                 qv_engine_end_conference_participant(r.engine, r.arguments.as_string().c_str()) == 0) {
               r.result->success();
             } else {
               r.result->error("conference_end_failed", "Unable to end participant call.");
             }
           }},
      {.names = {"cameraAvailable"},
       .handler = [](AppChannel& self, const Request& r) { r.result->success(Value(self.camera_available())); }},
      {.names = {"setCallVolume"},
       .handler =
           [](AppChannel& self, const Request& r) {
             // The finite test keeps NaN and the infinities from the audio service.
             if (!r.arguments.is_double() || !std::isfinite(r.arguments.as_double())) {
               r.result->error("invalid_volume", "Invalid speaker volume.");
               return;
             }
             // The UI sends a percentage and the service takes a fraction: 75 becomes 0.75.
             self.services_.set_audio_volume(r.arguments.as_double() / 100.0);
             r.result->success();
           }},
  };
}

// Dialling, answering and the commands on one call: the devices they need,
// then the engine's command.
void AppChannel::call_command(const Request& r) {
  const std::string& m = r.method;
  // Tested before the microphone, so with both devices missing the UI hears about the camera, and
  // its message offers the audio call instead.
  if (m == "dialVideo" && !camera_available()) {
    r.result->error("camera_missing",
                    "No camera was found. Connect a camera, then try the video call again. You can still make an "
                    "audio call.");
    return;
  }
  // Only the commands that start a conversation need a microphone. Ending, holding or transferring
  // a call must still work after the headset is unplugged.
  if (name_in(m, {"dial", "dialVideo", "answerCall"})) {
    if (services_.capture_device_count() <= 0) {
      r.result->error("microphone_missing",
                      "No microphone was found. Connect a microphone or headset, then try the call again.");
      return;
    }
    if (services_.microphone_access_denied()) {
      r.result->error("microphone_denied",
                      "Microphone access is blocked. Enable desktop app access in Windows Settings > Privacy & "
                      "security > Microphone.");
      return;
    }
  }
  const ValueMap* map = r.map;
  qv_engine* engine = r.engine;
  // For the dial commands this same value is what gets dialled. c_id points into id, so id must
  // stay unchanged until the engine calls are done.
  const std::string id = map ? arg_string(map, "callId") : arg_plain_string(r.arguments);
  const char* c_id = id.c_str();
  // A name that matches no branch keeps -1 and ends as "call_failed".
  int rc = -1;
  if (m == "dial") {
    rc = qv_engine_dial(engine, c_id);
  } else if (m == "dialVideo") {
    rc = qv_engine_dial_video(engine, c_id);
  } else if (m == "answerCall") {
    // The presence of "video" picks the engine call, not its value: a map with video false answers
    // through the video variant with 0, while a plain id or a map without the key uses the plain
    // answer.
    rc = map && map->find("video") ? qv_engine_answer_call_with_video(engine, c_id, arg_bool(map, "video") ? 1 : 0)
                                   : qv_engine_answer_call(engine, c_id);
  } else if (m == "endCall") {
    rc = qv_engine_end_call(engine, c_id);
  } else if (m == "holdCallForNewCall") {
    // Always holds and reads no flag, so a plain id is enough; holdCall below needs "held" to go
    // either way.
    rc = qv_engine_hold_call(engine, c_id, 1);
  } else if (m == "splitConference") {
    rc = qv_engine_split_conference(engine, c_id);
  } else if (map == nullptr) {
    // Every branch below reads from map, so a new command that accepts a plain id belongs above
    // this test.
    rc = -1;  // the other commands read their values from a map
  } else if (m == "muteCall") {
    rc = qv_engine_mute_call(engine, c_id, arg_bool(map, "muted") ? 1 : 0);
  } else if (m == "holdCall") {
    rc = qv_engine_hold_call(engine, c_id, arg_bool(map, "held") ? 1 : 0);
  } else if (m == "recordCall") {
    rc = qv_engine_record_call(engine, c_id, arg_bool(map, "recording") ? 1 : 0);
  } else if (m == "verifyZrtpSas") {
    rc = qv_engine_verify_zrtp_sas(engine, c_id, arg_string(map, "sas").c_str(), arg_bool(map, "verified") ? 1 : 0);
  } else if (m == "forwardCall") {
    rc = qv_engine_forward_call(engine, c_id, arg_string(map, "target").c_str());
  } else if (m == "transferCall") {
    const std::string target = arg_string(map, "target");
    // Logs only whether the two values are empty, which keeps call ids and numbers out of the log.
    services_.write_video_log("transfer-host call_id_empty=" + std::to_string(id.empty() ? 1 : 0) +
                              " target_empty=" + std::to_string(target.empty() ? 1 : 0));
    rc = qv_engine_transfer_call(engine, c_id, target.c_str());
    services_.write_video_log("transfer-host queued_status=" + std::to_string(rc));
  } else if (m == "attendedTransfer") {
    rc = qv_engine_attended_transfer(engine, c_id, arg_string(map, "otherCallId").c_str());
  } else if (m == "mergeCalls") {
    rc = qv_engine_merge_calls(engine, c_id, arg_string(map, "otherCallId").c_str());
  } else if (m == "dtmf") {
    const std::string digit = arg_string(map, "digit");
    // strchr also finds the string's terminating zero, so the test of *at below turns away a digit
    // that is a single NUL character. "#" gives 11; "12", an empty string or "x" gives -1.
    const char* at = digit.size() == 1 ? std::strchr(kDtmfDigits, digit[0]) : nullptr;
    rc = at && *at ? qv_engine_send_dtmf(engine, c_id, static_cast<int>(at - kDtmfDigits)) : -1;
  }
  if (rc != 0) {
    // The codes -3 and -4 have their own messages only for dialling; from another command they
    // fall through to the general error.
    if (name_in(m, {"dial", "dialVideo"}) && rc == -3) {
      r.result->error("not_registered", "Not registered. Wait for registration, then try the call again.");
    } else if (name_in(m, {"dial", "dialVideo"}) && rc == -4) {
      r.result->error("call_start_timeout",
                      "Call could not start promptly. Please try again. This attempt will not be dialled later.");
    } else {
      r.result->error("call_failed", "The SIP engine could not perform this call operation.");
    }
    return;
  }
  // Done only after the engine accepted the command, so a failed answer leaves the ringing as it
  // was.
  if (m == "answerCall" || m == "endCall") ringtone_->silence_call(id);
  // map is set here: without one muteCall got -1 and returned above. The video window thus follows
  // the mute at once, without waiting for the next calls push.
  if (m == "muteCall") video_->set_muted(id, arg_bool(map, "muted"));
  r.result->success();
}

}  // namespace quillon::host
