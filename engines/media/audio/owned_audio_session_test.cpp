#include "engines/media/audio/owned_audio_session.h"

#include <gtest/gtest.h>

#include <opus.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "engines/media/audio/owned_jitter_buffer.h"
#include "engines/media/audio/test_packet_sink.h"
#include "engines/media/codecs/codec_info.h"
#include "engines/media/codecs/owned_audio_codec.h"
#include "tests/peers/peer_process.h"

namespace quillon::media {
namespace {

using testing::ManualClock;
using testing::PacketRecorder;
using testing::marker_of;
using testing::seq_of;
using testing::ts_of;

struct Played {
  std::vector<std::vector<int16_t>> frames;
  std::vector<uint32_t> timestamps;
  static void sink(void* user, int32_t, const int16_t* samples, size_t count, uint32_t, uint32_t ts) {
    auto* self = static_cast<Played*>(user);
    self->frames.emplace_back(samples, samples + count);
    self->timestamps.push_back(ts);
  }
};

// A PCMU call as the media session interface configures it, with the packets
// kept by the test.
struct CallFixture {
  explicit CallFixture(int32_t codec = kCodecPcmu, int32_t call_id = 7) {
    config.call_id = call_id;
    config.codec = codec;
    config.tx_payload_type = 0;
    config.rx_payload_type = 0;
    config.dtmf_payload_type = 101;
    config.ssrc = 0x11223344;
    config.frame_samples = codec_pcm_rate(codec) / 50;
    config.jitter_minimum = 3;
    config.jitter_capacity = 64;
    config.jitter_adaptive = 1;
    config.packet_out = out.exit();
    config.clock = &clock;
  }
  int start() { return session.start(config, &Played::sink, &played); }
  std::vector<int16_t> frame(int16_t value = 1000) const {
    return std::vector<int16_t>(config.frame_samples, value);
  }
  // A received PCMU packet whose samples all decode to about `value`.
  std::vector<uint8_t> rtp(uint16_t seq, uint32_t ts, uint8_t pt = 0, size_t payload = 160,
                           uint8_t fill = 0xA0) const {
    std::vector<uint8_t> p(12 + payload, fill);
    p[0] = 0x80;
    p[1] = pt;
    p[2] = static_cast<uint8_t>(seq >> 8);
    p[3] = static_cast<uint8_t>(seq);
    p[4] = static_cast<uint8_t>(ts >> 24);
    p[5] = static_cast<uint8_t>(ts >> 16);
    p[6] = static_cast<uint8_t>(ts >> 8);
    p[7] = static_cast<uint8_t>(ts);
    p[8] = 0xAA, p[9] = 0xBB, p[10] = 0xCC, p[11] = 0xDD;
    return p;
  }
  int receive(const std::vector<uint8_t>& p) { return session.receive_rtp(p.data(), p.size()); }

  PacketRecorder out;
  ManualClock clock;
  OwnedAudioSessionConfig config;
  Played played;
  OwnedAudioSession session;
};

TEST(OwnedAudioSession, RefusesBadConfigurations) {
  struct Case {
    const char* label;
    void (*change)(OwnedAudioSessionConfig&);
    int expected;
  } kCases[] = {
      {"frame 961", [](OwnedAudioSessionConfig& c) { c.frame_samples = 961; }, kAudioBadArgument},
      {"frame 0", [](OwnedAudioSessionConfig& c) { c.frame_samples = 0; }, kAudioBadArgument},
      {"capacity 1025", [](OwnedAudioSessionConfig& c) { c.jitter_capacity = 1025; }, kAudioBadArgument},
      {"capacity below minimum", [](OwnedAudioSessionConfig& c) { c.jitter_capacity = 2; }, kAudioBadArgument},
      {"dtmf -2", [](OwnedAudioSessionConfig& c) { c.dtmf_payload_type = -2; }, kAudioBadArgument},
      {"dtmf 128", [](OwnedAudioSessionConfig& c) { c.dtmf_payload_type = 128; }, kAudioBadArgument},
      {"tx pt 128", [](OwnedAudioSessionConfig& c) { c.tx_payload_type = 128; }, kAudioBadArgument},
      {"call id -1", [](OwnedAudioSessionConfig& c) { c.call_id = -1; }, kAudioBadArgument},
      {"G722 161 samples",
       [](OwnedAudioSessionConfig& c) {
         c.codec = kCodecG722;
         c.frame_samples = 161;
       },
       kAudioBadArgument},
      {"G722 odd frame with explicit step",
       [](OwnedAudioSessionConfig& c) {
         c.codec = kCodecG722;
         c.frame_samples = 161;
         c.timestamp_step = 80;
       },
       kCodecOpenFailed},
      {"iLBC with a frame it has no mode for",
       [](OwnedAudioSessionConfig& c) {
         c.codec = kCodecIlbc;
         c.frame_samples = 200;
       },
       kCodecOpenFailed},
  };
  for (const Case& c : kCases) {
    CallFixture f;
    c.change(f.config);
    EXPECT_EQ(f.start(), c.expected) << c.label;
    const std::vector<int16_t> frame(160, 0);
    EXPECT_EQ(f.session.send_frame(frame.data(), frame.size()), kAudioNotRunning) << c.label;
  }
}

TEST(OwnedAudioSession, TimestampStepAndSsrc) {
  struct Case {
    int32_t codec;
    uint64_t frame;
    uint32_t step;
  } kCases[] = {{kCodecPcmu, 160, 160}, {kCodecG722, 320, 160}, {kCodecOpus, 160, 960},
                {kCodecOpus, 80, 480},  {kCodecAmrWb, 320, 320}, {kCodecG729, 160, 160}};
  for (const Case& c : kCases) {
    CallFixture f(c.codec);
    f.config.frame_samples = c.frame;
    ASSERT_EQ(f.start(), 0) << codec_name(c.codec);
    const auto frame = f.frame();
    ASSERT_EQ(f.session.send_frame(frame.data(), frame.size()), 0);
    ASSERT_EQ(f.session.send_frame(frame.data(), frame.size()), 0);
    const auto sent = f.out.take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(ts_of(sent[1].bytes) - ts_of(sent[0].bytes), c.step) << codec_name(c.codec);
    EXPECT_EQ(sent[0].bytes[8], 0x11);  // the configured SSRC, unchanged
  }
  CallFixture drawn;
  drawn.config.ssrc = 0;
  ASSERT_EQ(drawn.start(), 0);
  EXPECT_NE(drawn.session.ssrc(), 0u);
}

TEST(OwnedAudioSession, SendPathHeaderMarkerAndFailedSends) {
  CallFixture f;
  f.config.initial_sequence = 65534;
  f.config.initial_timestamp = 1000;
  ASSERT_EQ(f.start(), 0);
  const auto frame = f.frame();
  f.out.fail_next = 1;
  EXPECT_EQ(f.session.send_frame(frame.data(), frame.size()), -7);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(f.session.send_frame(frame.data(), frame.size()), 0);
  const auto sent = f.out.take();
  ASSERT_EQ(sent.size(), 4u);
  // The failed packet used up its sequence number and timestamp: the next
  // one never reuses them (SRTP would refuse the repeated index).
  EXPECT_EQ(seq_of(sent[0].bytes), 65534);
  EXPECT_EQ(seq_of(sent[1].bytes), 65535);
  EXPECT_EQ(seq_of(sent[2].bytes), 0);  // wraps
  EXPECT_EQ(ts_of(sent[1].bytes), 1160u);
  // The marker stays on until one packet got out.
  EXPECT_TRUE(marker_of(sent[0].bytes));
  EXPECT_TRUE(marker_of(sent[1].bytes));
  EXPECT_FALSE(marker_of(sent[2].bytes));
  EXPECT_FALSE(marker_of(sent[3].bytes));
  EXPECT_EQ(sent[1].bytes[0], 0x80);
  EXPECT_EQ(sent[1].bytes.size(), 172u);
  const OwnedAudioStats stats = f.session.stats();
  EXPECT_EQ(stats.tx_packets, 3u);
  EXPECT_EQ(stats.rtp_send_failures, 1u);
  EXPECT_EQ(stats.tx_bytes, 3u * 172);
  EXPECT_EQ(stats.tx_payload_octets, 3u * 160);

  // A restart begins again from the configuration, marker included.
  ASSERT_EQ(f.start(), 0);
  ASSERT_EQ(f.session.send_frame(frame.data(), frame.size()), 0);
  const auto again = f.out.take();
  EXPECT_EQ(seq_of(again[0].bytes), 65534);
  EXPECT_TRUE(marker_of(again[0].bytes));
}

TEST(OwnedAudioSession, CaptureTapSeesFramesBeforeTheSizeCheck) {
  CallFixture f;
  ASSERT_EQ(f.start(), 0);
  std::vector<size_t> seen;
  f.session.set_capture_tap(
      [](void* user, const int16_t*, size_t count) { static_cast<std::vector<size_t>*>(user)->push_back(count); },
      &seen);
  const std::vector<int16_t> short_frame(159, 0);
  EXPECT_EQ(f.session.send_frame(short_frame.data(), short_frame.size()), kAudioSizeMismatch);
  EXPECT_EQ(f.session.send_frame(nullptr, 160), kAudioBadArgument);
  EXPECT_EQ(seen, std::vector<size_t>{159});
  EXPECT_TRUE(f.out.take().empty());
}

TEST(OwnedAudioSession, InbandToneLengthAndClipping) {
  CallFixture f;
  ASSERT_EQ(f.start(), 0);
  EXPECT_EQ(f.session.start_inband_tone(16), kAudioBadArgument);
  ASSERT_EQ(f.session.start_inband_tone(1), 0);  // 697 + 1209 Hz
  const auto loud = f.frame(32000);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(f.session.send_frame(loud.data(), loud.size()), 0);
  // 1200 samples: seven whole frames and half of the eighth.
  EXPECT_EQ(f.session.stats().inband_tone_frames, 8u);
  OwnedAudioCodec decoder;
  ASSERT_EQ(decoder.open(kCodecPcmu, 8000, 160, -1, true), 0);
  const auto sent = f.out.take();
  int16_t highest = 0;
  int16_t lowest = 32767;
  for (size_t i = 0; i < 7; ++i) {
    std::vector<int16_t> pcm;
    ASSERT_EQ(decoder.decode(sent[i].bytes.data() + 12, 160, pcm), 0);
    for (int16_t v : pcm) {
      highest = std::max(highest, v);
      lowest = std::min(lowest, v);
    }
  }
  EXPECT_GE(highest, 32000);  // clipped at the top, never wrapped negative
  EXPECT_GT(lowest, 20000);
  std::vector<int16_t> tail;
  ASSERT_EQ(decoder.decode(sent[8].bytes.data() + 12, 160, tail), 0);
  EXPECT_EQ(tail, std::vector<int16_t>(160, tail[0]));  // the tone has ended
}

TEST(OwnedAudioSession, ToneRestartsAndStopCancelsIt) {
  CallFixture f;
  ASSERT_EQ(f.start(), 0);
  const auto frame = f.frame(0);
  ASSERT_EQ(f.session.start_inband_tone(5), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(f.session.send_frame(frame.data(), frame.size()), 0);
  ASSERT_EQ(f.session.start_inband_tone(6), 0);  // a full 150 ms again
  for (int i = 0; i < 12; ++i) ASSERT_EQ(f.session.send_frame(frame.data(), frame.size()), 0);
  EXPECT_EQ(f.session.stats().inband_tone_frames, 3u + 8u);

  ASSERT_EQ(f.session.start_inband_tone(7), 0);
  f.session.stop();
  EXPECT_EQ(f.session.send_frame(frame.data(), frame.size()), kAudioNotRunning);
  EXPECT_EQ(f.session.start_inband_tone(1), kAudioNotRunning);
  EXPECT_EQ(f.session.pull_frame(), kAudioNotRunning);
  EXPECT_EQ(f.session.send_rtcp(), kAudioNotRunning);
  EXPECT_EQ(f.session.stats().tx_packets, 15u);  // counters stay until the next start
  ASSERT_EQ(f.start(), 0);
  ASSERT_EQ(f.session.send_frame(frame.data(), frame.size()), 0);
  EXPECT_EQ(f.session.stats().inband_tone_frames, 0u);
  EXPECT_EQ(f.session.stats().tx_packets, 1u);
}

TEST(OwnedAudioSession, WithoutJitterBufferDecodesOnArrival) {
  CallFixture f;
  f.config.jitter_minimum = 0;
  f.config.remote_ssrc = 0xAABBCCDD;
  ASSERT_EQ(f.start(), 0);
  EXPECT_EQ(f.session.pull_frame(), kAudioBadArgument);
  ASSERT_EQ(f.receive(f.rtp(5, 800)), 0);
  ASSERT_EQ(f.played.frames.size(), 1u);
  EXPECT_EQ(f.played.timestamps[0], 800u);
  EXPECT_EQ(f.played.frames[0].size(), 160u);
  auto stranger = f.rtp(6, 960);
  stranger[11] = 0xDE;
  EXPECT_EQ(f.receive(stranger), kAudioSsrc);
  const uint8_t garbage[5] = {0x80, 0, 0, 0, 0};
  EXPECT_EQ(f.session.receive_rtp(garbage, sizeof(garbage)), kAudioBadRtp);
  EXPECT_EQ(f.session.receive_rtp(nullptr, 10), kAudioBadArgument);
  const OwnedAudioStats stats = f.session.stats();
  EXPECT_EQ(stats.rx_frames, 1u);
  EXPECT_EQ(stats.ssrc_rejects, 1u);
  EXPECT_EQ(stats.rx_errors, 1u);
  EXPECT_EQ(stats.rx_bytes, 172u);
}

TEST(OwnedAudioSession, JitterBufferPrefetchReorderAndConcealment) {
  CallFixture f;
  ASSERT_EQ(f.start(), 0);
  EXPECT_EQ(f.session.pull_frame(), kJitterNotReady);  // nothing yet
  ASSERT_EQ(f.receive(f.rtp(10, 1600)), 0);
  ASSERT_EQ(f.receive(f.rtp(13, 2080)), 0);  // arrives before 11
  EXPECT_EQ(f.session.pull_frame(), kJitterNotReady);
  ASSERT_EQ(f.receive(f.rtp(11, 1760)), 0);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(f.session.pull_frame(), 0) << i;
  ASSERT_EQ(f.played.frames.size(), 4u);
  EXPECT_EQ(f.played.timestamps, (std::vector<uint32_t>{1600, 1760, 1920, 2080}));
  const int16_t good = f.played.frames[1][0];
  EXPECT_EQ(f.played.frames[2][0], static_cast<int16_t>(3 * good / 4));  // 12 concealed
  EXPECT_EQ(f.receive(f.rtp(12, 1920)), kJitterLate);
  EXPECT_EQ(f.receive(f.rtp(14, 2240, 101)), kAudioPayloadType);  // telephone-event on a PCMU call
  EXPECT_EQ(f.receive(f.rtp(14, 2240, 0, 159)), kAudioSizeMismatch);
  EXPECT_EQ(f.receive(f.rtp(14, 2240)), 0);
  EXPECT_EQ(f.receive(f.rtp(14, 2240)), kJitterDuplicate);
  const OwnedAudioStats stats = f.session.stats();
  EXPECT_EQ(stats.concealed_frames, 1u);
  EXPECT_EQ(stats.jitter_late, 1u);
  EXPECT_EQ(stats.payload_rejects, 1u);
  EXPECT_EQ(stats.rx_errors, 1u);
  EXPECT_EQ(stats.jitter_duplicates, 1u);
  EXPECT_EQ(stats.not_ready_pulls, 2u);
  const std::string json = OwnedAudioSession::stats_json(7);
  EXPECT_NE(json.find("\"rxDiscarded\":1,"), std::string::npos) << json;
}

TEST(OwnedAudioSession, RebuffersAfterThreeMisses) {
  CallFixture f;
  ASSERT_EQ(f.start(), 0);
  for (uint16_t s = 0; s < 3; ++s) ASSERT_EQ(f.receive(f.rtp(s, s * 160u)), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(f.session.pull_frame(), 0);
  // Four losses in a row: three concealed frames, then re-buffering.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(f.session.pull_frame(), 0);
  EXPECT_EQ(f.session.pull_frame(), kJitterNotReady);
  OwnedAudioStats stats = f.session.stats();
  EXPECT_EQ(stats.concealed_frames, 3u);
  EXPECT_EQ(stats.jitter_underruns, 1u);
  EXPECT_EQ(stats.jitter_target_depth, 4u);
  // Playout resumes once four frames are queued, at the lowest one.
  for (uint16_t s = 7; s < 10; ++s) ASSERT_EQ(f.receive(f.rtp(s, s * 160u)), 0);
  EXPECT_EQ(f.session.pull_frame(), kJitterNotReady);
  ASSERT_EQ(f.receive(f.rtp(10, 1600)), 0);
  ASSERT_EQ(f.session.pull_frame(), 0);
  EXPECT_EQ(f.played.timestamps.back(), 7u * 160);
}

TEST(OwnedAudioSession, ConcealsSilenceWhenNothingWasPlayed) {
  CallFixture f(kCodecAmr);
  f.config.rx_payload_type = 96;
  ASSERT_EQ(f.start(), 0);
  OwnedAudioCodec encoder;
  ASSERT_EQ(encoder.open(kCodecAmr, 8000, 160, -1, true), 0);
  const std::vector<int16_t> pcm(160, 3000);
  std::vector<uint8_t> good;
  ASSERT_EQ(encoder.encode(pcm.data(), pcm.size(), good), 0);
  auto with_payload = [&](uint16_t seq, const std::vector<uint8_t>& payload) {
    auto p = f.rtp(seq, seq * 160u, 96, payload.size());
    std::copy(payload.begin(), payload.end(), p.begin() + 12);
    return p;
  };
  auto bad = good;
  bad[0] = 0x71;  // reserved CMR bits set: refused by the decoder
  ASSERT_EQ(f.receive(with_payload(0, bad)), 0);
  ASSERT_EQ(f.receive(with_payload(2, good)), 0);
  ASSERT_EQ(f.receive(with_payload(3, good)), 0);
  EXPECT_EQ(f.session.pull_frame(), kCodecDecodeFailed);
  ASSERT_EQ(f.session.pull_frame(), 0);  // 1 is missing
  ASSERT_EQ(f.played.frames.size(), 1u);
  EXPECT_EQ(f.played.frames[0], std::vector<int16_t>(160, 0));
  EXPECT_EQ(f.session.stats().rx_errors, 1u);
}

// How close `got` is to `want`, in dB of signal over difference.
double match_db(const std::vector<int16_t>& got, const std::vector<int16_t>& want) {
  double signal = 0, error = 0;
  for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
    signal += static_cast<double>(want[i]) * want[i];
    error += (static_cast<double>(got[i]) - want[i]) * (got[i] - want[i]);
  }
  return 10 * std::log10(signal / (error + 1));
}

// A far end that sends opus at 48 kHz with the library's defaults, as a
// full-rate peer does; a steady tone, so any damage after a gap shows.
std::vector<std::vector<uint8_t>> far_end_opus(int frames) {
  int error = 0;
  OpusEncoder* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
  EXPECT_EQ(error, OPUS_OK);
  std::vector<std::vector<uint8_t>> packets;
  std::vector<int16_t> pcm(960);
  for (int f = 0; f < frames; ++f) {
    for (size_t i = 0; i < pcm.size(); ++i) {
      pcm[i] = static_cast<int16_t>(6000 * std::sin(6.283185307 * 730 * static_cast<double>(f * 960 + i) / 48000));
    }
    std::vector<uint8_t> packet(1275);
    const int written = opus_encode(encoder, pcm.data(), 960, packet.data(), static_cast<int>(packet.size()));
    EXPECT_GT(written, 0);
    packet.resize(static_cast<size_t>(std::max(written, 1)));
    packets.push_back(std::move(packet));
  }
  opus_encoder_destroy(encoder);
  return packets;
}

TEST(OwnedAudioSession, OpusLostFramesPlayTheDecodersConcealment) {
  const auto packets = far_end_opus(100);
  // What each frame decodes to when nothing is lost.
  OwnedAudioCodec clean;
  ASSERT_EQ(clean.open(kCodecOpus, 8000, 160, -1, true), 0);
  std::vector<std::vector<int16_t>> want(packets.size());
  for (size_t i = 0; i < packets.size(); ++i) ASSERT_EQ(clean.decode(packets[i].data(), packets[i].size(), want[i]), 0);

  CallFixture f(kCodecOpus);
  f.config.rx_payload_type = 96;
  ASSERT_EQ(f.start(), 0);
  // One lost frame, then two in a row.
  const auto lost = [](size_t i) { return i == 30 || i == 60 || i == 61; };
  for (size_t i = 0; i < packets.size(); ++i) {
    if (!lost(i)) {
      auto p = f.rtp(static_cast<uint16_t>(i), static_cast<uint32_t>(i * 960), 96, packets[i].size());
      std::copy(packets[i].begin(), packets[i].end(), p.begin() + 12);
      ASSERT_EQ(f.receive(p), 0);
    }
    if (i >= 2) f.session.pull_frame();
  }
  std::map<uint32_t, size_t> at;  // frame index -> position played
  for (size_t k = 0; k < f.played.frames.size(); ++k) at[f.played.timestamps[k] / 960] = k;
  ASSERT_EQ(at.size(), packets.size() - 2);
  EXPECT_EQ(f.session.stats().concealed_frames, 3u);
  // A lost frame carries the tone on, close to the frame that was lost (13
  // to 33 dB here); the last frame repeated at 3/4 does not (its tone is out
  // of phase: -4 to 0 dB).
  for (size_t i : {30, 60, 61}) {
    std::vector<int16_t> repeat = f.played.frames[at.at(i - 1)];
    for (int16_t& v : repeat) v = static_cast<int16_t>(3 * v / 4);
    EXPECT_LT(match_db(repeat, want[i]), 3) << "frame " << i;
    EXPECT_GT(match_db(f.played.frames[at.at(i)], want[i]), 10) << "frame " << i;
  }
  // The decoder stays in step: the frames after a gap decode as without it
  // (a decoder never told of the gap splices the next frame onto the one
  // before it, 3 to 8 dB here).
  for (size_t i : {31, 32, 62, 63}) EXPECT_GT(match_db(f.played.frames[at.at(i)], want[i]), 20) << "frame " << i;
  EXPECT_EQ(f.session.stats().rx_errors, 0u);
}

TEST(OwnedAudioSession, StatsJsonRegistryAndCopy) {
  EXPECT_EQ(OwnedAudioSession::stats_json(4242), "null");
  char buffer[16] = {'x', 'x'};
  EXPECT_EQ(qv_owned_media_copy_audio_stats_json(4242, buffer, sizeof(buffer)), 5u);
  EXPECT_STREQ(buffer, "null");

  CallFixture f(kCodecPcmu, 31);
  f.config.extra_stats_json = [] { return std::string(",\"encryption\":\"SRTP\""); };
  ASSERT_EQ(f.start(), 0);
  ASSERT_EQ(f.start(), 0);  // a restart keeps a single registry entry
  const std::string json = OwnedAudioSession::stats_json(31);
  EXPECT_EQ(json,
            "{\"codec\":\"PCMU\",\"sampleRate\":8000,\"txPackets\":0,\"rxPackets\":0,\"txBytes\":0,"
            "\"rxBytes\":0,\"rxLost\":0,\"rxDiscarded\":0,\"rxJitterMs\":0.000000,\"txLost\":null,"
            "\"txJitterMs\":null,\"rttMs\":null,\"encryption\":\"SRTP\"}");
  const size_t full = json.size() + 1;
  char one[1] = {'x'};
  EXPECT_EQ(qv_owned_media_copy_audio_stats_json(31, one, 1), full);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(qv_owned_media_copy_audio_stats_json(31, nullptr, 0), full);

  {
    CallFixture other(kCodecPcmu, 32);
    ASSERT_EQ(other.start(), 0);
    EXPECT_NE(OwnedAudioSession::stats_json(32), "null");
  }
  EXPECT_EQ(OwnedAudioSession::stats_json(32), "null");  // destroyed
}

// The UI sets a locale with a decimal comma; the JSON must not follow it.
TEST(OwnedAudioSession, StatsJsonIgnoresTheProcessLocale) {
  const std::string localedef = quillon::testing::find_program("localedef");
  ASSERT_FALSE(localedef.empty());
  quillon::testing::TempDir dir("quillon-locale");
  const std::string command = localedef + " -i de_DE -f UTF-8 " + (dir.path() / "de_DE.UTF-8").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  setenv("LOCPATH", dir.path().c_str(), 1);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  char probe[16];
  std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5");

  CallFixture f(kCodecPcmu, 41);
  ASSERT_EQ(f.start(), 0);
  for (uint16_t s = 0; s < 20; ++s) {
    f.clock.advance_ms(s % 2 ? 30 : 10);  // uneven arrival: non-zero jitter
    ASSERT_EQ(f.receive(f.rtp(s, s * 160u)), 0);
  }
  const std::string json = OwnedAudioSession::stats_json(41);
  std::setlocale(LC_ALL, "C");
  const size_t at = json.find("\"rxJitterMs\":");
  ASSERT_NE(at, std::string::npos);
  const std::string value = json.substr(at + 13, json.find(',', at) - at - 13);
  EXPECT_NE(value, "0.000000");
  EXPECT_EQ(value.find(','), std::string::npos) << json;
  EXPECT_NE(value.find('.'), std::string::npos) << json;
}

}  // namespace
}  // namespace quillon::media
