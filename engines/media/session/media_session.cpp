/*
 * Carries one media session from reserved ports to running audio or video and back. Reserve
 * creates the session and its UDP transport, activate and reconfigure set format, keys and remote
 * endpoint and then start the media, deactivate stops it but keeps the transport, and destroy
 * takes everything down. Received packets come back through transport callbacks that hold the raw
 * session pointer and go to the audio session or, by call id, to the video code. The audio session
 * is shared through a pointer guarded by audio_mutex, and video sessions are found by call id in a
 * table with its own mutex.
 */
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <new>
#include <random>

#include "engines/media/audio/audio_packet_exit.h"
#include "engines/media/audio_device/windows_audio_device.h"
#include "engines/media/codecs/codec_info.h"
#include "engines/media/rtp/rtcp_packet.h"
#include "engines/media/rtp/rtp_header.h"
#include "engines/media/session/media_session_state.h"
#include "engines/media/srtp/owned_srtp_context.h"
#include "engines/media/video/owned_video.h"
#include "engines/media/video_rtp/video_rtp.h"
#include "engines/media/zrtp/owned_zrtp_session_impl.h"

namespace quillon::media {
namespace {

// Both ends of the range are included, so a lowest of 1 rules out zero and 0 gives the full range.
// The generator is shared by the process and seeded once, under the same lock that guards each
// draw.
uint32_t random_u32(uint32_t lowest) {
  static std::mutex mutex;
  static std::mt19937 generator;
  static bool seeded = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (!seeded) {
    std::random_device device;
    generator.seed(device());
    seeded = true;
  }
  std::uniform_int_distribution<uint32_t> pick(lowest, 0xFFFFFFFFu);
  return pick(generator);
}

// A steady clock is used so that a change of the wall clock cannot distort the gaps measured from
// it.
int64_t steady_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The audio session's packet exit: notes where the stream stands, then hands
// the packet to the call's transport.
int send_audio_noting_run(AudioRtpRun* run, bool rtcp, const uint8_t* data, size_t length) {
  // An RTP header takes at least 12 bytes. Shorter data and RTCP are still sent, but leave the
  // noted position alone.
  if (!rtcp && data != nullptr && length >= 12) {
    // The sequence number is big-endian: bytes 0x12 and 0x34 give 0x1234, which is 4660.
    run->last_sequence.store(static_cast<uint16_t>(data[2] << 8 | data[3]), std::memory_order_relaxed);
    // Telephone events carry the timestamp of their start: only audio
    // packets mark where the media clock stands.
    if ((data[1] & 0x7F) == run->payload_type.load(std::memory_order_relaxed)) {
      run->last_timestamp.store(static_cast<uint32_t>(data[4]) << 24 | static_cast<uint32_t>(data[5]) << 16 |
                                    static_cast<uint32_t>(data[6]) << 8 | data[7],
                                std::memory_order_relaxed);
      run->last_sent_us.store(steady_us(), std::memory_order_relaxed);
    }
    // Stored last with release order. The acquire load in continue_audio_run pairs with it, so
    // whoever sees true also sees the sequence number stored above.
    run->sent.store(true, std::memory_order_release);
  }
  // The packet was noted before this call, so its sequence number counts as used even when the
  // transport reports an error.
  return send_audio_packet_for_call(run->call_id, rtcp, data, length);
}

// Sequence number and timestamp the next audio session starts from: the
// stream's random start while nothing went out, else one past the last
// packet, with the timestamp advanced by the time that passed meanwhile.
void continue_audio_run(AudioRtpRun& run, uint32_t rtp_clock, uint32_t step, OwnedAudioSessionConfig& config) {
  if (!run.sent.load(std::memory_order_acquire)) {
    config.initial_sequence = run.first_sequence;
    config.initial_timestamp = run.first_timestamp;
    return;
  }
  // The cast wraps the counter as RTP expects: 65535 is followed by 0.
  config.initial_sequence = static_cast<uint16_t>(run.last_sequence.load(std::memory_order_relaxed) + 1);
  const int64_t elapsed_us = std::max<int64_t>(0, steady_us() - run.last_sent_us.load(std::memory_order_relaxed));
  // The advance is at least one frame. With a clock of 8000 and a step of 160, a gap of one second
  // gives 8000 ticks, while a gap of 5 ms would give only 40, so 160 is used and the timestamp
  // still moves on by a whole frame.
  const uint64_t advance = std::max<uint64_t>(step, static_cast<uint64_t>(elapsed_us) * rtp_clock / 1000000);
  // Unsigned addition wraps at 32 bits, which is how RTP timestamps run over.
  config.initial_timestamp = run.last_timestamp.load(std::memory_order_relaxed) + static_cast<uint32_t>(advance);
}

// Keyed by call id and holding plain pointers that it does not own. Hold video_table_mutex for
// each access; destroy takes the entry out before the session is freed.
std::map<int32_t, qv_owned_media_session*>& video_table() {
  static std::map<int32_t, qv_owned_media_session*> table;
  return table;
}

// Returns a counted copy, so the audio session stays alive for the caller even if destroy_audio
// swaps it out a moment later. The lock is released before the caller uses the copy.
std::shared_ptr<OwnedAudioSession> audio_of(qv_owned_media_session& s) {
  std::lock_guard<std::mutex> lock(s.audio_mutex);
  return s.audio;
}

void on_audio_rtp(void* owner, int32_t, const uint8_t* bytes, size_t length) {
  auto& s = *static_cast<qv_owned_media_session*>(owner);
  // Packets that arrive before the media starts or after stop_media cleared the flag are dropped
  // here.
  if (!s.active) return;
  if (auto audio = audio_of(s)) audio->receive_rtp(bytes, length);
}

void on_audio_rtcp(void* owner, int32_t, const uint8_t* bytes, size_t length) {
  auto& s = *static_cast<qv_owned_media_session*>(owner);
  if (!s.active) return;
  if (auto audio = audio_of(s)) audio->receive_rtcp(bytes, length);
}

void on_video_rtp(void* owner, int32_t, const uint8_t* bytes, size_t length) {
  auto& s = *static_cast<qv_owned_media_session*>(owner);
  // Tests video_receiving and not active, because the ICE path sets video_receiving while checks
  // still run. Packets that come in that early still reach receive_video_rtp; only the key frame
  // request below waits for active.
  if (!s.video_receiving || length < 12) return;
  RtpHeader header;
  if (s.active && parse_rtp_header(bytes, length, &header) == 0) {
    // The exchange makes a new sender trigger one picture loss indication. start_video resets the
    // stored value to 0, so a first packet from SSRC 500 asks for a key frame, and the next ones
    // from 500 do not.
    if (s.last_remote_video_ssrc.exchange(header.ssrc) != header.ssrc) {
      send_rtcp_pli(*s.transport, s.local_ssrc, header.ssrc);
    }
  }
  // Reached even when the header did not parse; the length test above is the only one that stops a
  // packet while receiving is on.
  receive_video_rtp(s.call_id, bytes, length);
}

void on_video_rtcp(void* owner, int32_t, const uint8_t* bytes, size_t length) {
  auto& s = *static_cast<qv_owned_media_session*>(owner);
  if (!s.active || bytes == nullptr || length == 0) return;
  // One RTCP datagram can hold several reports, so a list of lost packets and a key frame request
  // are both looked for, and one does not rule out the other.
  RtcpNackList nacks;
  if (parse_rtcp_nacks(bytes, length, &nacks) && !nacks.sequences.empty()) {
    retransmit_video_rtp(s.call_id, nacks.media_ssrc, nacks.sequences.data(), nacks.sequences.size());
  }
  if (rtcp_requests_keyframe(bytes, length)) owned_video_request_key_frame(s.call_id);
}

// Called with the played samples of the audio session; user is the session pointer that
// prepare_audio passed to start. The recorder takes them as its right channel before they go to
// the device.
void playout_sink(void* user, int32_t call_id, const int16_t* samples, size_t count, uint32_t, uint32_t) {
  auto& s = *static_cast<qv_owned_media_session*>(user);
  if (s.recorder.is_recording()) s.recorder.append_right_channel(samples, count);
  push_windows_audio_playout(call_id, samples, count);
}

bool valid_reserve(const qv_owned_media_reserve_config* c) {
  // The size tells which layout the caller filled in. The quality of service fields are read only
  // at size 32, here and in reserve, so a caller with the 20-byte form is never read past its end.
  if (c->size != 20 && c->size != 32) return false;
  if (c->call_id < 0 || c->kind > 1 || (c->address_family != 4 && c->address_family != 6) || c->rtcp_mux > 1) {
    return false;
  }
  if (c->size == 32) {
    if (c->qos_given > 1) return false;
    if (c->qos_given == 1 && (c->rtp_traffic_class > 255 || c->rtcp_traffic_class < 0 || c->rtcp_traffic_class > 255)) {
      return false;
    }
  }
  return true;
}

// Receive format, keys and remote endpoint of the direct path.
int apply_transport_settings(qv_owned_media_session& s, const qv_owned_media_activate_config& c) {
  OwnedUdpTransportSession& t = *s.transport;
  // A nonzero clock rate means a format was set earlier in this session's life. The first format
  // goes through set_receive_format, a different one through change_receive_format, and an
  // unchanged one is left alone.
  if (s.receive_clock_rate != 0) {
    if (s.receive_payload_type != c.receive_payload_type || s.receive_clock_rate != c.clock_rate) {
      if (t.change_receive_format(c.receive_payload_type, static_cast<int32_t>(c.clock_rate)) != 0) return kMediaFormat;
    }
  } else if (t.set_receive_format(c.receive_payload_type, static_cast<int32_t>(c.clock_rate)) != 0) {
    return kMediaFormat;
  }
  // Noted only after the transport took the format, so after a refusal the next attempt still
  // compares with the format really in use.
  s.receive_payload_type = c.receive_payload_type;
  s.receive_clock_rate = c.clock_rate;
  if (s.kind == kMediaAudio) t.set_telephone_event_payload_type(c.telephone_event_payload_type);
  if (const int keys = apply_keys(s, c); keys != 0) return keys;
  if (t.set_remote_endpoint(c.remote_address, c.remote_rtp_port, c.remote_rtcp_port) != 0) return kMediaRemoteRefused;
  return kMediaOk;
}

int start_media_for(qv_owned_media_session& s, const qv_owned_media_activate_config& c) {
  if (s.kind == kMediaAudio) {
    // The audio session must exist before the device starts, since start_audio_device hands it
    // over and fails without it.
    if (const int prepared = prepare_audio(&s, &c); prepared != 0) return prepared;
    if (s.transport->start_media() != 0) return kMediaFormat;
    // Set before the device starts, because start_audio_device reads the direction from the
    // session and not from the config.
    s.direction = c.direction;
    return start_audio_device(s);
  }
  // Set before the transport starts, so that on_video_rtp already lets through packets that arrive
  // at once. If the start fails, receiving is switched off again.
  s.video_sending = c.direction == 0 || c.direction == 1;
  s.video_receiving = c.direction == 0 || c.direction == 2;
  if (s.transport->start_media() != 0) {
    s.video_receiving = false;
    return kMediaFormat;
  }
  s.direction = c.direction;
  start_video(s, c.direction, c.send_payload_type, c.receive_payload_type);
  return kMediaOk;
}

// The direct path: transport settings, then audio or video. A failure
// leaves the session stopped with no audio session, so a retry starts clean.
int apply_and_start(qv_owned_media_session& s, const qv_owned_media_activate_config& c, bool restart) {
  int result = kMediaOk;
  try {
    if (restart) {
      // The device and the receive flags are stopped before the audio session goes, since the
      // device was given a plain pointer to it. The recording is kept so that it can go on with
      // the new audio session.
      stop_media(s, true);
      destroy_audio(s);
    }
    result = apply_transport_settings(s, c);
    if (result == kMediaOk) result = start_media_for(s, c);
  } catch (...) {
    // An exception becomes a result code, so the cleanup below runs for it as for any other
    // failure.
    result = kMediaInternal;
  }
  if (result != kMediaOk) {
    stop_media(s);
    destroy_audio(s);
  }
  return result;
}

}  // namespace

// Guards the table and also the life of the sessions found in it: destroy must take this mutex to
// remove its entry, so a session looked up under the lock cannot be freed until the lock is
// released.
std::mutex& video_table_mutex() {
  static std::mutex m;
  return m;
}

// The caller must hold video_table_mutex and use the result only while holding it. Null means that
// no video session has this call id.
qv_owned_media_session* video_session_locked(int32_t call_id) {
  auto it = video_table().find(call_id);
  return it == video_table().end() ? nullptr : it->second;
}

void apply_video_sending(qv_owned_media_session& s) {
  // Two conditions must agree: what the negotiated direction allows and what the caller switched
  // on. With direction 2 nothing is sent even if sending is allowed, and the caller's choice is
  // kept for a later direction 0 or 1.
  const bool enabled = s.video_sending && s.video_sending_allowed;
  set_video_sending_for_call(s.call_id, enabled);
  owned_video_switch_sending(s.call_id, enabled);
}

bool valid_activate_config(const qv_owned_media_session* session, const qv_owned_media_activate_config* c) {
  if (session == nullptr || c == nullptr || c->size != sizeof(qv_owned_media_activate_config)) return false;
  if (c->remote_address == nullptr || c->remote_address[0] == '\0') return false;
  if (c->remote_rtp_port == 0 || c->remote_rtcp_port == 0) return false;
  // RTP payload types have seven bits, hence 127. Of the directions, 0 sends and receives video, 1
  // only sends, 2 only receives and 3 does neither.
  if (c->send_payload_type > 127 || c->receive_payload_type > 127 || c->clock_rate == 0 || c->direction > 3) {
    return false;
  }
  if (session->kind == kMediaAudio &&
      (c->audio_codec > 7 || c->telephone_event_payload_type < -1 || c->telephone_event_payload_type > 127)) {
    return false;
  }
  // A suite of -1 means no SRTP, and then no key may be given at all. Keys without a suite are
  // refused instead of being silently ignored.
  if (c->srtp_suite == -1) {
    return c->local_key == nullptr && c->remote_key == nullptr && c->local_key_length == 0 &&
           c->remote_key_length == 0;
  }
  if (c->srtp_suite < 0 || c->srtp_suite > 7) return false;
  // Each key comes with its salt in one block, whose length must match the suite exactly on both
  // sides.
  const size_t length = srtp_key_salt_length(c->srtp_suite);
  return c->local_key != nullptr && c->remote_key != nullptr && c->local_key_length == length &&
         c->remote_key_length == length;
}

int apply_keys(qv_owned_media_session& s, const qv_owned_media_activate_config& c) {
  // Clearing matters on a reconfigure: without it a change to plain RTP would leave the earlier
  // keys in the transport.
  if (c.srtp_suite < 0) {
    s.transport->clear_srtp();
    return kMediaOk;
  }
  if (s.transport->set_srtp_keys(c.srtp_suite, c.local_key, c.local_key_length, c.remote_key,
                                 c.remote_key_length) != 0) {
    return kMediaSecurity;
  }
  return kMediaOk;
}

// Safe to call on a session that is not running, which the failure paths rely on. It leaves
// s.audio in place, so callers that want the audio session gone call destroy_audio afterwards,
// once the device no longer uses it.
void stop_media(qv_owned_media_session& s, bool keep_recording) {
  // The flags fall first, so the receive callbacks turn packets away while the rest is being
  // stopped.
  s.video_receiving = false;
  s.video_sending = false;
  s.active = false;
  // The tap comes off before the recorder may stop. It comes off for a kept recording too;
  // prepare_audio then connects the recorder to the next audio session.
  if (auto audio = audio_of(s)) audio->set_capture_tap(nullptr, nullptr);
  if (!keep_recording) s.recorder.stop();
  if (s.kind == kMediaVideo) {
    owned_video_stop(s.call_id);
  } else {
    stop_windows_audio(s.call_id);
  }
  s.ice_media_prepared = false;
  // With rate and frame size at zero, start_audio_device refuses until prepare_audio has run
  // again.
  s.audio_sample_rate = 0;
  s.samples_per_frame = 0;
}

void destroy_audio(qv_owned_media_session& s) {
  std::shared_ptr<OwnedAudioSession> audio;
  {
    // Only the swap happens under the lock. Stopping outside it keeps receive callbacks from
    // waiting on audio_mutex meanwhile, and a callback that already holds a copy keeps the object
    // alive until it is done.
    std::lock_guard<std::mutex> lock(s.audio_mutex);
    audio.swap(s.audio);
  }
  if (audio != nullptr) audio->stop();
}

int start_audio_device(qv_owned_media_session& s) {
  std::shared_ptr<OwnedAudioSession> audio = audio_of(s);
  if (audio == nullptr || s.audio_sample_rate == 0 || s.samples_per_frame == 0) return kMediaAudioSession;
  // Set before the device starts, so received audio is accepted from the first moment; taken back
  // if the start fails.
  s.active = true;
  if (start_windows_audio(s.call_id, audio.get(), s.transport.get(), s.audio_sample_rate,
                          static_cast<uint32_t>(s.samples_per_frame), s.direction == 0,
                          s.direction == 0 || s.direction == 2) != 0) {
    s.active = false;
    return kMediaAudioDevice;
  }
  return kMediaOk;
}

void start_video(qv_owned_media_session& s, uint32_t direction, uint8_t send_payload_type,
                 uint8_t receive_payload_type) {
  s.video_sending = direction == 0 || direction == 1;
  s.video_receiving = direction == 0 || direction == 2;
  // Forgetting the last sender makes the next valid video packet ask for a key frame, which a
  // freshly started decoder needs.
  s.last_remote_video_ssrc = 0;
  s.active = true;
  owned_video_start(s.call_id, send_payload_type, receive_payload_type, s.local_ssrc);
  // Comes after owned_video_start, so that the sending switch acts on the video just started.
  apply_video_sending(s);
}

// Builds and starts the audio session but not the device. The direct path starts the device right
// afterwards, while the ICE path waits for the connection, so rate and frame size are left in the
// session for start_audio_device.
int prepare_audio(qv_owned_media_session* session, const qv_owned_media_activate_config* c) {
  if (session == nullptr || c == nullptr) return kMediaInvalid;
  qv_owned_media_session& s = *session;
  const int32_t codec = static_cast<int32_t>(c->audio_codec);
  // Zero stands for the usual 20 ms. The only other length taken is 30 ms, and only with iLBC.
  const int32_t duration = c->frame_duration_ms == 0 ? 20 : c->frame_duration_ms;
  // Checked before anything is created, so a refusal leaves no audio session.
  if (duration != 20 && !(duration == 30 && codec == kCodecIlbc)) {
    destroy_audio(s);
    return kMediaInvalid;
  }
  // The old session must be stopped before continue_audio_run reads the last packet sent.
  // Otherwise it could still send, and the new session would reuse its sequence numbers.
  destroy_audio(s);
  const uint32_t rate = (codec == kCodecG722 || codec == kCodecAmrWb) ? 16000 : 8000;
  OwnedAudioSessionConfig config;
  config.call_id = s.call_id;
  config.codec = codec;
  config.tx_payload_type = c->send_payload_type;
  config.rx_payload_type = c->receive_payload_type;
  config.dtmf_payload_type = c->telephone_event_payload_type;
  config.ssrc = s.local_ssrc;
  config.pcm_rate = rate;
  // Samples in one frame: 16000 for 20 ms gives 320, and 8000 for 30 ms gives 240.
  config.frame_samples = static_cast<uint64_t>(rate) * static_cast<uint64_t>(duration) / 1000;
  // The RTP clock is asked for separately because it can differ from the sample rate: G.722 is
  // sampled at 16000 but has an RTP clock of 8000.
  const uint32_t rtp_clock = codec_rtp_clock_rate(codec);
  // The step is one frame in clock ticks, 8000 / 1000 * 20 = 160.
  continue_audio_run(s.audio_rtp, rtp_clock, rtp_clock / 1000 * static_cast<uint32_t>(duration), config);
  s.audio_rtp.payload_type.store(c->send_payload_type, std::memory_order_relaxed);
  // The callback keeps a plain pointer into the session, so the audio session must be stopped
  // before the media session is deleted.
  AudioRtpRun* run = &s.audio_rtp;
  config.packet_out = [run](bool rtcp, const uint8_t* data, size_t length) {
    return send_audio_noting_run(run, rtcp, data, length);
  };
  config.codec_option = c->amr_mode;
  config.codec_flag = c->amr_octet_aligned != 0 ? 1 : 0;
  config.jitter_minimum = 3;
  config.jitter_capacity = 64;
  config.jitter_adaptive = 1;
  config.jitter_target_limit = 8;
  config.jitter_miss_limit = 3;
  config.jitter_shrink_after = 500;
  // A weak pointer, so the statistics callback does not keep the transport alive after the session
  // lets go of it.
  std::weak_ptr<OwnedUdpTransportSession> weak = s.transport;
  config.extra_stats_json = [weak] {
    auto transport = weak.lock();
    return transport != nullptr ? transport->security_json() : std::string();
  };
  auto audio = std::make_shared<OwnedAudioSession>();
  // On failure s.audio stays empty, because the new object is not published until it runs.
  if (audio->start(config, &playout_sink, &s) != 0) {
    audio->stop();
    return kMediaAudioSession;
  }
  // A recording kept across a renegotiation goes on; a file cannot change
  // its sample rate, so a codec of another rate ends it.
  if (s.recorder.is_recording()) {
    if (rate == s.recording_sample_rate) {
      audio->set_capture_tap(&OwnedWavRecorder::capture_tap, &s.recorder);
    } else {
      s.recorder.stop();
    }
  }
  {
    // Published only now, started and with its tap in place, so the receive callbacks find either
    // no audio session or a complete one.
    std::lock_guard<std::mutex> lock(s.audio_mutex);
    s.audio = std::move(audio);
  }
  s.audio_sample_rate = rate;
  s.samples_per_frame = config.frame_samples;
  return kMediaOk;
}

}  // namespace quillon::media

using namespace quillon::media;

extern "C" {

int qv_owned_media_session_reserve(const qv_owned_media_reserve_config* config, qv_owned_media_session** session,
                                   uint16_t* rtp_port, uint16_t* rtcp_port) {
  // A refused config leaves the outputs untouched. After that they are cleared, and the session
  // pointer is filled in as the last step, so any later failure leaves it null.
  if (config == nullptr || session == nullptr || rtp_port == nullptr || rtcp_port == nullptr) return kMediaInvalid;
  if (!valid_reserve(config)) return kMediaInvalid;
  *session = nullptr;
  *rtp_port = 0;
  *rtcp_port = 0;
  static std::once_flag zrtp_once;
  try {
    // Runs once for the whole process. If the installation throws, call_once does not count it and
    // the next reserve tries again.
    std::call_once(zrtp_once, [] { install_owned_zrtp_session_factory(); });
    // Until release at the end, this owner frees the session on every early return and exception.
    auto s = std::unique_ptr<qv_owned_media_session>(new (std::nothrow) qv_owned_media_session);
    if (s == nullptr) return kMediaInternal;
    s->call_id = config->call_id;
    s->kind = static_cast<uint8_t>(config->kind);
    s->ipv6 = config->address_family == 6;
    s->rtcp_mux = config->rtcp_mux == 1;
    // Drawn from 1 upward, so the local SSRC is never zero.
    s->local_ssrc = random_u32(1);
    s->audio_rtp.call_id = s->call_id;
    s->audio_rtp.first_sequence = static_cast<uint16_t>(random_u32(0));
    s->audio_rtp.first_timestamp = random_u32(0);
    s->transport = std::make_shared<OwnedUdpTransportSession>();
    OwnedUdpTransportConfig tc;
    tc.call_id = s->call_id;
    tc.media_kind = s->kind;
    // The config names the address family 4 or 6; the transport takes 0 or 1.
    tc.address_family = s->ipv6 ? 1 : 0;
    tc.rtcp_mux = s->rtcp_mux;
    if (config->size == 32 && config->qos_given == 1) {
      tc.qos_enabled = true;
      tc.rtp_traffic_class = static_cast<int32_t>(config->rtp_traffic_class);
      tc.rtcp_traffic_class = config->rtcp_traffic_class;
    }
    tc.follow_source = true;
    // The payload type to receive is not known yet. Activation, or the preparation for ICE, sets
    // the real format later.
    tc.receive_payload_type = -1;
    tc.receive_ssrc = 0;
    tc.clock_rate = s->kind == kMediaVideo ? 90000 : 8000;
    tc.local_ssrc = s->local_ssrc;
    tc.report_interval_ms = s->kind == kMediaVideo ? 5000 : 0;
    tc.keepalive_interval_ms = s->kind == kMediaVideo ? 0 : 15000;
    tc.datagram_size = 65535;
    OwnedUdpTransportCallbacks callbacks;
    // The callbacks get the session's address, so the transport has to be closed before the
    // session is deleted.
    callbacks.owner = s.get();
    callbacks.on_rtp = s->kind == kMediaVideo ? &on_video_rtp : &on_audio_rtp;
    callbacks.on_rtcp = s->kind == kMediaVideo ? &on_video_rtcp : &on_audio_rtcp;
    if (s->transport->reserve(tc, callbacks) != 0) return kMediaInternal;
    *rtp_port = s->transport->local_rtp_port();
    *rtcp_port = s->transport->local_rtcp_port();
    if (s->kind == kMediaVideo) {
      std::lock_guard<std::mutex> lock(video_table_mutex());
      // A second video session with the same call id takes over the entry, which is why destroy
      // compares pointers before it erases.
      video_table()[s->call_id] = s.get();
    }
    *session = s.release();
    return kMediaOk;
  } catch (...) {
    return kMediaInternal;
  }
}

int qv_owned_media_session_activate(qv_owned_media_session* session, const qv_owned_media_activate_config* config) {
  if (!valid_activate_config(session, config)) return kMediaInvalid;
  // An active session is changed through reconfigure, and one with ICE gets its media through the
  // ICE calls.
  if (session->active || session->ice != nullptr) return kMediaBusy;
  return apply_and_start(*session, *config, false);
}

int qv_owned_media_session_reconfigure(qv_owned_media_session* session,
                                       const qv_owned_media_activate_config* config) {
  if (!valid_activate_config(session, config)) return kMediaInvalid;
  // A zero clock rate means no receive format was ever set, so there is nothing to reconfigure.
  if (session->transport == nullptr || session->receive_clock_rate == 0) return kMediaInvalid;
  return apply_and_start(*session, *config, true);
}

int qv_owned_media_session_select_rtcp_mux(qv_owned_media_session* session, uint32_t enabled) {
  if (session == nullptr || enabled > 1) return kMediaInvalid;
  qv_owned_media_session& s = *session;
  // Asking for the present setting succeeds even while media runs. A real change needs an idle
  // session without ICE, and is noted only once the transport has taken it.
  if (s.rtcp_mux == (enabled == 1)) return kMediaOk;
  if (s.active || s.ice != nullptr) return kMediaBusy;
  if (s.transport->select_rtcp_mux(enabled == 1) != 0) return kMediaInvalid;
  s.rtcp_mux = enabled == 1;
  return kMediaOk;
}

int qv_owned_media_session_deactivate(qv_owned_media_session* session) {
  if (session == nullptr) return kMediaInvalid;
  qv_owned_media_session& s = *session;
  try {
    // Only a new ICE run follows; the recording goes on once it connects.
    stop_media(s, true);
    // The ICE session goes before ice_transport, because its agent holds a plain pointer to that
    // object. The UDP transport and its ports stay reserved.
    if (s.ice != nullptr) {
      s.ice->cancel();
      s.ice.reset();
      s.ice_transport.reset();
    }
    destroy_audio(s);
  } catch (...) {
    return kMediaDeactivate;
  }
  return kMediaOk;
}

void qv_owned_media_session_destroy(qv_owned_media_session* session) {
  if (session == nullptr) return;
  qv_owned_media_session& s = *session;
  if (s.kind == kMediaVideo) {
    // Removal comes first, so functions that look a session up by call id can no longer find it.
    // Taking the lock also waits for one that is using it now.
    std::lock_guard<std::mutex> lock(video_table_mutex());
    auto it = video_table().find(s.call_id);
    if (it != video_table().end() && it->second == session) video_table().erase(it);
  }
  try {
    stop_media(s);
    if (s.ice != nullptr) {
      s.ice->cancel();
      s.ice.reset();
    }
    s.ice_transport.reset();
    // Closed before the session is deleted, since the transport's callbacks point at it.
    s.transport->close();
    if (s.kind == kMediaVideo) {
      forget_video_rtp(s.call_id);
    } else {
      destroy_audio(s);
      forget_windows_audio_call(s.call_id);
    }
  } catch (...) {
  }
  s.transport.reset();
  delete session;
}

}  // extern "C"
