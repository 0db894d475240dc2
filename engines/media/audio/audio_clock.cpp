#include "engines/media/audio/audio_clock.h"

#include <chrono>

namespace quillon::media {
namespace {

// Seconds from 1900 (NTP era 0) to 1970.
constexpr uint64_t kNtpUnixOffset = 2208988800ULL;

class SystemAudioClock final : public AudioClock {
 public:
  uint64_t ntp_now() const override { return media::ntp_now(); }
  uint64_t monotonic_now_us() const override { return media::monotonic_now_us(); }
};

}  // namespace

uint64_t ntp_now() {
  // 100 ns units since 1970.
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const uint64_t ticks =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100);
  const uint64_t seconds = ticks / 10000000ULL + kNtpUnixOffset;
  const uint64_t fraction = ((ticks % 10000000ULL) << 32) / 10000000ULL;
  return seconds << 32 | fraction;
}

uint64_t monotonic_now_us() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

const AudioClock& system_audio_clock() {
  static const SystemAudioClock clock;
  return clock;
}

}  // namespace quillon::media
