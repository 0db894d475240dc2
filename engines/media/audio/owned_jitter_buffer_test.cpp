/*
 * Drives the buffer through pushes and pops as a call would and checks the frames, result codes
 * and counters that come out. Most tests share one adaptive setup with a prefetch of three, fill
 * it to start playout, then create one kind of trouble: reordering, loss, lateness, a jump or
 * overflow. Timestamps are mostly the sequence number times 160, matching the configured step.
 */
#include "engines/media/audio/owned_jitter_buffer.h"

#include <gtest/gtest.h>

namespace quillon::media {
namespace {

// The fields left alone keep their defaults, which the tests rely on: a target limit of 8, a miss
// limit of 3 and 500 deliveries before shrinking.
OwnedJitterBufferConfig call_settings() {
  OwnedJitterBufferConfig c;
  c.minimum = 3;
  c.capacity = 64;
  c.timestamp_step = 160;
  c.adaptive = true;
  return c;
}

const uint8_t kPayload[1] = {0x55};

TEST(OwnedJitterBuffer, OrdersAcrossTheSequenceWrap) {
  OwnedJitterBuffer jb(call_settings());
  // The numbers extend to 65534, 65536, 65535 and 65537, so the sorted queue puts 0 and 1 after
  // the wrap. Sorting the raw 16-bit values would play them first.
  for (uint16_t s : {uint16_t{65534}, uint16_t{0}, uint16_t{65535}, uint16_t{1}}) {
    ASSERT_EQ(jb.push(s, s * 160u, kPayload, 1), 0);
  }
  std::vector<uint16_t> order;
  OwnedJitterFrame frame;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(jb.pop(&frame), 0);
    EXPECT_FALSE(frame.missing);
    order.push_back(frame.sequence);
  }
  EXPECT_EQ(order, (std::vector<uint16_t>{65534, 65535, 0, 1}));
}

// Pops n frames: the sequence number of each, -1 for a missing one.
std::vector<int> pop_frames(OwnedJitterBuffer& jb, int n) {
  std::vector<int> out;
  OwnedJitterFrame frame;
  for (int i = 0; i < n; ++i) {
    const int result = jb.pop(&frame);
    // A failed pop adds its own negative code, and those start at -420, so they can't be confused
    // with the -1 of a missing frame.
    out.push_back(result != 0 ? result : frame.missing ? -1 : frame.sequence);
  }
  return out;
}

TEST(OwnedJitterBuffer, ReorderedPacketsWithinTheBufferPlayInOrder) {
  OwnedJitterBuffer jb(call_settings());
  for (uint16_t s : {10, 12, 11}) ASSERT_EQ(jb.push(s, s * 160u, kPayload, 1), 0);
  EXPECT_EQ(pop_frames(jb, 1), (std::vector<int>{10}));
  // 11 and 12 are still queued here, so 14 arriving ahead of 13 leaves no hole by the time playout
  // gets there.
  for (uint16_t s : {14, 13}) ASSERT_EQ(jb.push(s, s * 160u, kPayload, 1), 0);
  EXPECT_EQ(pop_frames(jb, 4), (std::vector<int>{11, 12, 13, 14}));
  const OwnedJitterBufferStats stats = jb.stats();
  EXPECT_EQ(stats.missing, 0u);
  EXPECT_EQ(stats.late, 0u);
  EXPECT_EQ(stats.target_depth, 3u);
}

TEST(OwnedJitterBuffer, ABurstIsConcealedThreeFramesThenRebuffersOneDeeper) {
  OwnedJitterBuffer jb(call_settings());
  for (uint16_t s = 0; s < 3; ++s) ASSERT_EQ(jb.push(s, s * 160u, kPayload, 1), 0);
  EXPECT_EQ(pop_frames(jb, 3), (std::vector<int>{0, 1, 2}));
  // 3..7 lost: three concealed, then buffering until four are queued.
  EXPECT_EQ(pop_frames(jb, 4), (std::vector<int>{-1, -1, -1, kJitterNotReady}));
  for (uint16_t s = 8; s < 11; ++s) ASSERT_EQ(jb.push(s, s * 160u, kPayload, 1), 0);
  // Three packets would have met the first target, but the underrun raised it to four.
  EXPECT_EQ(pop_frames(jb, 1), (std::vector<int>{kJitterNotReady}));
  ASSERT_EQ(jb.push(11, 11 * 160u, kPayload, 1), 0);
  // Playout resumes at 8, the lowest number queued. 6 and 7 are neither played nor concealed, as
  // next_ stood at 6 when buffering began.
  EXPECT_EQ(pop_frames(jb, 4), (std::vector<int>{8, 9, 10, 11}));
  const OwnedJitterBufferStats stats = jb.stats();
  EXPECT_EQ(stats.target_depth, 4u);
  EXPECT_EQ(stats.underruns, 1u);
  EXPECT_EQ(stats.late, 0u);
}

TEST(OwnedJitterBuffer, APacketLateForItsConcealedFrameDeepensTheBufferOnce) {
  OwnedJitterBuffer jb(call_settings());
  // 13 completes the prefetch of three, so playout starts with a hole at 12.
  for (uint16_t s : {10, 11, 13}) ASSERT_EQ(jb.push(s, s * 160u, kPayload, 1), 0);
  EXPECT_EQ(pop_frames(jb, 3), (std::vector<int>{10, 11, -1}));
  // 11 again was played already: late, but no sign of a shallow buffer.
  EXPECT_EQ(jb.push(11, 11 * 160u, kPayload, 1), kJitterLate);
  EXPECT_EQ(jb.stats().target_depth, 3u);
  // 12 comes after its frame was concealed: still late and dropped, and
  // the target goes up by one for it.
  EXPECT_EQ(jb.push(12, 12 * 160u, kPayload, 1), kJitterLate);
  OwnedJitterBufferStats stats = jb.stats();
  EXPECT_EQ(stats.late, 2u);
  EXPECT_EQ(stats.target_depth, 4u);
  EXPECT_EQ(stats.target_increases, 1u);
  // Playout pauses until four frames are queued, then goes on where it was.
  ASSERT_EQ(jb.push(14, 14 * 160u, kPayload, 1), 0);
  // Only 13 and 14 are queued against a target of four, so the pending deepening stops playout.
  EXPECT_EQ(pop_frames(jb, 1), (std::vector<int>{kJitterNotReady}));
  EXPECT_EQ(jb.stats().underruns, 1u);
  for (uint16_t s = 15; s < 17; ++s) ASSERT_EQ(jb.push(s, s * 160u, kPayload, 1), 0);
  EXPECT_EQ(pop_frames(jb, 2), (std::vector<int>{13, 14}));
  // Two more late ones of one delay spike raise the target once.
  EXPECT_EQ(pop_frames(jb, 4), (std::vector<int>{15, 16, -1, -1}));
  // 17 raises the target from 4 to 5 and sets deepen_. No pop comes between the two pushes, so the
  // flag is still set for 18, which counts as late but raises nothing.
  EXPECT_EQ(jb.push(17, 17 * 160u, kPayload, 1), kJitterLate);
  EXPECT_EQ(jb.push(18, 18 * 160u, kPayload, 1), kJitterLate);
  stats = jb.stats();
  EXPECT_EQ(stats.target_depth, 5u);
  EXPECT_EQ(stats.target_increases, 2u);
}

TEST(OwnedJitterBuffer, LatePacketsDoNotDeepenPastTheTargetLimitOrWhenFixed) {
  OwnedJitterBufferConfig fixed = call_settings();
  fixed.adaptive = false;
  OwnedJitterBufferConfig capped = call_settings();
  capped.target_limit = 3;
  // Both setups refuse the increase, one because it isn't adaptive and the other because its limit
  // equals the starting target of 3.
  for (const OwnedJitterBufferConfig& c : {fixed, capped}) {
    OwnedJitterBuffer jb(c);
    for (uint16_t s : {10, 11, 13}) ASSERT_EQ(jb.push(s, s * 160u, kPayload, 1), 0);
    EXPECT_EQ(pop_frames(jb, 3), (std::vector<int>{10, 11, -1}));
    EXPECT_EQ(jb.push(12, 12 * 160u, kPayload, 1), kJitterLate);
    EXPECT_EQ(jb.stats().target_depth, 3u);
    // With one packet queued, a requested deepening would return not ready here; getting 13 shows
    // that none was requested.
    EXPECT_EQ(pop_frames(jb, 1), (std::vector<int>{13}));
  }
}

TEST(OwnedJitterBuffer, StepsOverNumbersWithoutAudio) {
  OwnedJitterBuffer jb(call_settings());
  ASSERT_EQ(jb.push(10, 1600, kPayload, 1), 0);
  jb.skip(11);  // a telephone event
  ASSERT_EQ(jb.push(12, 1760, kPayload, 1), 0);
  jb.skip(13);
  jb.skip(14);
  OwnedJitterFrame frame;
  EXPECT_EQ(jb.pop(&frame), kJitterNotReady);  // events do not fill the prefetch
  ASSERT_EQ(jb.push(15, 1920, kPayload, 1), 0);
  std::vector<uint16_t> order;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(jb.pop(&frame), 0);
    EXPECT_FALSE(frame.missing);
    order.push_back(frame.sequence);
  }
  // The second pop steps over 11, and the third over 13 and 14 together.
  EXPECT_EQ(order, (std::vector<uint16_t>{10, 12, 15}));
  EXPECT_EQ(jb.stats().missing, 0u);
  ASSERT_EQ(jb.pop(&frame), 0);  // 16: really missing
  EXPECT_TRUE(frame.missing);
  // The last played timestamp, 1920, plus one step of 160.
  EXPECT_EQ(frame.timestamp, 2080u);
}

TEST(OwnedJitterBuffer, JumpFarAheadRestartsBuffering) {
  OwnedJitterBuffer jb(call_settings());
  for (uint16_t s = 100; s < 103; ++s) ASSERT_EQ(jb.push(s, s, kPayload, 1), 0);
  OwnedJitterFrame frame;
  ASSERT_EQ(jb.pop(&frame), 0);  // playing, next is 101
  // 165 is exactly next_ plus the capacity, the first number that counts as a jump. The restart
  // discards the queued 101 and 102, leaving one packet.
  ASSERT_EQ(jb.push(101 + 64, 9999, kPayload, 1), 0);
  OwnedJitterBufferStats stats = jb.stats();
  EXPECT_EQ(stats.resets, 1u);
  EXPECT_EQ(stats.queued, 1u);
  EXPECT_FALSE(stats.playing);
  EXPECT_EQ(jb.pop(&frame), kJitterNotReady);
  // 164 lies below the restart point, but lateness is only judged during playout, so it is stored
  // and becomes the first frame played.
  ASSERT_EQ(jb.push(101 + 63, 9000, kPayload, 1), 0);  // not a jump while buffering
  ASSERT_EQ(jb.push(101 + 65, 10000, kPayload, 1), 0);
  ASSERT_EQ(jb.pop(&frame), 0);
  EXPECT_EQ(frame.sequence, 101 + 63);
}

TEST(OwnedJitterBuffer, RefusesOverflowDuplicatesAndEmptyPayloads) {
  OwnedJitterBuffer jb(call_settings());
  // Nothing is popped, so playout never starts and 64 meets the capacity check rather than the
  // jump check.
  for (uint16_t s = 0; s < 64; ++s) ASSERT_EQ(jb.push(s, s, kPayload, 1), 0);
  EXPECT_EQ(jb.push(64, 64, kPayload, 1), kJitterFull);
  // The queue is still full, yet the repeat is named as a duplicate because that test comes first.
  EXPECT_EQ(jb.push(5, 5, kPayload, 1), kJitterDuplicate);
  EXPECT_EQ(jb.push(65, 65, nullptr, 1), kJitterBadArgument);
  EXPECT_EQ(jb.push(65, 65, kPayload, 0), kJitterBadArgument);
  EXPECT_EQ(jb.pop(nullptr), kJitterBadArgument);
  const OwnedJitterBufferStats stats = jb.stats();
  EXPECT_EQ(stats.overflow, 1u);
  EXPECT_EQ(stats.duplicates, 1u);
  EXPECT_EQ(stats.stored, 64u);
}

TEST(OwnedJitterBuffer, ShrinksAfterCleanDeliveriesNeverBelowMinimum) {
  OwnedJitterBufferConfig c = call_settings();
  c.shrink_after = 5;
  OwnedJitterBuffer jb(c);
  uint16_t next_push = 0;
  OwnedJitterFrame frame;
  for (int i = 0; i < 3; ++i, ++next_push) ASSERT_EQ(jb.push(next_push, next_push * 160u, kPayload, 1), 0);
  // These deliveries do not count towards shrinking, since the target is already at the minimum.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(jb.pop(&frame), 0);
  next_push += 3;  // three lost
  for (int i = 0; i < 3; ++i) ASSERT_EQ(jb.pop(&frame), 0);
  ASSERT_EQ(jb.pop(&frame), kJitterNotReady);
  EXPECT_EQ(jb.stats().target_depth, 4u);
  // The first four pushes refill the buffer to its raised target, and 17 pops follow. The fifth
  // delivery lowers the target from 4 to 3; the other twelve change nothing, as counting stops at
  // the minimum.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(jb.push(next_push, next_push * 160u, kPayload, 1), 0);
    ++next_push;
    if (i >= 3) {
      ASSERT_EQ(jb.pop(&frame), 0);
    }
  }
  const OwnedJitterBufferStats stats = jb.stats();
  EXPECT_EQ(stats.target_depth, 3u);
  EXPECT_EQ(stats.target_decreases, 1u);
  EXPECT_EQ(stats.target_increases, 1u);
}

TEST(OwnedJitterBuffer, NormalisesItsConfiguration) {
  OwnedJitterBufferConfig c;
  c.minimum = 0;
  c.capacity = 0;
  // Above the capacity on purpose, which itself is first raised from 0 to 1, so the limit must
  // come down to 1.
  c.target_limit = 50;
  c.miss_limit = 0;
  c.shrink_after = 0;
  c.timestamp_step = 0;
  OwnedJitterBuffer jb(c);
  EXPECT_EQ(jb.config().minimum, 1u);
  EXPECT_EQ(jb.config().capacity, 1u);
  EXPECT_EQ(jb.config().target_limit, 1u);
  EXPECT_EQ(jb.config().miss_limit, 1u);
  EXPECT_EQ(jb.config().shrink_after, 1u);
  EXPECT_EQ(jb.config().timestamp_step, 1u);
}

}  // namespace
}  // namespace quillon::media
