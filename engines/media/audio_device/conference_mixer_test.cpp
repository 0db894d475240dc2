/*
 * Checks which sets of calls the mixer accepts, then takes one three-call conference through
 * resampling, muting, ageing, clamping and its end. The mixer's state is process-wide, so both
 * tests set up the conference they need and leave it empty. The times are plain numbers passed in,
 * so nothing waits.
 */
#include "engines/media/audio_device/conference_mixer.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillon::media {
namespace {

constexpr uint64_t kMs = 1'000'000;

TEST(ConferenceMixer, RefusesSetsOfOneOverSixOrRepeatedCalls) {
  const int32_t seven[] = {1, 2, 3, 4, 5, 6, 7};
  const int32_t twice[] = {1, 2, 1};
  EXPECT_FALSE(replace_conference(seven, 7));
  // The same array with a count of 1: a conference of one is refused.
  EXPECT_FALSE(replace_conference(seven, 1));
  EXPECT_FALSE(replace_conference(twice, 3));
  // Null is refused because the count is not 0; with 0, as below, it ends the conference.
  EXPECT_FALSE(replace_conference(nullptr, 2));
  ASSERT_TRUE(replace_conference(seven, 6));
  EXPECT_EQ(conference_size(), 6u);
  ASSERT_TRUE(replace_conference(nullptr, 0));
  EXPECT_EQ(conference_size(), 0u);
}

TEST(ConferenceMixer, MixesRecentFramesResampledAndMutedCallsStillCarryTheOthers) {
  const int32_t calls[] = {1, 2, 3};
  ASSERT_TRUE(replace_conference(calls, 3));
  // Call 2 runs at 16 kHz (320 samples a frame), call 3 at 8 kHz.
  std::vector<int16_t> wide(320);
  // A ramp shows which samples the resampling picks: from 320 to 160 it takes every second one, so
  // sample i adds i * 2 * 10.
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<int16_t>(i * 10);
  store_conference_frame(2, wide.data(), wide.size(), 100 * kMs);
  const std::vector<int16_t> narrow(160, 1000);
  // Already as long as the captured frame, so it is added without resampling.
  store_conference_frame(3, narrow.data(), narrow.size(), 100 * kMs);

  std::vector<int16_t> captured(160, 5);
  mix_conference_frame(1, false, captured.data(), captured.size(), 160 * kMs);  // 60 ms: still mixed
  for (size_t i = 0; i < 160; ++i) {
    ASSERT_EQ(captured[i], 5 + static_cast<int16_t>(i * 2 * 10) + 1000) << i;
  }
  std::vector<int16_t> muted(160, 5);
  mix_conference_frame(1, true, muted.data(), muted.size(), 100 * kMs);
  // The captured 5 is gone; call 2 gives its sample 2, which is 20, and call 3 gives 1000.
  EXPECT_EQ(muted[1], 20 + 1000);

  std::vector<int16_t> late(160, 5);
  mix_conference_frame(1, false, late.data(), late.size(), 161 * kMs);  // 61 ms: too old
  EXPECT_EQ(late, std::vector<int16_t>(160, 5));

  // A call outside the conference is only muted.
  std::vector<int16_t> outside(160, 5);
  mix_conference_frame(9, true, outside.data(), outside.size(), 100 * kMs);
  EXPECT_EQ(outside, std::vector<int16_t>(160, 0));

  // The sum is clamped.
  const std::vector<int16_t> loud(160, 30000);
  // At 200 ms call 2's frame is 100 ms old and drops out, leaving 30000 + 30000 to be clamped.
  store_conference_frame(3, loud.data(), loud.size(), 200 * kMs);
  std::vector<int16_t> clipped(160, 30000);
  mix_conference_frame(1, false, clipped.data(), clipped.size(), 200 * kMs);
  EXPECT_EQ(clipped[0], 32767);

  // Leaving: three become two, then the last two dissolve it.
  leave_conference(2);
  EXPECT_EQ(conference_size(), 2u);
  // Call 1 would remain alone, so the conference is cleared.
  leave_conference(3);
  EXPECT_EQ(conference_size(), 0u);
}

}  // namespace
}  // namespace quillon::media
