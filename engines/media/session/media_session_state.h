#pragma once

// The session object behind qv_owned_media_session and the steps its
// exported functions share. Private to this folder.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engines/media/audio/owned_audio_session.h"
#include "engines/media/audio/owned_wav_recorder.h"
#include "engines/media/ice/ice_session.h"
#include "engines/media/ice/udp_transport_ice.h"
#include "engines/media/session/qv_owned_media.h"
#include "engines/media/transport/media_registry.h"
#include "engines/media/transport/owned_udp_transport.h"

// Where the call's outgoing audio RTP stands. An audio session rebuilt for a
// renegotiation (hold, resume, another codec) goes on from here under the
// same SSRC: a receiver would take numbers that start again for old packets
// and drop them, and SRTP refuses an index twice under one key.
struct AudioRtpRun {
  int32_t call_id = -1;
  std::atomic<uint8_t> payload_type{0};
  std::atomic<bool> sent{false};
  std::atomic<uint16_t> last_sequence{0};
  std::atomic<uint32_t> last_timestamp{0};
  std::atomic<int64_t> last_sent_us{0};
  // Random starting values of the stream, used until a packet has gone out.
  uint16_t first_sequence = 0;
  uint32_t first_timestamp = 0;
};

struct qv_owned_media_session {
  int32_t call_id = -1;
  uint8_t kind = 0;
  bool ipv6 = false;
  bool rtcp_mux = false;
  std::shared_ptr<quillon::media::OwnedUdpTransportSession> transport;
  std::unique_ptr<quillon::media::UdpTransportIce> ice_transport;
  std::unique_ptr<quillon::media::OwnedIceSession> ice;
  // Read by the transport's socket worker: swapped under audio_mutex.
  std::mutex audio_mutex;
  std::shared_ptr<quillon::media::OwnedAudioSession> audio;
  uint32_t local_ssrc = 0;
  AudioRtpRun audio_rtp;
  uint8_t receive_payload_type = 0;
  uint32_t receive_clock_rate = 0;
  uint8_t send_payload_type = 0;
  uint32_t direction = 3;
  uint32_t audio_sample_rate = 0;
  uint64_t samples_per_frame = 0;
  bool ice_media_prepared = false;
  std::atomic<bool> active{false};
  std::atomic<bool> video_receiving{false};
  std::atomic<bool> video_sending{false};
  std::atomic<bool> video_sending_allowed{true};
  std::atomic<uint32_t> last_remote_video_ssrc{0};
  quillon::media::OwnedWavRecorder recorder;
  // The sample rate of the file being recorded.
  uint32_t recording_sample_rate = 0;
};

namespace quillon::media {

inline constexpr int kMediaOk = 0;
inline constexpr int kMediaInvalid = -600;
inline constexpr int kMediaInternal = -601;
inline constexpr int kMediaBusy = -602;
inline constexpr int kMediaRemoteRefused = -603;
inline constexpr int kMediaSecurity = -604;
inline constexpr int kMediaAudioSession = -605;
inline constexpr int kMediaAudioDevice = -606;
inline constexpr int kMediaFormat = -607;
inline constexpr int kMediaDeactivate = -608;
inline constexpr int kMediaIceFailed = -609;
inline constexpr int kMediaNoIce = -610;

bool valid_activate_config(const qv_owned_media_session* session, const qv_owned_media_activate_config* config);
// Stops recording, the device or the video pipeline; clears the run flags.
// A renegotiation keeps the recording: the next audio session records on
// into the same file.
void stop_media(qv_owned_media_session& session, bool keep_recording = false);
void destroy_audio(qv_owned_media_session& session);
// Marks the session active and starts the call's audio device for the
// stored direction: 0, -605 or -606.
int start_audio_device(qv_owned_media_session& session);
// Starts the video pipeline for `direction` with these payload types.
void start_video(qv_owned_media_session& session, uint32_t direction, uint8_t send_payload_type,
                 uint8_t receive_payload_type);
// Keys of the record: set for a suite, cleared for -1. 0 or -604.
int apply_keys(qv_owned_media_session& session, const qv_owned_media_activate_config& config);
// The video session table (call id -> session), under its own mutex.
std::mutex& video_table_mutex();
qv_owned_media_session* video_session_locked(int32_t call_id);
void apply_video_sending(qv_owned_media_session& session);

}  // namespace quillon::media
