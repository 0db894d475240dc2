#include <gtest/gtest.h>

#include <vector>

#include "engines/media/audio/owned_audio_session.h"
#include "engines/media/audio/test_packet_sink.h"
#include "engines/media/codecs/codec_info.h"

namespace quillon::media {
namespace {

using testing::PacketRecorder;
using testing::marker_of;
using testing::seq_of;
using testing::ts_of;

struct EventCall {
  explicit EventCall(int32_t codec) {
    config.call_id = 3;
    config.codec = codec;
    config.tx_payload_type = 96;
    config.rx_payload_type = 96;
    config.dtmf_payload_type = 101;
    config.ssrc = 5;
    config.initial_timestamp = 1000;
    config.frame_samples = codec_pcm_rate(codec) / 50;
    config.packet_out = out.exit();
  }
  PacketRecorder out;
  OwnedAudioSessionConfig config;
  OwnedAudioSession session;
};

uint16_t duration_of(const std::vector<uint8_t>& p) { return static_cast<uint16_t>(p[14] << 8 | p[15]); }

// One event: nine packets, then three end packets of the full duration, all
// with the event's timestamp, on the stream's own RTP clock.
TEST(TelephoneEvents, TrainOnTheStreamClock) {
  struct Case {
    int32_t codec;
    uint16_t step;
    uint16_t length;
  } kCases[] = {{kCodecPcmu, 160, 1600}, {kCodecG722, 160, 1600}, {kCodecOpus, 960, 9600},
                {kCodecAmrWb, 320, 3200}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(codec_name(c.codec));
    EventCall call(c.codec);
    ASSERT_EQ(call.session.start(call.config, nullptr, nullptr), 0);
    const std::vector<int16_t> frame(call.config.frame_samples, 0);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(call.session.send_frame(frame.data(), frame.size()), 0);  // 1 s
    call.out.take();
    ASSERT_EQ(call.session.queue_telephone_event(5), 0);
    ASSERT_EQ(call.session.queue_telephone_event(11), 0);
    for (int i = 0; i < 24; ++i) ASSERT_EQ(call.session.tick_telephone_event(), 0);
    EXPECT_EQ(call.session.tick_telephone_event(), 0);  // idle
    const auto sent = call.out.take();
    ASSERT_EQ(sent.size(), 24u);
    const uint32_t event_ts = 1000 + codec_rtp_clock_rate(c.codec);  // 1 s of audio
    for (size_t e = 0; e < 2; ++e) {
      for (size_t i = 0; i < 12; ++i) {
        const auto& p = sent[e * 12 + i].bytes;
        ASSERT_EQ(p.size(), 16u);
        EXPECT_EQ(p[1] & 0x7F, 101);
        EXPECT_EQ(marker_of(p), i == 0) << i;
        // The second event follows without audio: 200 ms later on the clock.
        EXPECT_EQ(ts_of(p), event_ts + e * c.length) << i;
        EXPECT_EQ(p[12], e == 0 ? 5 : 11);
        const bool end = i >= 9;
        EXPECT_EQ(p[13], end ? 0x8A : 0x0A) << i;
        EXPECT_EQ(duration_of(p), end ? c.length : c.step * (i + 1)) << i;
      }
    }
    for (size_t i = 1; i < sent.size(); ++i) {
      EXPECT_EQ(seq_of(sent[i].bytes), static_cast<uint16_t>(seq_of(sent[0].bytes) + i));
    }
    EXPECT_EQ(call.session.stats().telephone_event_packets, 24u);
  }
}

TEST(TelephoneEvents, WithoutAudioTheAudioClockCoversTheEvent) {
  struct Case {
    int32_t codec;
    uint32_t advance;
  } kCases[] = {{kCodecPcmu, 1600}, {kCodecAmrWb, 3200}, {kCodecOpus, 9600}};
  for (const Case& c : kCases) {
    EventCall call(c.codec);
    ASSERT_EQ(call.session.start(call.config, nullptr, nullptr), 0);
    ASSERT_EQ(call.session.queue_telephone_event(1), 0);
    for (int i = 0; i < 12; ++i) ASSERT_EQ(call.session.tick_telephone_event(), 0);
    const std::vector<int16_t> frame(call.config.frame_samples, 0);
    ASSERT_EQ(call.session.send_frame(frame.data(), frame.size()), 0);
    const auto sent = call.out.take();
    ASSERT_EQ(sent.size(), 13u);
    EXPECT_EQ(ts_of(sent[0].bytes), 1000u);
    EXPECT_EQ(ts_of(sent[12].bytes), 1000u + c.advance) << codec_name(c.codec);
  }
}

TEST(TelephoneEvents, QueueLimitsAndRefusals) {
  EventCall call(kCodecPcmu);
  EXPECT_EQ(call.session.queue_telephone_event(1), kAudioNotRunning);
  ASSERT_EQ(call.session.start(call.config, nullptr, nullptr), 0);
  EXPECT_EQ(call.session.queue_telephone_event(16), kAudioBadArgument);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(call.session.queue_telephone_event(i), 0);
  EXPECT_EQ(call.session.queue_telephone_event(0), kAudioQueueFull);
  for (int i = 0; i < 16 * 12; ++i) ASSERT_EQ(call.session.tick_telephone_event(), 0);
  const auto sent = call.out.take();
  ASSERT_EQ(sent.size(), 16u * 12);
  for (int e = 0; e < 16; ++e) EXPECT_EQ(sent[e * 12].bytes[12], e);

  EventCall silent(kCodecPcmu);
  silent.config.dtmf_payload_type = -1;
  ASSERT_EQ(silent.session.start(silent.config, nullptr, nullptr), 0);
  EXPECT_EQ(silent.session.queue_telephone_event(1), kAudioNoDtmf);
  EXPECT_EQ(silent.session.tick_telephone_event(), kAudioNoDtmf);
}

TEST(TelephoneEvents, FailedSendIsALostPacket) {
  EventCall call(kCodecPcmu);
  ASSERT_EQ(call.session.start(call.config, nullptr, nullptr), 0);
  ASSERT_EQ(call.session.queue_telephone_event(9), 0);
  call.out.fail_next = 1;
  EXPECT_EQ(call.session.tick_telephone_event(), -7);
  for (int i = 0; i < 11; ++i) ASSERT_EQ(call.session.tick_telephone_event(), 0);
  const auto sent = call.out.take();
  ASSERT_EQ(sent.size(), 12u);
  EXPECT_EQ(seq_of(sent[1].bytes), static_cast<uint16_t>(seq_of(sent[0].bytes) + 1));
  EXPECT_EQ(duration_of(sent[1].bytes), 320);
  // The first packet was lost: the first one that got out carries the marker.
  EXPECT_TRUE((sent[0].bytes[1] & 0x80) != 0);
  EXPECT_TRUE((sent[1].bytes[1] & 0x80) != 0);
  EXPECT_FALSE((sent[2].bytes[1] & 0x80) != 0);
  EXPECT_EQ(duration_of(sent[11].bytes), 1600);
  EXPECT_EQ(call.session.stats().rtp_send_failures, 1u);
  EXPECT_EQ(call.session.stats().telephone_event_packets, 11u);
}

}  // namespace
}  // namespace quillon::media
