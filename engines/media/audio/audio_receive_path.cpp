// Received RTP -> jitter buffer -> decoded or concealed playout frames.

#include "engines/media/audio/owned_audio_session_impl.h"
#include "engines/media/codecs/codec_info.h"
#include "engines/media/rtp/rtp_header.h"

namespace quillon::media {
namespace {

// Keeps the frame for concealment and hands it to the sink with the main
// mutex released.
void play(OwnedAudioSession::Impl& s, std::unique_lock<std::mutex>& lock, const std::vector<int16_t>& pcm,
          uint32_t timestamp) {
  s.last_played = pcm;
  const AudioSink sink = s.sink;
  void* user = s.sink_user;
  const int32_t call_id = s.config.call_id;
  const uint32_t rate = s.config.pcm_rate;
  lock.unlock();
  if (sink != nullptr) sink(user, call_id, pcm.data(), pcm.size(), rate, timestamp);
}

}  // namespace

int OwnedAudioSession::receive_rtp(const uint8_t* packet, size_t length) {
  if (packet == nullptr || length == 0) return kAudioBadArgument;
  Impl& s = *impl_;
  std::unique_lock<std::mutex> lock(s.main_mutex);
  if (!s.running) return kAudioNotRunning;
  RtpHeader header;
  if (parse_rtp_header(packet, length, &header) != 0) {
    ++s.counters.rx_errors;
    return kAudioBadRtp;
  }
  if (header.payload_type != s.config.rx_payload_type) {
    // A telephone event of the same stream still uses up a sequence number
    // of the audio; without this the playout would conceal a frame for every
    // event packet and fall one frame further behind each time.
    if (s.jitter != nullptr && s.config.dtmf_payload_type >= 0 &&
        header.payload_type == s.config.dtmf_payload_type &&
        (s.config.remote_ssrc == 0 || header.ssrc == s.config.remote_ssrc)) {
      s.jitter->skip(header.sequence);
    }
    ++s.counters.payload_rejects;
    return kAudioPayloadType;
  }
  if (s.config.remote_ssrc != 0 && header.ssrc != s.config.remote_ssrc) {
    ++s.counters.ssrc_rejects;
    return kAudioSsrc;
  }
  const uint64_t fixed = codec_frame_bytes(s.config.codec, s.config.frame_samples);
  if (fixed != 0 && header.payload_length != fixed) {
    ++s.counters.rx_errors;
    return kAudioSizeMismatch;
  }
  ++s.counters.rx_packets;
  s.counters.rx_bytes += length;
  s.rx_stats->on_rtp_packet(header, s.clock().monotonic_now_us(), s.rtp_clock());

  if (s.jitter != nullptr) {
    const int pushed = s.jitter->push(header.sequence, header.timestamp, header.payload, header.payload_length);
    if (pushed == 0) ++s.counters.rx_frames;
    return pushed;
  }
  std::vector<int16_t> pcm;
  const int decoded = s.codec.decode(header.payload, header.payload_length, pcm);
  if (decoded != 0) {
    ++s.counters.rx_errors;
    return decoded;
  }
  ++s.counters.rx_frames;
  play(s, lock, pcm, header.timestamp);
  return 0;
}

int OwnedAudioSession::pull_frame() {
  Impl& s = *impl_;
  std::unique_lock<std::mutex> lock(s.main_mutex);
  if (!s.running) return kAudioNotRunning;
  if (s.jitter == nullptr) return kAudioBadArgument;
  OwnedJitterFrame frame;
  const int popped = s.jitter->pop(&frame);
  if (popped == kJitterNotReady) {
    ++s.counters.not_ready_pulls;
    return popped;
  }
  if (popped != 0) return popped;
  // One buffer per pulling thread: no allocation per frame.
  thread_local std::vector<int16_t> pcm;
  if (frame.missing) {
    // A codec that conceals itself plays its own guess, which carries the
    // waveform on and leaves the decoder where the listener is; a repeated
    // frame breaks the sound at both ends of the gap, and opus then resumes
    // from audio that was never played.
    if (s.codec.conceal_lost(pcm) != 0) {
      // Fade the last good frame by 3/4 per lost frame.
      if (s.last_played.empty()) {
        pcm.assign(s.config.frame_samples, 0);
      } else {
        pcm = s.last_played;
        for (int16_t& v : pcm) v = static_cast<int16_t>((3 * static_cast<int32_t>(v)) / 4);
      }
    }
    ++s.counters.concealed_frames;
  } else {
    const int decoded = s.codec.decode(frame.payload.data(), frame.payload.size(), pcm);
    if (decoded != 0) {
      ++s.counters.rx_errors;
      return decoded;
    }
  }
  play(s, lock, pcm, frame.timestamp);
  return 0;
}

}  // namespace quillon::media
