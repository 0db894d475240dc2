#pragma once

// State shared by the session's data paths (send, receive, events, RTCP).
// Private to this folder.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engines/media/audio/owned_audio_session.h"
#include "engines/media/audio/owned_jitter_buffer.h"
#include "engines/media/codecs/owned_audio_codec.h"
#include "engines/media/rtp/rtp_receive_stats.h"

namespace quillon::media {

// The 12-byte RTP header the session writes at the start of `packet`.
void write_rtp_header(std::vector<uint8_t>& packet, bool marker, uint8_t payload_type, uint16_t sequence,
                      uint32_t timestamp, uint32_t ssrc);

struct OwnedAudioSession::Impl {
  std::mutex main_mutex;
  bool running = false;
  bool first_packet_sent = false;

  CaptureTap capture_tap = nullptr;
  void* capture_user = nullptr;

  OwnedAudioSessionConfig config;

  AudioSink sink = nullptr;
  void* sink_user = nullptr;

  OwnedAudioCodec codec;

  uint16_t next_sequence = 0;
  uint32_t next_timestamp = 0;
  uint64_t samples_sent = 0;

  std::deque<uint8_t> event_queue;
  bool event_active = false;
  uint8_t current_event = 0;
  uint32_t event_timestamp = 0;
  uint64_t samples_at_event_start = 0;
  uint32_t event_duration = 0;
  uint32_t end_packets = 0;
  // No packet of the current event got out yet: the next one carries the
  // marker (a lost first packet must not leave the event without one).
  bool event_marker_pending = false;

  int32_t tone_event = -1;
  uint64_t tone_remaining = 0;
  double tone_low_phase = 0;
  double tone_high_phase = 0;

  OwnedAudioStats counters;
  std::unique_ptr<OwnedRtpStats> rx_stats = OwnedRtpStats::create();

  uint32_t lsr = 0;
  uint64_t sr_arrival_us = 0;
  std::deque<uint32_t> sr_history;

  std::unique_ptr<OwnedJitterBuffer> jitter;
  std::vector<int16_t> last_played;

  std::mutex json_mutex;
  std::mutex send_mutex;
  // send_frame's buffers, used under send_mutex.
  std::vector<int16_t> send_mixed;
  std::vector<uint8_t> send_payload;
  std::vector<uint8_t> send_packet;
  uint64_t generation = 0;
  std::string cached_json;

  // Helpers used under main_mutex.
  const AudioClock& clock() const { return config.clock != nullptr ? *config.clock : system_audio_clock(); }
  uint32_t rtp_clock() const;
  OwnedAudioStats assemble_stats() const;
  // Sends one packet with main_mutex released (the caller holds `lock`).
  // Returns the transport's result; `restarted` is set when the session was
  // stopped or restarted meanwhile.
  int send_unlocked(std::unique_lock<std::mutex>& lock, bool rtcp, const std::vector<uint8_t>& packet,
                    bool& restarted);
};

}  // namespace quillon::media
