/*
 * Holds the latest decoded frame of each conference call and adds the other calls' frames to a
 * captured one. replace_conference sets the members, store_conference_frame overwrites a member's
 * slot, and mix_conference_frame reads the slots without using them up, so one stored frame can go
 * into several mixes. Storing and mixing must take their times from the same clock, since a
 * frame's age is the difference.
 */
#include "engines/media/audio_device/conference_mixer.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

#include "engines/media/transport/owned_media_log.h"

namespace quillon::media {
namespace {

std::mutex& mixer_mutex() {
  static std::mutex m;
  return m;
}

std::map<int32_t, ConferenceSlot>& slots() {
  static std::map<int32_t, ConferenceSlot> s;
  return s;
}

}  // namespace

bool replace_conference(const int32_t* call_ids, size_t count) {
  if (count > 6 || count == 1 || (count != 0 && call_ids == nullptr)) return false;
  std::map<int32_t, ConferenceSlot> next;
  for (size_t i = 0; i < count; ++i) {
    if (next.count(call_ids[i]) != 0) return false;
    // Allocated here at full size, so storing a frame is a plain copy under the lock. `count`
    // stays 0 until then, and the mix skips the slot.
    next[call_ids[i]].frame.assign(kMaxFrameSamples, 0);
  }
  {
    std::lock_guard<std::mutex> lock(mixer_mutex());
    // The old slots move into `next` and are freed after the lock is released. A call that stays
    // in the conference also starts without a frame.
    slots().swap(next);
  }
  owned_media_log(3, "owned Windows conference calls=%u active=%d", static_cast<unsigned>(count), count != 0 ? 1 : 0);
  return true;
}

void leave_conference(int32_t call_id) {
  std::lock_guard<std::mutex> lock(mixer_mutex());
  auto& s = slots();
  if (s.erase(call_id) != 0 && s.size() < 2) s.clear();
}

size_t conference_size() {
  std::lock_guard<std::mutex> lock(mixer_mutex());
  return slots().size();
}

void store_conference_frame(int32_t call_id, const int16_t* samples, size_t count, uint64_t now_ns) {
  if (samples == nullptr || count == 0 || count > kMaxFrameSamples) return;
  std::lock_guard<std::mutex> lock(mixer_mutex());
  auto it = slots().find(call_id);
  if (it == slots().end()) return;
  std::copy(samples, samples + count, it->second.frame.begin());
  it->second.count = count;
  it->second.stored_ns = now_ns;
}

void mix_conference_frame(int32_t call_id, bool muted, int16_t* samples, size_t count, uint64_t now_ns) {
  if (samples == nullptr || count == 0 || count > kMaxFrameSamples) return;
  // Six 16-bit samples reach at most 196608 in size, so the sums cannot overflow and one clamp at
  // the end is enough.
  int32_t sum[kMaxFrameSamples];
  for (size_t i = 0; i < count; ++i) sum[i] = muted ? 0 : samples[i];
  {
    std::lock_guard<std::mutex> lock(mixer_mutex());
    const auto& s = slots();
    if (s.count(call_id) != 0) {
      for (const auto& [other, slot] : s) {
        if (other == call_id || slot.count == 0) continue;
        // The first comparison keeps the unsigned subtraction from wrapping: a frame stored after
        // `now_ns` counts as fresh.
        if (now_ns > slot.stored_ns && now_ns - slot.stored_ns > kConferenceFrameAgeNs) continue;
        const size_t m = slot.count;
        const int16_t* f = slot.frame.data();
        if (m == count) {
          for (size_t i = 0; i < count; ++i) sum[i] += f[i];
          continue;
        }
        // Linear interpolation. From 160 samples to 320, i = 1 gives p = 0.5, halfway between f[0]
        // and f[1]; i = 319 gives p = 159.5, where k2 stops at 159 and the last sample is held.
        for (size_t i = 0; i < count; ++i) {
          const double p = static_cast<double>(m) * static_cast<double>(i) / static_cast<double>(count);
          const size_t k = std::min(static_cast<size_t>(p), m - 1);
          const size_t k2 = std::min(k + 1, m - 1);
          sum[i] += static_cast<int32_t>(f[k] + (f[k2] - f[k]) * (p - static_cast<double>(k)));
        }
      }
    }
  }
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
}

}  // namespace quillon::media
