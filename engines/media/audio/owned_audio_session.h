#pragma once

// The audio plane of one call: captured PCM frames become RTP packets,
// received RTP packets become PCM frames for playout, DTMF goes out as
// RFC 4733 events or in-band tones, RTCP reports are exchanged, and the
// call's statistics are kept and rendered as JSON. It owns no socket, thread
// or device: the device's pump thread, the transport's receive thread and the
// call's controlling thread drive it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engines/media/audio/audio_clock.h"

namespace quillon::media {

// Error codes of the session (the jitter buffer adds -420..-424, the codec
// slot -400..-404).
inline constexpr int kAudioBadArgument = -410;
inline constexpr int kAudioNotRunning = -411;
inline constexpr int kAudioSizeMismatch = -412;
inline constexpr int kAudioBadRtp = -413;
inline constexpr int kAudioPayloadType = -414;
inline constexpr int kAudioSsrc = -415;
inline constexpr int kAudioNoDtmf = -416;
inline constexpr int kAudioQueueFull = -417;
inline constexpr int kAudioBadRtcp = -418;

// Called with every produced playout frame, with no session lock held.
using AudioSink = void (*)(void* user, int32_t call_id, const int16_t* samples, size_t count,
                           uint32_t pcm_rate, uint32_t rtp_timestamp);
// Called with every captured frame as it enters the send path, with the
// session's locks held: it must not call back into the session.
using CaptureTap = void (*)(void* user, const int16_t* samples, size_t count);
// Where packets leave. Empty: the call's media transport
// (send_rtp_for_call / send_rtcp_for_call with media kind 0).
using AudioPacketOut = std::function<int(bool rtcp, const uint8_t* data, size_t length)>;

struct OwnedAudioSessionConfig {
  // Appended to the statistics JSON before its closing brace; begins with a comma.
  std::function<std::string()> extra_stats_json;
  int32_t call_id = -1;
  int32_t codec = 0;
  uint8_t tx_payload_type = 0;
  uint8_t rx_payload_type = 0;
  int32_t dtmf_payload_type = -1;
  uint32_t ssrc = 0;         // 0: drawn at start
  uint32_t remote_ssrc = 0;  // 0: any
  uint16_t initial_sequence = 0;
  uint32_t initial_timestamp = 0;
  uint64_t frame_samples = 160;
  int32_t codec_option = -1;  // AMR/AMR-WB mode, -1 the highest
  uint8_t codec_flag = 1;     // AMR/AMR-WB: 1 octet-aligned, 0 bandwidth-efficient
  uint32_t pcm_rate = 0;        // 0: the codec's PCM rate
  uint32_t timestamp_step = 0;  // 0: computed
  uint64_t jitter_minimum = 0;  // 0: no jitter buffer
  uint64_t jitter_capacity = 64;
  uint8_t jitter_adaptive = 0;
  uint64_t jitter_target_limit = 8;
  uint64_t jitter_miss_limit = 3;
  uint64_t jitter_shrink_after = 500;
  // Not part of a call's negotiated settings: the packet exit and the clocks
  // (null: the system clocks). Tests replace them.
  AudioPacketOut packet_out;
  const AudioClock* clock = nullptr;
};

struct OwnedAudioStats {
  uint64_t rx_packets = 0;
  bool peer_report_seen = false;
  bool rtt_valid = false;
  int32_t peer_cumulative_lost = 0;
  uint32_t peer_jitter = 0;
  double rtt_ms = 0;
  uint64_t tx_payload_octets = 0;
  uint64_t tx_bytes = 0;
  uint64_t rx_bytes = 0;
  uint64_t tx_packets = 0;
  uint64_t rx_frames = 0;
  uint64_t rtcp_received = 0;
  uint64_t rtcp_sent = 0;
  uint64_t sender_reports_received = 0;
  uint64_t rtcp_send_failures = 0;
  uint64_t telephone_event_packets = 0;
  uint64_t inband_tone_frames = 0;
  uint64_t rx_errors = 0;
  uint64_t payload_rejects = 0;
  uint64_t ssrc_rejects = 0;
  uint64_t rtp_send_failures = 0;
  uint64_t jitter_duplicates = 0;
  uint64_t jitter_late = 0;
  uint64_t jitter_overflow = 0;
  uint64_t jitter_resets = 0;
  uint64_t jitter_underruns = 0;
  uint64_t jitter_target_increases = 0;
  uint64_t jitter_target_decreases = 0;
  uint64_t concealed_frames = 0;
  uint64_t not_ready_pulls = 0;
  uint64_t rx_expected = 0;
  int64_t rx_cumulative_lost = 0;
  uint64_t rx_duplicates = 0;
  uint64_t rx_out_of_order = 0;
  uint32_t rx_interarrival_jitter = 0;
  uint64_t jitter_queued = 0;
  uint64_t jitter_target_depth = 0;
};

class OwnedAudioSession {
 public:
  struct Impl;

  OwnedAudioSession();
  ~OwnedAudioSession();
  OwnedAudioSession(const OwnedAudioSession&) = delete;
  OwnedAudioSession& operator=(const OwnedAudioSession&) = delete;

  // 0, -410 for a refused configuration, or the codec slot's open error.
  int start(const OwnedAudioSessionConfig& config, AudioSink sink, void* sink_user);
  void stop();
  void set_capture_tap(CaptureTap tap, void* user);

  // Send path: one captured frame of exactly frame_samples samples.
  int send_frame(const int16_t* samples, size_t count);
  int start_inband_tone(int event);
  // Receive path.
  int receive_rtp(const uint8_t* packet, size_t length);
  int pull_frame();
  // RFC 4733 events.
  int queue_telephone_event(int event);
  int tick_telephone_event();
  // RTCP.
  int send_rtcp();
  int receive_rtcp(const uint8_t* packet, size_t length);

  OwnedAudioStats stats() const;
  // SSRC in use (drawn at start when the configuration gave 0).
  uint32_t ssrc() const;
  // The JSON of the session registered for `call_id`, its cached copy while
  // it is busy, or "null".
  static std::string stats_json(int32_t call_id);

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quillon::media

extern "C" {
// Copies at most capacity - 1 bytes and a NUL; returns the full length + 1.
size_t qv_owned_media_copy_audio_stats_json(int32_t call_id, char* buffer, size_t capacity);
}
