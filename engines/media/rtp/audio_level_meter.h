#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace quillon::media {

struct AudioLevels {
  uint64_t samples = 0;
  uint64_t clipped = 0;
  float rms_db = -100.0f;
  float peak_db = -100.0f;
};

// Level of a 16-bit PCM stream over a window that the reader ends.
class AudioLevelMeter {
 public:
  void add_samples(const int16_t* samples, size_t count);
  // The window's levels in dBFS (never below -100); clears the window.
  AudioLevels take_levels();

 private:
  std::mutex mutex_;
  double sum_of_squares_ = 0;
  uint64_t count_ = 0;
  uint64_t clipped_ = 0;
  uint32_t peak_ = 0;
};

}  // namespace quillon::media
