#include "engines/media/rtp/rtp_receive_stats.h"

#include <gtest/gtest.h>

namespace quillon::media {
namespace {

RtpHeader pkt(uint16_t seq, uint32_t ssrc = 1, uint32_t ts = 0) {
  RtpHeader h;
  h.sequence = seq;
  h.ssrc = ssrc;
  h.timestamp = ts;
  return h;
}

TEST(RtpReceiveStats, SequenceAccounting) {
  auto stats = OwnedRtpStats::create();
  EXPECT_FALSE(stats->snapshot().valid);
  ASSERT_TRUE(stats->on_rtp_packet(pkt(65535), 0, 8000));
  ASSERT_TRUE(stats->on_rtp_packet(pkt(0), 0, 8000));
  RtpReceiveSnapshot s = stats->snapshot();
  EXPECT_EQ(s.highest_sequence, 65536u);
  EXPECT_EQ(s.expected, 2u);
  EXPECT_EQ(s.lost, 0);

  // 0..63 behind the highest: a repeat is a duplicate, a gap fill is reordered.
  ASSERT_TRUE(stats->on_rtp_packet(pkt(5), 0, 8000));   // highest 65541, gap 1..4
  EXPECT_TRUE(stats->on_rtp_packet(pkt(0), 0, 8000));   // duplicate
  EXPECT_TRUE(stats->on_rtp_packet(pkt(3), 0, 8000));   // fills the gap
  EXPECT_TRUE(stats->on_rtp_packet(pkt(3), 0, 8000));   // duplicate again
  s = stats->snapshot();
  EXPECT_EQ(s.received, 4u);
  EXPECT_EQ(s.duplicates, 2u);
  EXPECT_EQ(s.reordered, 1u);
  EXPECT_EQ(s.expected, 7u);
  EXPECT_EQ(s.lost, 3);

  // A jump of 64 or more clears the window; an old packet then counts again.
  ASSERT_TRUE(stats->on_rtp_packet(pkt(100), 0, 8000));
  EXPECT_TRUE(stats->on_rtp_packet(pkt(3), 0, 8000));  // 97 behind: reordered, never duplicate
  s = stats->snapshot();
  EXPECT_EQ(s.duplicates, 2u);
  EXPECT_EQ(s.reordered, 2u);
  EXPECT_EQ(s.received, 6u);
}

TEST(RtpReceiveStats, FollowsNewSsrcOnlyAfterTwoConsecutivePackets) {
  auto stats = OwnedRtpStats::create();
  ASSERT_TRUE(stats->on_rtp_packet(pkt(10, 1), 0, 8000));
  ASSERT_TRUE(stats->on_rtp_packet(pkt(11, 1), 0, 8000));
  EXPECT_FALSE(stats->on_rtp_packet(pkt(500, 2), 0, 8000));
  EXPECT_TRUE(stats->on_rtp_packet(pkt(12, 1), 0, 8000));
  EXPECT_FALSE(stats->on_rtp_packet(pkt(700, 2), 0, 8000));
  EXPECT_FALSE(stats->on_rtp_packet(pkt(702, 2), 0, 8000));  // not consecutive
  EXPECT_EQ(stats->snapshot().ssrc, 1u);
  EXPECT_TRUE(stats->on_rtp_packet(pkt(703, 2), 0, 8000));
  RtpReceiveSnapshot s = stats->snapshot();
  EXPECT_EQ(s.ssrc, 2u);
  EXPECT_EQ(s.received, 1u);
  EXPECT_EQ(s.highest_sequence, 703u);
}

TEST(RtpReceiveStats, ClockRateZeroChangesNothing) {
  auto stats = OwnedRtpStats::create();
  EXPECT_FALSE(stats->on_rtp_packet(pkt(1), 0, 0));
  EXPECT_FALSE(stats->snapshot().valid);
}

TEST(RtpReceiveStats, JitterFollowsRfc3550) {
  auto stats = OwnedRtpStats::create();
  // 8 kHz: 20 ms = 160 units. Second packet arrives 40 ms late relative to its timestamp.
  ASSERT_TRUE(stats->on_rtp_packet(pkt(1, 1, 0), 1000000, 8000));
  EXPECT_EQ(stats->snapshot().jitter, 0u);
  ASSERT_TRUE(stats->on_rtp_packet(pkt(2, 1, 160), 1000000 + 60000, 8000));
  EXPECT_EQ(stats->snapshot().jitter, 20u);  // D = 320, jitter = 320 / 16
  stats->reset();
  EXPECT_FALSE(stats->snapshot().valid);
  ASSERT_TRUE(stats->on_rtp_packet(pkt(9, 1, 50), 0, 8000));
  EXPECT_EQ(stats->snapshot().jitter, 0u);
  // Transit times 0x7FFFFFFF then 0x80000000: one unit apart, not 2^32 - 1.
  stats->reset();
  ASSERT_TRUE(stats->on_rtp_packet(pkt(1, 1, 0x80000001u), 0, 8000));
  ASSERT_TRUE(stats->on_rtp_packet(pkt(2, 1, 0x80000001u + 159), 20000, 8000));
  EXPECT_EQ(stats->snapshot().jitter, 0u);
}

TEST(RtpReceiveStats, FractionLostPerReportInterval) {
  auto stats = OwnedRtpStats::create();
  EXPECT_FALSE(stats->report_block().valid);
  for (uint16_t seq = 0; seq < 100; ++seq) {
    if (seq % 10 != 5) {
      ASSERT_TRUE(stats->on_rtp_packet(pkt(seq), 0, 8000));
    }
  }
  RtpReportBlock b = stats->report_block();
  EXPECT_TRUE(b.valid);
  EXPECT_EQ(b.expected, 100u);
  EXPECT_EQ(b.received, 90u);
  EXPECT_EQ(b.fraction_lost, 25);
  // Nothing new: the interval is empty and the fraction 0.
  EXPECT_EQ(stats->report_block().fraction_lost, 0);
  // Late packets make received exceed expected in the interval: fraction 0.
  for (uint16_t seq = 5; seq < 100; seq += 10) ASSERT_TRUE(stats->on_rtp_packet(pkt(seq), 0, 8000));
  ASSERT_TRUE(stats->on_rtp_packet(pkt(100), 0, 8000));
  b = stats->report_block();
  EXPECT_EQ(b.fraction_lost, 0);
  EXPECT_EQ(b.lost, 0);
}

}  // namespace
}  // namespace quillon::media
