// Captured PCM frame -> RTP packet, with the recording tap and in-band DTMF.

#include <cmath>

#include "engines/media/audio/owned_audio_session_impl.h"

namespace quillon::media {
namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr int kDtmfLow[16] = {941, 697, 697, 697, 770, 770, 770, 852, 852, 852, 941, 941, 697, 770, 852, 941};
constexpr int kDtmfHigh[16] = {1336, 1209, 1336, 1477, 1209, 1336, 1477, 1209,
                               1336, 1477, 1209, 1477, 1633, 1633, 1633, 1633};
constexpr int kToneAmplitude = 5000;

void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

// The 12-byte RTP header the session writes (no CSRC, extension or padding).
void write_rtp_header(std::vector<uint8_t>& packet, bool marker, uint8_t payload_type, uint16_t sequence,
                      uint32_t timestamp, uint32_t ssrc) {
  packet[0] = 0x80;
  packet[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | (payload_type & 0x7F));
  put16(packet, 2, sequence);
  put32(packet, 4, timestamp);
  put32(packet, 8, ssrc);
}

int OwnedAudioSession::send_frame(const int16_t* samples, size_t count) {
  if (samples == nullptr || count == 0) return kAudioBadArgument;
  Impl& s = *impl_;
  std::lock_guard<std::mutex> send_lock(s.send_mutex);
  std::unique_lock<std::mutex> lock(s.main_mutex);
  if (!s.running) return kAudioNotRunning;
  if (s.capture_tap != nullptr) s.capture_tap(s.capture_user, samples, count);
  if (count != s.config.frame_samples) return kAudioSizeMismatch;

  // The send lock keeps these buffers to this frame; they keep their
  // capacity from frame to frame.
  std::vector<int16_t>& mixed = s.send_mixed;
  const int16_t* frame = samples;
  if (s.tone_remaining > 0 && s.tone_event >= 0 && s.tone_event <= 15) {
    mixed.assign(samples, samples + count);
    const double low = kDtmfLow[s.tone_event];
    const double high = kDtmfHigh[s.tone_event];
    const size_t n = s.tone_remaining < count ? static_cast<size_t>(s.tone_remaining) : count;
    for (size_t i = 0; i < n; ++i) {
      const int tone = static_cast<int>(kToneAmplitude * (std::sin(s.tone_high_phase) + std::sin(s.tone_low_phase)));
      int value = mixed[i] + tone;
      if (value > 32767) value = 32767;
      if (value < -32768) value = -32768;
      mixed[i] = static_cast<int16_t>(value);
      s.tone_low_phase += kTwoPi * low / s.config.pcm_rate;
      s.tone_high_phase += kTwoPi * high / s.config.pcm_rate;
      if (s.tone_low_phase >= kTwoPi) s.tone_low_phase -= kTwoPi;
      if (s.tone_high_phase >= kTwoPi) s.tone_high_phase -= kTwoPi;
    }
    s.tone_remaining -= n;
    if (s.tone_remaining == 0) s.tone_event = -1;
    ++s.counters.inband_tone_frames;
    frame = mixed.data();
  }

  std::vector<uint8_t>& payload = s.send_payload;
  const int encoded = s.codec.encode(frame, count, payload);
  if (encoded != 0) return encoded;

  std::vector<uint8_t>& packet = s.send_packet;
  packet.resize(12 + payload.size());
  write_rtp_header(packet, !s.first_packet_sent, s.config.tx_payload_type, s.next_sequence, s.next_timestamp,
                   s.config.ssrc);
  std::copy(payload.begin(), payload.end(), packet.begin() + 12);

  bool restarted = false;
  const int result = s.send_unlocked(lock, false, packet, restarted);
  if (restarted) return kAudioNotRunning;
  // A packet handed to the transport uses up its sequence number and
  // timestamp even when the send fails: it is a lost packet, and SRTP refuses
  // to protect a second packet under the same index.
  s.next_sequence = static_cast<uint16_t>(s.next_sequence + 1);
  s.next_timestamp += s.config.timestamp_step;
  s.samples_sent += count;
  if (result != 0) {
    ++s.counters.rtp_send_failures;
    return result;
  }
  s.first_packet_sent = true;
  s.counters.tx_payload_octets += packet.size() - 12;
  s.counters.tx_bytes += packet.size();
  ++s.counters.tx_packets;
  return 0;
}

int OwnedAudioSession::start_inband_tone(int event) {
  if (event < 0 || event > 15) return kAudioBadArgument;
  Impl& s = *impl_;
  std::lock_guard<std::mutex> lock(s.main_mutex);
  if (!s.running) return kAudioNotRunning;
  s.tone_event = event;
  s.tone_remaining = static_cast<uint64_t>(s.config.pcm_rate) * 150 / 1000;
  s.tone_low_phase = 0;
  s.tone_high_phase = 0;
  return 0;
}

}  // namespace quillon::media
