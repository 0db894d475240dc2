#include "engines/media/rtp/audio_level_meter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon::media {
namespace {

TEST(AudioLevelMeter, PeakAndClipping) {
  AudioLevelMeter meter;
  const int16_t full[] = {-32768};
  meter.add_samples(full, 1);
  AudioLevels l = meter.take_levels();
  EXPECT_EQ(l.samples, 1u);
  EXPECT_EQ(l.clipped, 1u);
  EXPECT_FLOAT_EQ(l.peak_db, 0.0f);

  const int16_t near[] = {32766};
  meter.add_samples(near, 1);
  EXPECT_EQ(meter.take_levels().clipped, 0u);
}

TEST(AudioLevelMeter, BlocksAddIntoOneWindowUntilRead) {
  AudioLevelMeter meter;
  const int16_t a[] = {16384, -16384};
  const int16_t b[] = {32767, 0, 0, 0};
  meter.add_samples(a, 2);
  meter.add_samples(b, 0);
  meter.add_samples(nullptr, 4);
  meter.add_samples(b, 4);
  AudioLevels l = meter.take_levels();
  EXPECT_EQ(l.samples, 6u);
  EXPECT_EQ(l.clipped, 1u);
  EXPECT_NEAR(l.peak_db, 20 * std::log10(32767.0 / 32768.0), 1e-4);
  double rms = std::sqrt((2.0 * 16384 * 16384 + 32767.0 * 32767) / 6);
  EXPECT_NEAR(l.rms_db, 20 * std::log10(rms / 32768.0), 1e-4);
  AudioLevels empty = meter.take_levels();
  EXPECT_EQ(empty.samples, 0u);
  EXPECT_EQ(empty.rms_db, -100.0f);
  EXPECT_EQ(empty.peak_db, -100.0f);
}

TEST(AudioLevelMeter, SilenceReadsMinus100) {
  AudioLevelMeter meter;
  const int16_t zeros[160] = {};
  meter.add_samples(zeros, 160);
  AudioLevels l = meter.take_levels();
  EXPECT_EQ(l.samples, 160u);
  EXPECT_EQ(l.rms_db, -100.0f);
  EXPECT_EQ(l.peak_db, -100.0f);
}

}  // namespace
}  // namespace quillon::media
