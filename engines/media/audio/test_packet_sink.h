#pragma once

// Test helpers: a packet exit that keeps what the session sends, and a
// clock the test moves by hand.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engines/media/audio/audio_clock.h"
#include "engines/media/audio/owned_audio_session.h"

namespace quillon::media::testing {

struct SentPacket {
  bool rtcp = false;
  std::vector<uint8_t> bytes;
};

class PacketRecorder {
 public:
  AudioPacketOut exit() {
    return [this](bool rtcp, const uint8_t* data, size_t length) {
      std::lock_guard<std::mutex> lock(mutex);
      packets.push_back({rtcp, std::vector<uint8_t>(data, data + length)});
      return fail_next > 0 ? (--fail_next, -7) : 0;
    };
  }
  std::vector<SentPacket> take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<SentPacket> out;
    out.swap(packets);
    return out;
  }

  std::mutex mutex;
  std::vector<SentPacket> packets;
  int fail_next = 0;
};

class ManualClock final : public AudioClock {
 public:
  uint64_t ntp_now() const override { return ntp; }
  uint64_t monotonic_now_us() const override { return mono_us; }
  void advance_ms(uint64_t ms) {
    mono_us += ms * 1000;
    ntp += (ms << 32) / 1000;
  }
  std::atomic<uint64_t> ntp{3900000000ULL << 32};
  std::atomic<uint64_t> mono_us{1000000};
};

inline uint16_t seq_of(const std::vector<uint8_t>& p) { return static_cast<uint16_t>(p[2] << 8 | p[3]); }
inline uint32_t ts_of(const std::vector<uint8_t>& p) {
  return static_cast<uint32_t>(p[4]) << 24 | p[5] << 16 | p[6] << 8 | p[7];
}
inline bool marker_of(const std::vector<uint8_t>& p) { return (p[1] & 0x80) != 0; }

}  // namespace quillon::media::testing
