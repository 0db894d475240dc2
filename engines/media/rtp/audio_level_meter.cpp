#include "engines/media/rtp/audio_level_meter.h"

#include <cmath>

namespace quillon::media {
namespace {

float to_dbfs(double value) {
  if (value <= 0) return -100.0f;
  double db = 20.0 * std::log10(value / 32768.0);
  return db < -100.0 ? -100.0f : static_cast<float>(db);
}

}  // namespace

void AudioLevelMeter::add_samples(const int16_t* samples, size_t count) {
  if (samples == nullptr || count == 0) return;
  // The arithmetic stays outside the lock: this runs on the real-time paths.
  uint32_t peak = 0;
  uint64_t clipped = 0;
  double sum = 0;
  for (size_t i = 0; i < count; ++i) {
    int32_t s = samples[i];
    uint32_t magnitude = static_cast<uint32_t>(s < 0 ? -s : s);
    if (magnitude > peak) peak = magnitude;
    if (magnitude >= 32767) ++clipped;
    sum += static_cast<double>(s) * s;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  count_ += count;
  clipped_ += clipped;
  sum_of_squares_ += sum;
  if (peak > peak_) peak_ = peak;
}

AudioLevels AudioLevelMeter::take_levels() {
  std::lock_guard<std::mutex> lock(mutex_);
  AudioLevels levels;
  levels.samples = count_;
  levels.clipped = clipped_;
  if (count_ > 0) {
    levels.rms_db = to_dbfs(std::sqrt(sum_of_squares_ / static_cast<double>(count_)));
    levels.peak_db = to_dbfs(peak_);
  }
  sum_of_squares_ = 0;
  count_ = 0;
  clipped_ = 0;
  peak_ = 0;
  return levels;
}

}  // namespace quillon::media
