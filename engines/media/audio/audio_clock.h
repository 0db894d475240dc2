#pragma once

// The two clocks of the audio data paths. Tests replace them to run RTCP
// timing without waiting.

#include <cstdint>

namespace quillon::media {

class AudioClock {
 public:
  virtual ~AudioClock() = default;
  // Wall clock as a 64-bit NTP timestamp (seconds since 1900 << 32 | fraction).
  virtual uint64_t ntp_now() const = 0;
  // Monotonic clock in microseconds.
  virtual uint64_t monotonic_now_us() const = 0;
};

uint64_t ntp_now();
uint64_t monotonic_now_us();

// The system clocks above.
const AudioClock& system_audio_clock();

}  // namespace quillon::media
