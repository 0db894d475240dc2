#include "engines/media/audio/owned_audio_session.h"

#include <charconv>
#include <cstring>
#include <map>
#include <random>

#include "engines/media/audio/owned_audio_session_impl.h"
#include "engines/media/codecs/codec_info.h"
#include "engines/media/audio/audio_packet_exit.h"

namespace quillon::media {
namespace {

std::mutex& registry_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<int32_t, std::weak_ptr<OwnedAudioSession::Impl>>& registry() {
  static std::map<int32_t, std::weak_ptr<OwnedAudioSession::Impl>> sessions;
  return sessions;
}

uint32_t draw_ssrc() {
  thread_local std::mt19937 generator{std::random_device{}()};
  const uint32_t value = generator();
  return value == 0 ? 1 : value;
}

// Numbers in the JSON never follow the process locale (the UI sets one).
void append_real(std::string& out, double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
  out.append(buffer, result.ptr);
}

void append_integer(std::string& out, uint64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  out.append(buffer, result.ptr);
}

void append_json_string(std::string& out, const char* text) {
  out.push_back('"');
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '"' || *p == '\\') out.push_back('\\');
    out.push_back(*p);
  }
  out.push_back('"');
}

std::string render_json(const OwnedAudioSessionConfig& config, const OwnedAudioStats& s) {
  const double clock = codec_rtp_clock_rate(config.codec);
  std::string out = "{\"codec\":";
  append_json_string(out, codec_name(config.codec));
  out += ",\"sampleRate\":";
  append_integer(out, config.pcm_rate);
  out += ",\"txPackets\":";
  append_integer(out, s.tx_packets);
  out += ",\"rxPackets\":";
  append_integer(out, s.rx_packets);
  out += ",\"txBytes\":";
  append_integer(out, s.tx_bytes);
  out += ",\"rxBytes\":";
  append_integer(out, s.rx_bytes);
  out += ",\"rxLost\":";
  append_integer(out, s.rx_cumulative_lost > 0 ? static_cast<uint64_t>(s.rx_cumulative_lost) : 0);
  out += ",\"rxDiscarded\":";
  append_integer(out, s.jitter_overflow + s.jitter_late);
  out += ",\"rxJitterMs\":";
  append_real(out, s.rx_interarrival_jitter * 1000.0 / clock);
  out += ",\"txLost\":";
  if (s.peer_report_seen) {
    append_integer(out, s.peer_cumulative_lost > 0 ? static_cast<uint64_t>(s.peer_cumulative_lost) : 0);
  } else {
    out += "null";
  }
  out += ",\"txJitterMs\":";
  if (s.peer_report_seen) {
    append_real(out, s.peer_jitter * 1000.0 / clock);
  } else {
    out += "null";
  }
  out += ",\"rttMs\":";
  if (s.rtt_valid) {
    append_real(out, s.rtt_ms);
  } else {
    out += "null";
  }
  if (config.extra_stats_json) out += config.extra_stats_json();
  out += "}";
  return out;
}

}  // namespace

uint32_t OwnedAudioSession::Impl::rtp_clock() const { return codec_rtp_clock_rate(config.codec); }

OwnedAudioStats OwnedAudioSession::Impl::assemble_stats() const {
  OwnedAudioStats out = counters;
  const RtpReceiveSnapshot rx = rx_stats->snapshot();
  out.rx_expected = rx.expected;
  out.rx_cumulative_lost = rx.lost;
  out.rx_duplicates = rx.duplicates;
  out.rx_out_of_order = rx.reordered;
  out.rx_interarrival_jitter = rx.jitter;
  if (jitter != nullptr) {
    const OwnedJitterBufferStats j = jitter->stats();
    out.jitter_duplicates = j.duplicates;
    out.jitter_late = j.late;
    out.jitter_overflow = j.overflow;
    out.jitter_resets = j.resets;
    out.jitter_underruns = j.underruns;
    out.jitter_target_increases = j.target_increases;
    out.jitter_target_decreases = j.target_decreases;
    out.jitter_queued = j.queued;
    out.jitter_target_depth = j.target_depth;
  }
  return out;
}

int OwnedAudioSession::Impl::send_unlocked(std::unique_lock<std::mutex>& lock, bool rtcp,
                                           const std::vector<uint8_t>& packet, bool& restarted) {
  const int32_t call_id = config.call_id;
  const uint64_t before = generation;
  // Copied so a restart meanwhile cannot change the exit under us.
  const AudioPacketOut out = config.packet_out;
  lock.unlock();
  int result;
  if (out) {
    result = out(rtcp, packet.data(), packet.size());
  } else {
    result = send_audio_packet_for_call(call_id, rtcp, packet.data(), packet.size());
  }
  lock.lock();
  restarted = generation != before;
  return result;
}

OwnedAudioSession::OwnedAudioSession() : impl_(std::make_shared<Impl>()) {}

OwnedAudioSession::~OwnedAudioSession() { stop(); }

int OwnedAudioSession::start(const OwnedAudioSessionConfig& config, AudioSink sink, void* sink_user) {
  if (config.call_id < 0 || config.tx_payload_type > 127 || config.rx_payload_type > 127 ||
      config.dtmf_payload_type < -1 || config.dtmf_payload_type > 127 || config.frame_samples == 0 ||
      config.frame_samples > 960 ||
      (config.jitter_minimum != 0 &&
       (config.jitter_capacity < config.jitter_minimum || config.jitter_capacity > 1024))) {
    return kAudioBadArgument;
  }
  Impl& s = *impl_;
  std::unique_lock<std::mutex> lock(s.main_mutex);
  s.running = false;
  s.config = config;
  if (s.config.pcm_rate == 0) s.config.pcm_rate = codec_pcm_rate(s.config.codec);
  if (s.config.timestamp_step == 0) {
    const uint64_t scaled = s.config.frame_samples * codec_rtp_clock_rate(s.config.codec);
    if (scaled % s.config.pcm_rate != 0) return kAudioBadArgument;
    s.config.timestamp_step = static_cast<uint32_t>(scaled / s.config.pcm_rate);
  }
  const int opened = s.codec.open(s.config.codec, static_cast<int32_t>(s.config.pcm_rate),
                                  s.config.frame_samples, s.config.codec_option, s.config.codec_flag != 0);
  if (opened != 0) return opened;
  if (s.config.ssrc == 0) s.config.ssrc = draw_ssrc();

  s.sink = sink;
  s.sink_user = sink_user;
  s.next_sequence = s.config.initial_sequence;
  s.next_timestamp = s.config.initial_timestamp;
  s.samples_sent = 0;

  s.counters = OwnedAudioStats{};
  s.rx_stats->reset();
  s.lsr = 0;
  s.sr_arrival_us = 0;
  s.sr_history.clear();

  s.jitter.reset();
  if (s.config.jitter_minimum != 0) {
    OwnedJitterBufferConfig jc;
    jc.minimum = s.config.jitter_minimum;
    jc.capacity = s.config.jitter_capacity;
    jc.timestamp_step = s.config.timestamp_step;
    jc.adaptive = s.config.jitter_adaptive != 0;
    jc.target_limit = s.config.jitter_target_limit;
    jc.miss_limit = s.config.jitter_miss_limit;
    jc.shrink_after = s.config.jitter_shrink_after;
    s.jitter = OwnedJitterBuffer::create(jc);
  }

  s.last_played.clear();
  s.event_queue.clear();
  s.event_active = false;
  s.event_duration = 0;
  s.end_packets = 0;
  s.tone_event = -1;
  s.tone_remaining = 0;
  s.first_packet_sent = false;

  s.running = true;
  ++s.generation;
  {
    std::lock_guard<std::mutex> json_lock(s.json_mutex);
    s.cached_json.clear();
  }
  {
    std::lock_guard<std::mutex> registry_lock(registry_mutex());
    auto& map = registry();
    for (auto it = map.begin(); it != map.end();) {
      const auto held = it->second.lock();
      if (held == nullptr || held == impl_) {
        it = map.erase(it);
      } else {
        ++it;
      }
    }
    map[s.config.call_id] = impl_;
  }
  return 0;
}

void OwnedAudioSession::stop() {
  Impl& s = *impl_;
  std::lock_guard<std::mutex> lock(s.main_mutex);
  ++s.generation;
  s.running = false;
  s.codec.close();
  s.sink = nullptr;
  s.sink_user = nullptr;
  s.last_played.clear();
  s.event_queue.clear();
  s.event_active = false;
  s.tone_event = -1;
  s.tone_remaining = 0;
}

void OwnedAudioSession::set_capture_tap(CaptureTap tap, void* user) {
  std::lock_guard<std::mutex> lock(impl_->main_mutex);
  impl_->capture_tap = tap;
  impl_->capture_user = tap != nullptr ? user : nullptr;
}

OwnedAudioStats OwnedAudioSession::stats() const {
  std::lock_guard<std::mutex> lock(impl_->main_mutex);
  return impl_->assemble_stats();
}

uint32_t OwnedAudioSession::ssrc() const {
  std::lock_guard<std::mutex> lock(impl_->main_mutex);
  return impl_->config.ssrc;
}

std::string OwnedAudioSession::stats_json(int32_t call_id) {
  std::shared_ptr<Impl> session;
  {
    std::lock_guard<std::mutex> registry_lock(registry_mutex());
    const auto it = registry().find(call_id);
    if (it != registry().end()) session = it->second.lock();
  }
  if (session == nullptr) return "null";
  std::unique_lock<std::mutex> lock(session->main_mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    std::lock_guard<std::mutex> json_lock(session->json_mutex);
    return session->cached_json.empty() ? "null" : session->cached_json;
  }
  const OwnedAudioSessionConfig config = session->config;
  const OwnedAudioStats stats = session->assemble_stats();
  lock.unlock();
  std::string text = render_json(config, stats);
  std::lock_guard<std::mutex> json_lock(session->json_mutex);
  session->cached_json = text;
  return text;
}

}  // namespace quillon::media

extern "C" size_t qv_owned_media_copy_audio_stats_json(int32_t call_id, char* buffer, size_t capacity) {
  try {
    const std::string text = quillon::media::OwnedAudioSession::stats_json(call_id);
    if (buffer != nullptr && capacity != 0) {
      const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
      std::memcpy(buffer, text.data(), n);
      buffer[n] = '\0';
    }
    return text.size() + 1;
  } catch (...) {
    // Nothing may cross the C interface.
    if (buffer != nullptr && capacity != 0) buffer[0] = '\0';
    return 1;
  }
}
