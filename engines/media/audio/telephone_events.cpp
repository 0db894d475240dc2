// RFC 4733 telephone events in the audio stream: one packet per pump tick,
// 200 ms per event, three end packets.

#include "engines/media/audio/owned_audio_session_impl.h"

namespace quillon::media {
namespace {
constexpr size_t kEventQueueLimit = 16;
constexpr uint8_t kEventVolume = 10;  // -10 dBm0
}  // namespace

int OwnedAudioSession::queue_telephone_event(int event) {
  if (event < 0 || event > 15) return kAudioBadArgument;
  Impl& s = *impl_;
  std::lock_guard<std::mutex> lock(s.main_mutex);
  if (!s.running) return kAudioNotRunning;
  if (s.config.dtmf_payload_type < 0) return kAudioNoDtmf;
  if (s.event_queue.size() >= kEventQueueLimit) return kAudioQueueFull;
  s.event_queue.push_back(static_cast<uint8_t>(event));
  return 0;
}

int OwnedAudioSession::tick_telephone_event() {
  Impl& s = *impl_;
  std::unique_lock<std::mutex> send_lock(s.send_mutex, std::try_to_lock);
  if (!send_lock.owns_lock()) return 0;
  std::unique_lock<std::mutex> lock(s.main_mutex);
  if (!s.running) return kAudioNotRunning;
  if (s.config.dtmf_payload_type < 0) return kAudioNoDtmf;

  // Events run on the stream's own RTP clock, as the audio of the same SSRC
  // does (48000 for opus, 16000 for AMR-WB).
  const uint64_t clock = s.rtp_clock();
  const uint64_t pcm_rate = s.config.pcm_rate;
  const uint32_t event_length = static_cast<uint32_t>(clock / 5);  // 200 ms
  if (!s.event_active) {
    if (s.event_queue.empty()) return 0;
    s.current_event = s.event_queue.front();
    s.event_queue.pop_front();
    s.event_timestamp =
        static_cast<uint32_t>(s.config.initial_timestamp + s.samples_sent * clock / pcm_rate);
    s.samples_at_event_start = s.samples_sent;
    s.event_duration = 0;
    s.end_packets = 0;
    s.event_marker_pending = true;
    s.event_active = true;
  }
  const uint64_t grown = s.event_duration + s.config.frame_samples * clock / pcm_rate;
  const bool end = grown >= event_length;
  const uint32_t duration = static_cast<uint32_t>(end ? event_length : grown);

  std::vector<uint8_t> packet(16);
  write_rtp_header(packet, s.event_marker_pending, static_cast<uint8_t>(s.config.dtmf_payload_type),
                   s.next_sequence, s.event_timestamp, s.config.ssrc);
  packet[12] = s.current_event;
  packet[13] = static_cast<uint8_t>((end ? 0x80 : 0) | kEventVolume);
  packet[14] = static_cast<uint8_t>(duration >> 8);
  packet[15] = static_cast<uint8_t>(duration);

  bool restarted = false;
  const int result = s.send_unlocked(lock, false, packet, restarted);
  if (restarted) return kAudioNotRunning;
  // A failed send is a lost packet: the event goes on and the next packet
  // gets a fresh sequence number (SRTP never sees one index twice).
  s.next_sequence = static_cast<uint16_t>(s.next_sequence + 1);
  s.event_duration = duration;
  if (result != 0) {
    ++s.counters.rtp_send_failures;
  } else {
    s.event_marker_pending = false;
    s.counters.tx_payload_octets += 4;
    s.counters.tx_bytes += 16;
    ++s.counters.tx_packets;
    ++s.counters.telephone_event_packets;
  }
  if (end && ++s.end_packets >= 3) {
    s.event_active = false;
    if (s.samples_sent == s.samples_at_event_start) {
      // No audio went out during the event: move the audio clock past it.
      const uint64_t covered = pcm_rate * 1600 / 8000;
      s.samples_sent += covered;
      s.next_timestamp += static_cast<uint32_t>(covered * clock / pcm_rate);
    }
  }
  return result;
}

}  // namespace quillon::media
