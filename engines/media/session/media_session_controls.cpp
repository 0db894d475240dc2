/*
 * Gives callers the controls of a session: tones, muting, recording, video sending and views,
 * statistics and the ZRTP exchange. Most calls check their arguments, pass the request to the
 * audio device, the video code or the transport, and turn the answer into a media result code.
 * Calls that take a session pointer rely on the caller to keep it alive, while the video calls
 * that need a session but get only a call id look it up and keep the table locked as long as they
 * use it.
 */
#include <cstring>
#include <string>
#include <vector>

#include "engines/media/audio_device/windows_audio_device.h"
#include "engines/media/session/media_session_state.h"
#include "engines/media/transport/media_registry.h"
#include "engines/media/transport/owned_media_log.h"
#include "engines/media/video/owned_video.h"

namespace quillon::media {
namespace {

// At most capacity - 1 bytes and a NUL, when there is room at all.
void copy_text(const std::string& text, char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return;
  // One byte is kept for the NUL: with a capacity of 5, an eight-character text is cut to its
  // first 4.
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

std::mutex& views_mutex() {
  static std::mutex m;
  return m;
}
// Both handles belong to the process and not to a call. The window set last is also the one passed
// on when another call attaches its views.
VideoViewHandle local_view = nullptr;
VideoViewHandle remote_view = nullptr;

void attach_views(int32_t call_id) {
  VideoViewHandle remote;
  VideoViewHandle local;
  {
    // The handles are copied under the lock and used after it, so views_mutex is not held while
    // the video code runs.
    std::lock_guard<std::mutex> lock(views_mutex());
    remote = remote_view;
    local = local_view;
  }
  owned_video_attach_views(call_id, remote, local);
}

}  // namespace
}  // namespace quillon::media

using namespace quillon::media;

extern "C" {

int qv_owned_media_session_send_dtmf(qv_owned_media_session* session, uint32_t event) {
  // Only the low byte is tested, so 0x0105 passes as event 5 with the upper bits still in place.
  // Events 0 to 15 are the keys and 16 is the hook flash.
  if (session == nullptr || session->kind != kMediaAudio || (event & 0xFF) > 16) return kMediaInvalid;
  // The full value goes on: 256 is refused there, never sent as event 0.
  return send_windows_audio_dtmf(session->call_id, event) ? kMediaOk : kMediaAudioSession;
}

int qv_owned_media_session_send_inband_dtmf(qv_owned_media_session* session, uint32_t event) {
  // Stops at 15, one lower than the event form, because a hook flash has no tone pair to play.
  // Here the whole value is tested.
  if (session == nullptr || session->kind != kMediaAudio || event > 15) return kMediaInvalid;
  return send_windows_audio_inband_dtmf(session->call_id, event) ? kMediaOk : kMediaAudioSession;
}

void qv_owned_media_session_set_muted(qv_owned_media_session* session, int muted) {
  // Does nothing for a null or a video session, and the caller is not told.
  if (session == nullptr || session->kind != kMediaAudio) return;
  set_windows_audio_muted(session->call_id, muted != 0);
}

int qv_owned_media_session_set_recording(qv_owned_media_session* session, const char* path, int on) {
  if (session == nullptr) return kMediaInvalid;
  qv_owned_media_session& s = *session;
  std::shared_ptr<OwnedAudioSession> audio;
  {
    std::lock_guard<std::mutex> lock(s.audio_mutex);
    audio = s.audio;
  }
  if (on == 0) {
    // The tap is removed before the recorder stops, so no captured samples are handed to a
    // recorder that is closing. Switching off works without an audio session too, which ends a
    // recording kept across a deactivation.
    if (audio != nullptr) audio->set_capture_tap(nullptr, nullptr);
    s.recorder.stop();
    return kMediaOk;
  }
  // Starting needs an audio session, because the tap that delivers the captured samples is set on
  // it.
  if (path == nullptr || path[0] == '\0' || audio == nullptr) return kMediaInvalid;
  std::string error;
  const int32_t rate = s.audio_sample_rate != 0 ? static_cast<int32_t>(s.audio_sample_rate) : 8000;
  if (!s.recorder.start(path, rate, error)) return kMediaAudioSession;
  // Remembered so that prepare_audio can tell, after a change of codec, whether the recording can
  // go on at the same rate.
  s.recording_sample_rate = static_cast<uint32_t>(rate);
  // Connected only after the recorder has started; a failed start leaves the audio session without
  // a new tap.
  audio->set_capture_tap(&OwnedWavRecorder::capture_tap, &s.recorder);
  return kMediaOk;
}

int qv_owned_media_session_is_recording(qv_owned_media_session* session) {
  return session != nullptr && session->recorder.is_recording() ? 1 : 0;
}

int qv_owned_media_set_audio_conference(const int32_t* call_ids, size_t count) {
  return set_windows_audio_conference(call_ids, count) == 0 ? kMediaOk : kMediaAudioDevice;
}

void qv_owned_media_session_set_video_sending(qv_owned_media_session* session, int on) {
  if (session == nullptr || session->kind != kMediaVideo) return;
  // The choice is kept in the session, so it also counts when made before activation: start_video
  // applies it together with the direction.
  session->video_sending_allowed = on != 0;
  apply_video_sending(*session);
}

void qv_owned_media_set_video_sending(int32_t call_id, int on) {
  // Held to the end of the function, so destroy cannot free the session between the lookup and its
  // use. For an unknown call id the wish is dropped, not stored.
  std::lock_guard<std::mutex> lock(video_table_mutex());
  qv_owned_media_session* s = video_session_locked(call_id);
  if (s == nullptr) return;
  s->video_sending_allowed = on != 0;
  apply_video_sending(*s);
}

void qv_owned_media_set_video_local_view(int32_t call_id, void* window) {
  {
    // The block ends before attach_views, which takes the same mutex; calling it with the lock
    // held would deadlock.
    std::lock_guard<std::mutex> lock(views_mutex());
    local_view = window;
  }
  attach_views(call_id);
}

void qv_owned_media_set_video_remote_view(int32_t call_id, void* window) {
  {
    std::lock_guard<std::mutex> lock(views_mutex());
    remote_view = window;
  }
  // Both views are passed on again, so setting the remote one keeps the local one in place.
  attach_views(call_id);
}

int qv_owned_media_get_video_transport_stats(int32_t call_id, qv_owned_media_video_transport_stats* stats) {
  // The caller fills in size beforehand, and anything but an exact match is refused, so a
  // different layout is never written to.
  if (stats == nullptr || stats->size != sizeof(qv_owned_media_video_transport_stats)) return kMediaInvalid;
  std::lock_guard<std::mutex> lock(video_table_mutex());
  qv_owned_media_session* s = video_session_locked(call_id);
  if (s == nullptr || s->transport == nullptr) return kMediaInvalid;
  // One snapshot feeds all the fields, and the table stays locked so that the session and its
  // transport remain valid meanwhile.
  const OwnedUdpTransportStats t = s->transport->stats();
  stats->reserved = 0;
  stats->rtp_packets_sent = t.rtp_sent;
  stats->rtp_packets_received = t.rtp_received;
  stats->rtcp_packets_sent = t.rtcp_sent;
  stats->rtcp_packets_received = t.rtcp_received;
  stats->source_rejects = t.source_rejects;
  stats->auth_failures = t.auth_failures;
  stats->malformed = t.malformed;
  stats->payload_type_rejects = t.payload_type_rejects;
  stats->ssrc_rejects = t.ssrc_rejects;
  stats->socket_errors = t.socket_errors;
  return kMediaOk;
}

size_t qv_owned_media_copy_security_json(int32_t call_id, char* buffer, size_t capacity) {
  const std::string json = security_json_for_call(call_id);
  copy_text(json, buffer, capacity);
  // Returns the bytes the whole text needs with its NUL, not the bytes copied. A text of 40
  // characters gives 41, so a result above capacity means it was cut, and a null buffer can be
  // used to ask for the length.
  return json.size() + 1;
}

int qv_owned_media_session_prepare_zrtp(qv_owned_media_session* session, const char* trust_cache_path,
                                        char* hashes, size_t hash_capacity, char* error, size_t error_capacity) {
  if (session == nullptr || trust_cache_path == nullptr || hashes == nullptr || hash_capacity < 160 ||
      session->kind != kMediaAudio) {
    return kMediaInvalid;
  }
  std::string reason;
  // The error text is written only on failure; on success the caller's error buffer is left as it
  // was.
  if (!session->transport->prepare_zrtp(trust_cache_path, reason)) {
    copy_text(reason, error, error_capacity);
    return kMediaSecurity;
  }
  std::string text;
  // Each hash ends in a newline, the same separator that set_zrtp_hashes splits on.
  for (const std::string& hash : session->transport->zrtp_hello_hashes()) text += hash + "\n";
  copy_text(text, hashes, hash_capacity);
  return kMediaOk;
}

int qv_owned_media_session_set_zrtp_hashes(qv_owned_media_session* session, const char* hashes, char* error,
                                           size_t error_capacity) {
  if (session == nullptr || hashes == nullptr) return kMediaInvalid;
  std::vector<std::string> list;
  const std::string text = hashes;
  size_t start = 0;
  // Splits at newlines. "a\nb" and "a\nb\n" both give a and b, since the loop ends when start
  // reaches the end of the text, but "a\n\nb" gives an empty entry in the middle, which is passed
  // on as well.
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      list.push_back(text.substr(start));
      break;
    }
    list.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::string reason;
  if (!session->transport->set_zrtp_hashes(list, reason)) {
    copy_text(reason, error, error_capacity);
    return kMediaSecurity;
  }
  return kMediaOk;
}

int qv_owned_media_session_security_error(qv_owned_media_session* session, char* buffer, size_t capacity) {
  if (session == nullptr) return kMediaInvalid;
  std::string reason;
  // The transport answers true while there is no error. Only otherwise is the reason copied, so
  // the buffer means something only with the security result.
  if (!session->transport->security_error(reason)) {
    copy_text(reason, buffer, capacity);
    return kMediaSecurity;
  }
  return kMediaOk;
}

int qv_owned_media_verify_zrtp_sas(int32_t call_id, const char* sas, uint32_t verified) {
  // Values other than 0 and 1 are refused, so a stray number is not taken as a confirmation by the
  // user.
  if (verified > 1) return kMediaInvalid;
  return verify_zrtp_sas_for_call(call_id, sas != nullptr ? sas : "", verified != 0) ? kMediaOk : kMediaSecurity;
}

void qv_owned_media_set_log_callback(qv_owned_media_log_callback callback, void* user) {
  set_owned_media_log_callback(callback, user);
}

void qv_owned_media_relayout_video(void) {}
void qv_owned_media_set_audio_session_active(int) {}
void qv_owned_media_set_video_orientation(int32_t, int) {}
void qv_owned_media_toggle_video_camera(int32_t) {}

}  // extern "C"
